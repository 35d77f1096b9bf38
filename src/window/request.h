#pragma once
// The window page's HTTP requests as the page server reads them: the bytes of
// one request gathered until they are whole, the request parsed from them,
// and the reply written back byte for byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvel {

inline constexpr std::size_t page_request_limit = 16384;
inline constexpr std::size_t page_read_step = 4096;
// The page saves a skill's guide and taste (or the design taste) whole: two
// texts of the skills store's 12,000 characters each, at the six bytes JSON
// may take for one ("\u0001"), beside the room every request has.
inline constexpr std::size_t skill_text_request_limit = page_request_limit + 2 * 12000 * 6;

// A request target as the routes read it: the path without the query and
// its leading slashes, split into its first segment (the secret) and the
// route after it.
struct PageTarget {
  std::string_view path;
  std::string_view first;
  std::string_view route;
  std::string_view query;
};
PageTarget split_page_target(std::string_view target);

// How many bytes a request of this method and target may take.
std::size_t page_request_limit_for(std::string_view method, std::string_view target);

struct PageRequest {
  std::string method;
  std::string target;
  // In the order received, names and values trimmed; names keep their case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The first header of that name, in any ASCII letter case.
std::optional<std::string_view> page_header(const PageRequest& request, std::string_view name);

// The bytes of one request as they arrive.
class PageInput {
 public:
  enum class State : std::uint8_t { More, Whole, TooBig };
  // Adds what one read gave and says where the request stands.
  State add(std::string_view bytes);
  State state() const { return state_; }
  const std::string& bytes() const { return bytes_; }

 private:
  State check() const;
  std::string bytes_;
  State state_ = State::More;
};

// An unsigned decimal number, a leading "+" allowed; none for anything else
// or a value beyond 64 bits.
std::optional<std::uint64_t> read_page_number(std::string_view text);

// The request in these bytes; none when it is broken.
std::optional<PageRequest> parse_page_request(std::string_view bytes);

struct PageReply {
  std::uint16_t status = 200;
  const char* content_type = "text/plain; charset=utf-8";
  std::string body;
  // Only on the page itself: its scripts and styles carry it, and the reply
  // then gives the policy line.
  std::optional<std::string> nonce;
};

PageReply plain_reply(std::uint16_t status, std::string text);
PageReply json_reply(std::string text);

// The reply as it goes on the wire: head, blank line, body.
std::string page_reply_bytes(const PageReply& reply);

}  // namespace sorvel
