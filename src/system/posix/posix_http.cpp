// Plain HTTP to 127.0.0.1 for the host build's tests: enough of HTTP/1.1 to
// post one request and stream its answer (length-, chunk- and
// close-delimited bodies). Any other address fails as unreachable.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "system/http.h"
#include "system/sockets.h"
#include "text.h"

namespace sorvel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaxHead = 65536;

class PosixResponse final : public HttpResponse {
 public:
  PosixResponse(std::unique_ptr<TcpStream> stream, Clock::time_point deadline, milliseconds idle)
      : stream_(std::move(stream)), deadline_(deadline), idle_(idle) {}
  ~PosixResponse() override { stream_->close(); }

  int status() const override { return status_; }
  const std::string& location() const { return location_; }

  // Reads the status line and the headers; what follows stays in the buffer.
  std::expected<void, HttpFailure> read_head() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHead) return std::unexpected(HttpFailure::Other);
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (!*got) return std::unexpected(HttpFailure::Other);
    }
    std::string_view head(buffer_.data(), end);
    const auto line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ') {
      return std::unexpected(HttpFailure::Other);
    }
    auto [p, ec] = std::from_chars(status_line.data() + 9, status_line.data() + 12, status_);
    if (ec != std::errc{} || p != status_line.data() + 12) return std::unexpected(HttpFailure::Other);
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!rest.empty()) {
      const auto e = rest.find("\r\n");
      std::string_view line = rest.substr(0, e);
      rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = to_lower_ascii(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      if (name == "location") location_ = std::string(value);
      if (name == "transfer-encoding" && to_lower_ascii(value).find("chunked") != std::string::npos) {
        mode_ = Mode::Chunked;
      } else if (name == "content-length" && mode_ != Mode::Chunked) {
        std::size_t n = 0;
        auto [q, ec2] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec2 != std::errc{}) return std::unexpected(HttpFailure::Other);
        mode_ = Mode::Length;
        left_ = n;
      }
    }
    buffer_.erase(0, end + 4);
    return {};
  }

  std::expected<std::size_t, HttpFailure> read(std::span<char> into) override {
    if (into.empty()) return 0;
    switch (mode_) {
      case Mode::Close:
        // With nothing held, the socket reads straight into the caller's
        // bytes.
        if (buffer_.empty()) return receive(into);
        return take(into, buffer_.size());
      case Mode::Length: {
        if (left_ == 0) return 0;
        return take_counted(into);
      }
      case Mode::Chunked:
        return read_chunked(into);
    }
    return std::unexpected(HttpFailure::Other);
  }

 private:
  enum class Mode { Close, Length, Chunked };

  std::expected<std::size_t, HttpFailure> read_chunked(std::span<char> into) {
    for (;;) {
      if (finished_) return 0;
      if (left_ > 0) {
        auto n = take_counted(into);
        if (n && left_ == 0) after_data_ = true;
        return n;
      }
      auto line = next_line();
      if (!line) return std::unexpected(line.error());
      if (after_data_) {
        // The line break that ends a chunk's data.
        if (!line->empty()) return std::unexpected(HttpFailure::Other);
        after_data_ = false;
        continue;
      }
      if (in_trailer_) {
        if (line->empty()) finished_ = true;
        continue;
      }
      std::size_t size = 0;
      auto [p, ec] = std::from_chars(line->data(), line->data() + line->size(), size, 16);
      if (ec != std::errc{} || p == line->data()) return std::unexpected(HttpFailure::Other);
      if (size == 0) {
        in_trailer_ = true;
      } else {
        left_ = size;
      }
    }
  }

  std::expected<std::string, HttpFailure> next_line() {
    std::size_t at;
    while ((at = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHead) return std::unexpected(HttpFailure::Other);
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (!*got) return std::unexpected(HttpFailure::Other);
    }
    std::string line = buffer_.substr(0, at);
    buffer_.erase(0, at + 2);
    return line;
  }

  // Up to `left_` bytes of a body whose length is known; the connection
  // ending first breaks the body.
  std::expected<std::size_t, HttpFailure> take_counted(std::span<char> into) {
    std::size_t n = 0;
    if (buffer_.empty()) {
      auto got = receive(into.first(std::min(left_, into.size())));
      if (!got) return got;
      if (*got == 0) return std::unexpected(HttpFailure::Other);
      n = *got;
    } else {
      n = take(into, std::min(left_, buffer_.size()));
    }
    left_ -= n;
    return n;
  }

  std::size_t take(std::span<char> into, std::size_t available) {
    const std::size_t n = std::min(into.size(), available);
    std::memcpy(into.data(), buffer_.data(), n);
    buffer_.erase(0, n);
    return n;
  }

  // Bytes from the socket into `into`, waiting no later than the deadline; 0
  // when the peer closed its end.
  std::expected<std::size_t, HttpFailure> receive(std::span<char> into) {
    const auto start = Clock::now();
    auto left = std::chrono::duration_cast<milliseconds>(deadline_ - start);
    if (left <= milliseconds(0)) return std::unexpected(HttpFailure::TimedOut);
    if (idle_ > milliseconds(0)) left = std::min(left, idle_);
    // A read limit of 0 would wait for ever.
    stream_->set_read_limit(std::max(left, milliseconds(1)));
    const std::size_t got = stream_->read_some_into(into);
    if (got == 0 && (Clock::now() >= deadline_ || (idle_ > milliseconds(0) && Clock::now() - start >= idle_)))
      return std::unexpected(HttpFailure::TimedOut);
    return got;
  }

  // True when bytes came, false when the peer closed its end.
  std::expected<bool, HttpFailure> fill() {
    char chunk[16384];
    auto got = receive(chunk);
    if (!got) return std::unexpected(got.error());
    buffer_.append(chunk, *got);
    return *got > 0;
  }

  std::unique_ptr<TcpStream> stream_;
  Clock::time_point deadline_;
  milliseconds idle_;
  std::string buffer_;
  std::string location_;
  int status_ = 0;
  Mode mode_ = Mode::Close;
  std::size_t left_ = 0;
  bool after_data_ = false;
  bool in_trailer_ = false;
  bool finished_ = false;
};

}  // namespace

namespace {

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address a redirect names, made whole against the one it came from.
std::string redirect_target(const UrlParts& from, const std::string& location) {
  if (location.starts_with("/"))
    return (from.secure ? "https://" : "http://") + from.host + ":" + std::to_string(from.port) + location;
  return location;
}

}  // namespace

std::expected<std::unique_ptr<HttpResponse>, HttpFailure> http_send(const HttpRequest& request) {
  const auto start = Clock::now();
  const auto deadline = start + request.overall;
  HttpRequest hop = request;
  // WinHTTP's own limit of redirects.
  for (int hops = 0;; ++hops) {
    auto url = split_url(hop.url);
    if (!url || url->secure || url->host != "127.0.0.1") return std::unexpected(HttpFailure::Other);
    auto stream = connect_loopback(url->port, std::min(hop.connect, hop.overall));
    if (!stream) {
      if (Clock::now() >= deadline || Clock::now() - start >= hop.connect) {
        return std::unexpected(HttpFailure::TimedOut);
      }
      return std::unexpected(HttpFailure::Other);
    }
    std::string head = hop.method + " " + url->target + " HTTP/1.1\r\n";
    head += "Host: 127.0.0.1:" + std::to_string(url->port) + "\r\n";
    head += "User-Agent: sorvel\r\n";
    for (const auto& h : hop.headers) head += h.name + ": " + h.value + "\r\n";
    head += "Content-Length: " + std::to_string(hop.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!(*stream)->write_all(head) || !(*stream)->write_all(hop.body)) {
      return std::unexpected(HttpFailure::Other);
    }
    auto response = std::make_unique<PosixResponse>(std::move(*stream), deadline, hop.idle);
    if (auto head_read = response->read_head(); !head_read) return std::unexpected(head_read.error());
    if (!hop.follow_redirects || !is_redirect(response->status()) || response->location().empty())
      return std::unique_ptr<HttpResponse>(std::move(response));
    if (hops == 10) return std::unexpected(HttpFailure::Other);
    hop.url = redirect_target(*url, response->location());
    if (response->status() != 307 && response->status() != 308) {
      hop.method = "GET";
      hop.body.clear();
    }
  }
}

}  // namespace sorvel
