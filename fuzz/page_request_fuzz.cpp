// Feeds arbitrary bytes to the page server's reader, parser, checks and route
// choice, the bytes cut into reads where the input's first bytes say: no
// crash, every refusal one of the server's own, and never a route without
// the right host and the secret or the one-time key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "window/request.h"
#include "window/routes.h"

namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";
const std::string key = "fedcba9876543210fedcba9876543210";

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvel;
  if (size == 0) return 0;
  std::size_t cuts = data[0] % 8;
  std::size_t at = 1;
  std::vector<std::size_t> lengths;
  for (; cuts > 0 && at < size; --cuts) lengths.push_back(data[at++] + 1u);
  const std::string_view stream(reinterpret_cast<const char*>(data + at), size - at);

  PageInput input;
  std::size_t from = 0;
  for (std::size_t length : lengths) {
    if (from >= stream.size() || input.state() != PageInput::State::More) break;
    input.add(stream.substr(from, length));
    from += length;
  }
  if (from < stream.size() && input.state() == PageInput::State::More) input.add(stream.substr(from));
  if (input.state() == PageInput::State::TooBig) {
    if (input.bytes().size() <= page_request_limit) fault("too big under the limit", input.bytes());
    return 0;
  }
  const std::optional<PageRequest> request = parse_page_request(input.bytes());
  if (!request) return 0;
  if (request->body.size() > page_request_limit) fault("a body over the limit", request->body);

  PageKey once(key);
  const auto chosen = choose_page_route(*request, 4000, secret, once);
  if (const auto* reply = std::get_if<PageReply>(&chosen)) {
    static const std::map<std::string, std::uint16_t> refusals = {
        {"Wrong host.", 403},        {"Wrong origin.", 403}, {"No origin.", 403},
        {"Not from our page.", 403}, {"No secret.", 403},    {"Not here.", 404}};
    const auto known = refusals.find(reply->body);
    if (known == refusals.end() || known->second != reply->status) fault("an unknown refusal", reply->body);
    return 0;
  }
  if (page_header(*request, "host") != "127.0.0.1:4000") fault("a route for another host", request->target);
  std::string_view path = request->target;
  path = path.substr(0, path.find('?'));
  while (path.starts_with('/')) path.remove_prefix(1);
  const bool by_key = path == key && request->method == "GET";
  const bool by_secret = path.substr(0, path.find('/')) == secret;
  if (!by_key && !by_secret) fault("a route without the secret or the key", request->target);
  return 0;
}
