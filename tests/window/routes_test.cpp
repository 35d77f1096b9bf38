#include "window/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";
const std::string key = "fedcba9876543210fedcba9876543210";
constexpr std::uint16_t port = 4000;
const std::string host = "127.0.0.1:4000";
const std::string origin = "http://127.0.0.1:4000";

using Headers = std::vector<std::pair<std::string, std::string>>;

PageRequest request(std::string method, std::string target, Headers headers = {{"Host", host}}) {
  return PageRequest{std::move(method), std::move(target), std::move(headers), {}};
}

std::string described(const std::variant<PageReply, PageChoice>& chosen) {
  if (const auto* reply = std::get_if<PageReply>(&chosen))
    return std::to_string(reply->status) + " " + reply->body;
  const PageChoice& c = std::get<PageChoice>(chosen);
  static const char* names[] = {"page",     "quick",  "state",  "setup", "skills", "history",
                                "routines", "memory", "screen", "face",  "command"};
  std::string text = names[static_cast<int>(c.route)];
  if (!c.word.empty()) text += " " + c.word;
  return text;
}

TEST(PageRoutes, ChecksComeFirstAndThenTheRoute) {
  struct Case {
    const char* what;
    PageRequest request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no host", request("GET", "/" + secret, {}), "403 Wrong host."},
      {"localhost", request("GET", "/" + secret, {{"Host", "localhost:4000"}}), "403 Wrong host."},
      {"another port", request("GET", "/" + secret, {{"Host", "127.0.0.1:4001"}}), "403 Wrong host."},
      {"the name in capitals", request("GET", "/" + secret, {{"HOST", host}}), "page"},
      {"two hosts, the first right", request("GET", "/" + secret, {{"Host", host}, {"Host", "evil"}}),
       "page"},
      {"two hosts, the first wrong", request("GET", "/" + secret, {{"Host", "evil"}, {"Host", host}}),
       "403 Wrong host."},
      {"another origin", request("GET", "/" + secret, {{"Host", host}, {"Origin", "http://localhost:4000"}}),
       "403 Wrong origin."},
      {"an origin with https", request("GET", "/" + secret, {{"Host", host}, {"origin", "https://" + host}}),
       "403 Wrong origin."},
      {"our origin", request("POST", "/" + secret + "/ask", {{"Host", host}, {"Origin", origin}}),
       "command ask"},
      {"a POST without origin", request("POST", "/" + secret + "/ask"), "403 No origin."},
      {"cross-site", request("GET", "/" + secret, {{"Host", host}, {"Sec-Fetch-Site", "cross-site"}}),
       "403 Not from our page."},
      {"same-site", request("GET", "/" + secret, {{"Host", host}, {"sec-fetch-site", "same-site"}}),
       "403 Not from our page."},
      {"same-origin in capitals",
       request("GET", "/" + secret, {{"Host", host}, {"Sec-Fetch-Site", "Same-Origin"}}),
       "403 Not from our page."},
      {"none", request("GET", "/" + secret, {{"Host", host}, {"Sec-Fetch-Site", "none"}}), "page"},
      {"same-origin",
       request("GET", "/" + secret + "/quick", {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}}), "quick"},
      {"a trailing slash", request("GET", "/" + secret + "/"), "page"},
      {"two leading slashes", request("GET", "//" + secret + "/quick"), "quick"},
      {"the state with its query", request("GET", "/" + secret + "/state?after=5&x"), "state after=5&x"},
      {"a query on the screen", request("GET", "/" + secret + "/screen?t=17"), "screen"},
      {"every view", request("GET", "/" + secret + "/history"), "history"},
      {"a face", request("GET", "/" + secret + "/face/idle"), "face idle"},
      {"a face without a mood", request("GET", "/" + secret + "/face/"), "face"},
      {"Screen", request("GET", "/" + secret + "/Screen"), "404 Not here."},
      {"state/x", request("GET", "/" + secret + "/state/x"), "404 Not here."},
      {"a query on the bare secret", request("GET", "/" + secret + "?x=1"), "page"},
      {"a wrong secret", request("GET", "/" + secret.substr(0, 31) + "0/state"), "404 Not here."},
      {"part of the secret", request("GET", "/" + secret.substr(0, 16)), "404 Not here."},
      {"the secret twice as long", request("GET", "/" + secret + secret), "404 Not here."},
      {"no path", request("GET", "/"), "404 Not here."},
      {"a PUT", request("PUT", "/" + secret + "/state", {{"Host", host}, {"Origin", origin}}),
       "404 Not here."},
      {"a POST of a view's word",
       request("POST", "/" + secret + "/state", {{"Host", host}, {"Origin", origin}}), "command state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageKey unused(key);
    EXPECT_EQ(described(choose_page_route(c.request, port, secret, unused)), c.expected);
  }
}

TEST(PageRoutes, TheOneTimeKeyOpensThePageOnceAndOnlyByGet) {
  PageKey once(key);
  const auto posted = request("POST", "/" + key, {{"Host", host}, {"Origin", origin}});
  EXPECT_EQ(described(choose_page_route(posted, port, secret, once)), "404 Not here.");
  // A refused request spends nothing.
  EXPECT_EQ(described(choose_page_route(request("GET", "/" + key, {}), port, secret, once)),
            "403 Wrong host.");
  EXPECT_EQ(described(choose_page_route(request("GET", "/" + key.substr(1)), port, secret, once)),
            "404 Not here.");
  EXPECT_EQ(described(choose_page_route(request("GET", "//" + key), port, secret, once)), "page");
  EXPECT_EQ(described(choose_page_route(request("GET", "/" + key), port, secret, once)), "404 Not here.");
  EXPECT_EQ(described(choose_page_route(request("GET", "/" + secret), port, secret, once)), "page");
}

TEST(PageRoutes, AnEmptyKeyOrSecretOpensNothing) {
  PageKey none("");
  EXPECT_EQ(described(choose_page_route(request("GET", "/"), port, secret, none)), "404 Not here.");
  EXPECT_EQ(described(choose_page_route(request("GET", "/?"), port, secret, none)), "404 Not here.");
  PageKey spare(key);
  EXPECT_EQ(described(choose_page_route(request("GET", "/"), port, "", spare)), "403 No secret.");
  EXPECT_EQ(described(choose_page_route(request("GET", "/" + key), port, "", spare)), "403 No secret.");
}

}  // namespace
}  // namespace sorvel
