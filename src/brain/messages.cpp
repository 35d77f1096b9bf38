#include "brain/messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "system/detached.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxLine = 4 * 1024 * 1024;  // a line must stay shorter, its line feed included
constexpr std::size_t kMaxErrorText = 65536;
constexpr std::size_t kReadSize = 65536;

constexpr const char* kCutOff = answer_cut_off.data();
constexpr const char* kIncomplete = "The request was not complete.";

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim_json_space(std::string_view s) {
  while (!s.empty() && is_json_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_json_space(s.back())) s.remove_suffix(1);
  return s;
}

// Most of a long answer is text deltas written exactly alike, and a general
// JSON parse of each costs more than everything else the reader does. This
// reads that one shape by hand: the piece of a line that is exactly
// {"type":"content_block_delta","index":N,"delta":{"type":"text_delta","text":"..."}}
// with a string of plain characters and simple escapes in valid UTF-8. Any
// other line, even one meaning the same, gives none and takes the general
// parse, so the two ways never disagree.
std::optional<std::string> plain_text_delta(std::string_view data) {
  constexpr std::string_view head = R"({"type":"content_block_delta","index":)";
  constexpr std::string_view middle = R"(,"delta":{"type":"text_delta","text":")";
  if (!data.starts_with(head)) return std::nullopt;
  data.remove_prefix(head.size());
  std::size_t digits = 0;
  while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9 || (data[0] == '0' && digits > 1)) return std::nullopt;
  data.remove_prefix(digits);
  if (!data.starts_with(middle)) return std::nullopt;
  data.remove_prefix(middle.size());
  std::string piece;
  bool ascii = true;
  std::size_t i = 0;
  for (;; ++i) {
    // Plain characters are taken a run at a time: up to the next quote or
    // backslash, then checked for control characters in one pass.
    const char* run = data.data() + i;
    std::size_t length = data.size() - i;
    if (const void* quote = std::memchr(run, '"', length)) length = static_cast<const char*>(quote) - run;
    if (const void* slash = std::memchr(run, '\\', length)) length = static_cast<const char*>(slash) - run;
    unsigned char lowest = 0xFF, bits = 0;
    for (std::size_t k = 0; k < length; ++k) {
      const auto c = static_cast<unsigned char>(run[k]);
      lowest = std::min(lowest, c);
      bits |= c;
    }
    if (lowest < 0x20) return std::nullopt;
    ascii = ascii && bits < 0x80;
    piece.append(run, length);
    i += length;
    if (i >= data.size()) return std::nullopt;
    if (data[i] == '"') break;
    if (++i >= data.size()) return std::nullopt;
    switch (data[i]) {
      case '"':
        piece.push_back('"');
        break;
      case '\\':
        piece.push_back('\\');
        break;
      case '/':
        piece.push_back('/');
        break;
      case 'b':
        piece.push_back('\b');
        break;
      case 'f':
        piece.push_back('\f');
        break;
      case 'n':
        piece.push_back('\n');
        break;
      case 'r':
        piece.push_back('\r');
        break;
      case 't':
        piece.push_back('\t');
        break;
      default:
        return std::nullopt;  // \u escapes and anything wrong
    }
  }
  if (data.substr(i + 1) != "}}") return std::nullopt;
  if (!ascii && !is_valid_utf8(piece)) return std::nullopt;
  return piece;
}

// Appends `piece` to the text member `key` of `block`, or sets it when the
// member is missing or no text.
void append_to(json& block, const char* key, const std::string& piece) {
  auto it = block.find(key);
  if (it != block.end() && it->is_string()) {
    it->get_ref<std::string&>() += piece;
  } else {
    block[key] = piece;
  }
}

std::string text_member(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

const json* object_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

// The body split into lines as they stream in. A line is handed out without
// its line feed; no more than one line's limit is held for the line being read.
class LineReader {
 public:
  explicit LineReader(HttpResponse& response) : response_(response) {}

  // False when the body ended or broke, a line reached the limit, or
  // `before_read` (called whenever the next line needs more of the body,
  // which may wait) said to stop.
  template <class BeforeRead>
  bool next(std::string_view& line, BeforeRead&& before_read) {
    for (;;) {
      if (const void* lf = std::memchr(buffer_.data() + scanned_, '\n', buffer_.size() - scanned_)) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
        if (end - start_ + 1 >= kMaxLine) return false;
        line = std::string_view(buffer_).substr(start_, end - start_);
        start_ = scanned_ = end + 1;
        return true;
      }
      scanned_ = buffer_.size();
      const std::size_t pending = buffer_.size() - start_;
      if (pending >= kMaxLine) return false;
      if (start_ > 0) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
      }
      if (!before_read()) return false;
      const std::size_t want = std::min(kReadSize, kMaxLine - pending);
      const std::size_t old = buffer_.size();
      bool more = false;
      // The bytes go straight behind what is held, with no zeroing first.
      buffer_.resize_and_overwrite(old + want, [&](char* p, std::size_t) noexcept {
        auto got = response_.read(std::span<char>(p + old, want));
        more = got && *got > 0;
        return old + (more ? *got : 0);
      });
      if (!more) return false;
    }
  }

 private:
  HttpResponse& response_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
};

// The event stream of a 200 answer, read into the reply.
//
// Events are handed to the caller all at once for each read of the body,
// just before the reader may wait for more: one hand-over for the hundreds
// of deltas a fast stream packs into one read, and still nothing held back
// while the stream is slow.
class StreamReader {
 public:
  explicit StreamReader(Sender<MessagesEvent>& events) : events_(events) {}

  MessagesReply read(HttpResponse& response) {
    LineReader lines(response);
    std::string_view line;
    while (lines.next(line, [this] { return deliver(); })) {
      if (line.size() < 5 || !line.starts_with("data:")) continue;
      const std::string_view data = trim_json_space(line.substr(5));
      if (open_) {
        if (auto piece = plain_text_delta(data)) {
          add_text(std::move(*piece));
          continue;
        }
      }
      auto value = parse_outside_json(data);
      if (!value) return settle(fail(kCutOff));
      if (!value->is_object()) continue;
      auto type = value->find("type");
      if (type == value->end() || !type->is_string()) continue;
      const std::string& kind = type->get_ref<const std::string&>();
      if (kind == "message_stop") return settle(finish());
      std::optional<MessagesReply> ended;
      if (kind == "message_delta") {
        if (const json* delta = object_member(*value, "delta")) {
          auto reason = delta->find("stop_reason");
          if (reason != delta->end() && reason->is_string()) stop_reason_ = reason->get<std::string>();
        }
      } else if (kind == "error") {
        const json* error = object_member(*value, "error");
        const std::string error_type = error ? text_member(*error, "type") : std::string{};
        if (error_type == "overloaded_error") return settle(fail("Claude is busy. Try again in a while."));
        if (error_type == "rate_limit_error")
          return settle(fail("The Claude limit is reached. Try again in a while."));
        return settle(fail("The brain had an error in the middle of its answer."));
      } else if (kind == "content_block_start") {
        ended = start_block(*value);
      } else if (kind == "content_block_delta") {
        ended = apply_delta(*value);
      } else if (kind == "content_block_stop") {
        ended = stop_block();
      }
      if (ended) return settle(std::move(*ended));
    }
    // A stream that ended early and a caller gone away mean the same here.
    (void)deliver();
    return fail(kCutOff);
  }

 private:
  // `needed`: the piece must reach the caller, else the request is over. A
  // text that only opens a block may be missed; the next delta tells.
  void queue(MessagesEvent event, bool needed) {
    batch_.push_back(std::move(event));
    batch_needed_ = batch_needed_ || needed;
  }

  // Hands over what was queued; false when something needed could not be.
  bool deliver() {
    if (batch_.empty()) return true;
    const bool needed = std::exchange(batch_needed_, false);
    return events_.send_all(batch_) || !needed;
  }

  // The outcome, once everything queued before it has been handed over.
  MessagesReply settle(MessagesReply outcome) {
    if (!deliver()) return fail(kCutOff);
    return outcome;
  }

  // Each step gives a reply only when it ends the request.
  std::optional<MessagesReply> start_block(const json& event) {
    const json* block = object_member(event, "content_block");
    if (!block) return fail(kCutOff);
    open_ = *block;
    input_.clear();
    if (std::string text = text_member(*open_, "text"); !text.empty()) {
      queue(MessagesEvent{MessagesEvent::Text{std::move(text)}}, false);
    }
    return std::nullopt;
  }

  std::optional<MessagesReply> apply_delta(const json& event) {
    if (!open_) return std::nullopt;
    const json* delta = object_member(event, "delta");
    if (!delta) return std::nullopt;
    const std::string type = text_member(*delta, "type");
    if (type == "text_delta") {
      add_text(text_member(*delta, "text"));
    } else if (type == "thinking_delta") {
      append_to(*open_, "thinking", text_member(*delta, "thinking"));
    } else if (type == "signature_delta") {
      append_to(*open_, "signature", text_member(*delta, "signature"));
    } else if (type == "input_json_delta") {
      auto piece = delta->find("partial_json");
      if (piece != delta->end() && piece->is_string()) input_ += piece->get_ref<const std::string&>();
    }
    return std::nullopt;
  }

  void add_text(std::string piece) {
    append_to(*open_, "text", piece);
    queue(MessagesEvent{MessagesEvent::Text{std::move(piece)}}, true);
  }

  std::optional<MessagesReply> stop_block() {
    if (!open_) return std::nullopt;
    json block = std::move(*open_);
    open_.reset();
    const std::string type = text_member(block, "type");
    if (type == "text" && text_member(block, "text").empty()) return std::nullopt;
    if (type == "tool_use") {
      Result<json> input = json::object();
      if (std::string_view streamed = trim_json_space(input_); streamed.empty()) {
        if (auto given = block.find("input"); given != block.end()) input = *given;
      } else if (auto parsed = parse_outside_json(streamed); parsed && parsed->is_object()) {
        input = std::move(*parsed);
      } else {
        input = fail(kIncomplete);
      }
      block["input"] = input ? *input : json::object();
      MessagesEvent::ToolUse call{text_member(block, "id"), text_member(block, "name"), std::move(input)};
      queue(MessagesEvent{std::move(call)}, true);
    }
    blocks_.push_back(std::move(block));
    return std::nullopt;
  }

  MessagesReply finish() {
    if (stop_reason_ == "refusal") return fail("The brain declined this request.");
    if (stop_reason_ == "max_tokens") return fail("The answer was too long and was cut off.");
    if (stop_reason_ == "model_context_window_exceeded") {
      return fail("This became too long for the brain. Ask again in fewer steps.");
    }
    if (open_) return fail(kCutOff);
    return std::move(blocks_);
  }

  Sender<MessagesEvent>& events_;
  std::vector<MessagesEvent> batch_;
  bool batch_needed_ = false;
  std::optional<json> open_;
  std::string input_;
  std::string stop_reason_;
  std::vector<json> blocks_;
};

// The first 64 KiB of a refused request's body, as text.
std::string error_text(HttpResponse& response) {
  std::string bytes;
  while (bytes.size() < kMaxErrorText) {
    const std::size_t old = bytes.size();
    bytes.resize(kMaxErrorText);
    auto got = response.read(std::span<char>(bytes.data() + old, kMaxErrorText - old));
    bytes.resize(old + (got ? *got : 0));
    if (!got || *got == 0) break;
  }
  return u32_to_utf8(utf8_to_u32(bytes));
}

}  // namespace

std::optional<nlohmann::json> parse_outside_json(std::string_view text) {
  if (json_nested_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  // The parser refuses invalid UTF-8 inside strings, so what it gives can
  // always be written out again.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

HttpRequest build_messages_request(const MessagesClient& client, const nlohmann::json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.address;
  request.headers = {{"content-type", "application/json"}, {"anthropic-version", "2026-10-21"}};
  if (client.key) request.headers.push_back({"x-api-key", *client.key});
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.proxy = client.service_features ? ProxyRule::FromEnvironment : ProxyRule::None;
  request.overall = client.timeout;
  request.connect = std::chrono::seconds(10);
  return request;
}

std::string messages_transport_sentence(HttpFailure failure, bool service_features) {
  if (failure == HttpFailure::TimedOut) return "The brain took too long to answer.";
  if (!service_features) return "The local model stopped answering.";
  if (failure == HttpFailure::Tls) return "I could not make a safe connection to Claude.";
  return "I cannot reach Claude. Check the internet.";
}

std::string messages_status_sentence(int status, std::string_view body_text, bool service_features) {
  if (!service_features) {
    if (body_text.find("context") != std::string_view::npos) {
      return "This became too long for the local model. Ask again in fewer steps.";
    }
    return fmt::format("The local model gave an error ({}).", status);
  }
  switch (status) {
    case 400:
      if (body_text.find("credit balance") != std::string_view::npos)
        return "The Claude account has no credit left.";
      break;
    case 401:
      return "Claude does not accept the key. Check ANTHROPIC_API_KEY.";
    case 402:
      return "The Claude account has a billing problem.";
    case 403:
      return "This key may not use that Claude model.";
    case 404:
      return "That Claude model was not found.";
    case 413:
      return "The request was too big for Claude.";
    case 429:
      return "The Claude limit is reached. Try again in a while.";
    default:
      if (status >= 500 && status <= 599) return "Claude is busy or down. Try again in a while.";
  }
  return fmt::format("Claude did not accept the request ({}).", status);
}

MessagesReply read_messages_stream(const MessagesClient& client, const nlohmann::json& body,
                                   Sender<MessagesEvent>& events) {
  // A key that cannot stand in a header is never sent: it could add headers
  // or lines of its own to the request.
  if (client.key && !fits_in_header(*client.key)) {
    return fail(messages_transport_sentence(HttpFailure::Other, client.service_features));
  }
  HttpRequest request = build_messages_request(client, body);
  const auto deadline = Clock::now() + client.timeout;
  auto response = http_send(request);
  if (!response && response.error() != HttpFailure::TimedOut) {
    // The retry stays inside the request's own time-out.
    request.overall = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (request.overall > std::chrono::milliseconds(0)) {
      response = http_send(request);
    } else {
      response = std::unexpected(HttpFailure::TimedOut);
    }
  }
  if (!response) return fail(messages_transport_sentence(response.error(), client.service_features));
  if ((*response)->status() != 200) {
    return fail(
        messages_status_sentence((*response)->status(), error_text(**response), client.service_features));
  }
  return StreamReader(events).read(**response);
}

Receiver<MessagesEvent> start_messages_request(std::shared_ptr<const MessagesClient> client,
                                               nlohmann::json body) {
  auto [events, receiver] = make_channel<MessagesEvent>();
  const bool service_features = client->service_features;
  try {
    // The thread owns its share of the client, the body and the sending
    // end, so an abandoned request never touches anything freed.
    start_detached([client = std::move(client), body = std::move(body), events = events]() mutable {
      MessagesReply reply = read_messages_stream(*client, body, events);
      (void)events.send(MessagesEvent{MessagesEvent::Done{std::move(reply)}});
    });
  } catch (const std::exception&) {
    (void)events.send(MessagesEvent{
        MessagesEvent::Done{fail(messages_transport_sentence(HttpFailure::Other, service_features))}});
  }
  return std::move(receiver);
}

}  // namespace sorvel
