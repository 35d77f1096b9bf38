#include "window/request.h"

#include <fmt/format.h>

#include <limits>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool starts_with_name(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && equals_ascii_nocase(line.substr(0, name.size()), name);
}

// The body length the head announces, as the reader judges it: an unreadable
// value counts as none, so the head alone makes the request whole and the
// parser turns it away.
std::uint64_t announced_length(std::string_view head) {
  constexpr std::string_view name = "content-length:";
  for (std::size_t pos = 0; pos <= head.size();) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (starts_with_name(line, name))
      return read_page_number(trim_ascii_space(line.substr(name.size()))).value_or(0);
    pos = end + 2;
  }
  return 0;
}

std::vector<std::string_view> split_at(std::string_view text, std::string_view by) {
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0;;) {
    const std::size_t end = text.find(by, pos);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(pos));
      return parts;
    }
    parts.push_back(text.substr(pos, end - pos));
    pos = end + by.size();
  }
}

// The limit as far as the bytes so far tell it: the small one until the
// request line is whole.
std::size_t limit_of_start(std::string_view bytes) {
  const std::size_t line_end = bytes.find("\r\n");
  if (line_end == std::string_view::npos) return page_request_limit;
  const std::string_view line = bytes.substr(0, line_end);
  const std::size_t method_end = line.find(' ');
  if (method_end == std::string_view::npos) return page_request_limit;
  const std::size_t target_end = line.find(' ', method_end + 1);
  if (target_end == std::string_view::npos) return page_request_limit;
  return page_request_limit_for(line.substr(0, method_end),
                                line.substr(method_end + 1, target_end - method_end - 1));
}

const char* reason(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 413:
      return "Too Big";
    default:
      return "Error";
  }
}

}  // namespace

PageTarget split_page_target(std::string_view target) {
  PageTarget t;
  t.path = target;
  if (const std::size_t mark = t.path.find('?'); mark != std::string_view::npos) {
    t.query = t.path.substr(mark + 1);
    t.path = t.path.substr(0, mark);
  }
  while (t.path.starts_with('/')) t.path.remove_prefix(1);
  const std::size_t slash = t.path.find('/');
  t.first = t.path.substr(0, slash);
  if (slash != std::string_view::npos) t.route = t.path.substr(slash + 1);
  return t;
}

std::size_t page_request_limit_for(std::string_view method, std::string_view target) {
  if (method != "POST") return page_request_limit;
  const std::string_view route = split_page_target(target).route;
  return route == "skill-save" || route == "taste-save" ? skill_text_request_limit : page_request_limit;
}

std::optional<std::string_view> page_header(const PageRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (equals_ascii_nocase(key, name)) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> read_page_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

PageInput::State PageInput::add(std::string_view bytes) {
  if (state_ != State::More) return state_;
  bytes_.append(bytes);
  state_ = check();
  return state_;
}

PageInput::State PageInput::check() const {
  if (bytes_.size() > limit_of_start(bytes_)) return State::TooBig;
  const std::size_t end = bytes_.find("\r\n\r\n");
  if (end == std::string::npos) return State::More;
  const std::uint64_t length = announced_length(std::string_view(bytes_).substr(0, end));
  const std::uint64_t head = end + 4;
  if (length > std::numeric_limits<std::uint64_t>::max() - head) return State::More;
  return bytes_.size() >= head + length ? State::Whole : State::More;
}

std::optional<PageRequest> parse_page_request(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view head = bytes.substr(0, end);
  if (!is_valid_utf8(head)) return std::nullopt;
  const std::vector<std::string_view> lines = split_at(head, "\r\n");

  const std::vector<std::string_view> parts = split_at(lines.front(), " ");
  if (parts.size() != 3) return std::nullopt;
  const std::string_view target = parts[1];
  const std::string_view version = parts[2];
  if (target.empty() || target.front() != '/' || version.size() < 7 || !version.starts_with("HTTP/1."))
    return std::nullopt;
  PageRequest request;
  request.method = parts[0];
  request.target = target;

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(trim_ascii_space(lines[i].substr(0, colon)),
                                 trim_ascii_space(lines[i].substr(colon + 1)));
  }
  if (page_header(request, "transfer-encoding")) return std::nullopt;
  std::uint64_t length = 0;
  if (auto value = page_header(request, "content-length")) {
    auto read = read_page_number(*value);
    if (!read) return std::nullopt;
    length = *read;
  }
  const std::size_t body_at = end + 4;
  const std::size_t limit = page_request_limit_for(request.method, request.target);
  if (body_at > limit || length > limit - body_at) return std::nullopt;
  if (bytes.size() - body_at < length) return std::nullopt;
  const std::string_view body = bytes.substr(body_at, static_cast<std::size_t>(length));
  if (!is_valid_utf8(body)) return std::nullopt;
  request.body = body;
  return request;
}

PageReply plain_reply(std::uint16_t status, std::string text) {
  return PageReply{status, "text/plain; charset=utf-8", std::move(text), std::nullopt};
}

PageReply json_reply(std::string text) {
  return PageReply{200, "application/json", std::move(text), std::nullopt};
}

std::string page_reply_bytes(const PageReply& reply) {
  std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\n"
      "Cross-Origin-Resource-Policy: same-origin\r\nConnection: close\r\n",
      reply.status, reason(reply.status), reply.content_type, reply.body.size());
  if (reply.nonce)
    out += fmt::format(
        "Content-Security-Policy: default-src 'none'; script-src 'nonce-{0}'; style-src 'nonce-{0}'; "
        "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n",
        *reply.nonce);
  out += "\r\n";
  out += reply.body;
  return out;
}

}  // namespace sorvel
