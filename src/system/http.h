#pragma once
// One HTTP/1.1 request at a time, configured per request and never reused: the
// Messages API over https and the local model's server on 127.0.0.1 both go
// through here. Redirects are followed only when asked, and every status comes
// back as a response, so callers word each outcome themselves. The body is read as it
// arrives, because a streamed answer is shown while it is still coming.
//
// The Windows build serves this through WinHTTP (TLS by the system, proxies
// from the environment). The host build has a plain-HTTP client for 127.0.0.1
// only, so code built on it is tested natively; it is no product path.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// Why a request got no response, or why reading its body broke.
enum class HttpFailure : std::uint8_t {
  TimedOut,  // the overall or the connect time-out ran out
  Tls,       // the secure channel could not be set up
  Other,     // no route, refused, reset, a malformed answer, anything else
};

struct HttpHeader {
  std::string name;
  std::string value;
};

enum class ProxyRule : std::uint8_t {
  FromEnvironment,  // HTTPS_PROXY / HTTP_PROXY / ALL_PROXY and NO_PROXY; never for 127.0.0.1
  None,
};

struct HttpRequest {
  std::string method = "POST";
  std::string url;                  // http:// or https://, with the path
  std::vector<HttpHeader> headers;  // sent in this order, after the client's own
  std::string body;
  ProxyRule proxy = ProxyRule::None;
  // Bounds the whole exchange, from connecting to the last byte of the body.
  std::chrono::milliseconds overall{60'000};
  std::chrono::milliseconds connect{10'000};
  // How long one read may wait for the next byte; zero leaves it to `overall`.
  // A long download has no overall limit but must not hang on a dead line.
  std::chrono::milliseconds idle{0};
  // Redirects are followed up to the system's limit, never from https to
  // plain http; otherwise a redirect comes back as the response.
  bool follow_redirects = false;
};

// For `overall` when only `connect` and `idle` bound the exchange.
inline constexpr std::chrono::milliseconds no_overall_limit = std::chrono::hours(24 * 365);

class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual int status() const = 0;
  // The next bytes of the body as soon as some are there, at most
  // `into.size()`; 0 once the body ended. Fails when the connection broke or
  // the overall time-out ran out meanwhile.
  [[nodiscard]] virtual std::expected<std::size_t, HttpFailure> read(std::span<char> into) = 0;
};

// Sends the request and waits for the status line and headers. The user agent
// is "sorvel".
[[nodiscard]] std::expected<std::unique_ptr<HttpResponse>, HttpFailure> http_send(const HttpRequest& request);

// The whole rest of the body; none when reading broke or it grew past `most`
// bytes, so an endless answer cannot fill the memory.
std::optional<std::string> read_body(HttpResponse& response, std::size_t most);

// What a WinHTTP or socket error code means for the caller: the time-outs
// (12002, and 10060 for a receive time-out), the certificate and secure-channel
// errors, and everything else.
HttpFailure http_failure_from_code(std::uint32_t code);

struct ProxyAddress {
  std::string host;
  std::uint16_t port = 0;
};

// The proxy an `url` goes through under ProxyRule::FromEnvironment, read
// through `env` (a variable's value, or none): for https HTTPS_PROXY, else
// ALL_PROXY; for http HTTP_PROXY, else ALL_PROXY; the lower-case names as well.
// None when NO_PROXY names the host (a list of names, a leading dot or
// "*."-less suffix matching subdomains, "*" matching all), when the host is
// 127.0.0.1 or "localhost", or when the variable is not a usable address.
// User names and passwords in the variable are dropped: they are never sent.
std::optional<ProxyAddress> proxy_from_environment(
    std::string_view url, const std::function<std::optional<std::string>(std::string_view)>& env);

// The parts of an http or https address; none for anything else.
struct UrlParts {
  bool secure = false;
  std::string host;
  std::uint16_t port = 0;
  std::string target;  // the path and query, "/" when empty
};
std::optional<UrlParts> split_url(std::string_view url);

// Only visible ASCII can stand in a header value without changing the
// request around it.
bool fits_in_header(std::string_view value);

}  // namespace sorvel
