#include "system/http.h"

#include <gtest/gtest.h>

#include <map>

namespace sorvel {
namespace {

TEST(HttpFailureCodes, TimeOutsSecureChannelAndTheRest) {
  struct Row {
    std::uint32_t code;
    HttpFailure failure;
  };
  for (const Row& row :
       {Row{12002, HttpFailure::TimedOut}, Row{10060, HttpFailure::TimedOut}, Row{12157, HttpFailure::Tls},
        Row{12175, HttpFailure::Tls}, Row{12045, HttpFailure::Tls}, Row{12038, HttpFailure::Tls},
        Row{12037, HttpFailure::Tls}, Row{12169, HttpFailure::Tls}, Row{12029, HttpFailure::Other},
        Row{12030, HttpFailure::Other}, Row{12007, HttpFailure::Other}, Row{12152, HttpFailure::Other},
        Row{0, HttpFailure::Other}, Row{10061, HttpFailure::Other}}) {
    EXPECT_EQ(http_failure_from_code(row.code), row.failure) << row.code;
  }
}

TEST(HttpUrls, SplitIntoTheirParts) {
  auto a = split_url("https://api.example.test/v1/messages");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->secure);
  EXPECT_EQ(a->host, "api.example.test");
  EXPECT_EQ(a->port, 443);
  EXPECT_EQ(a->target, "/v1/messages");
  auto b = split_url("http://127.0.0.1:8081");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->secure);
  EXPECT_EQ(b->port, 8081);
  EXPECT_EQ(b->target, "/");
  EXPECT_EQ(split_url("HTTP://Example.TEST/a?b=1#frag")->target, "/a?b=1");
  for (const char* bad : {"ftp://x/", "example.test/v1", "http://:80/", "http://h:0/", "http://h:99999/",
                          "http://user:pw@h/", "http://h/a b", "http://h\r\nx/"}) {
    EXPECT_FALSE(split_url(bad)) << bad;
  }
}

TEST(HttpProxies, FromTheEnvironment) {
  struct Row {
    const char* url;
    std::map<std::string, std::string> env;
    std::optional<std::string> proxy;  // "host:port"
  };
  const std::vector<Row> rows = {
      {"https://api.example.test/v1", {}, std::nullopt},
      {"https://api.example.test/v1", {{"HTTPS_PROXY", "http://proxy.lan:3128"}}, "proxy.lan:3128"},
      {"https://api.example.test/v1", {{"https_proxy", "proxy.lan:8080/"}}, "proxy.lan:8080"},
      {"https://api.example.test/v1", {{"HTTP_PROXY", "http://other:1"}}, std::nullopt},
      {"https://api.example.test/v1", {{"ALL_PROXY", "http://all:9"}}, "all:9"},
      {"http://api.example.test/v1", {{"HTTP_PROXY", "http://plain"}}, "plain:80"},
      {"https://api.example.test/v1",
       {{"HTTPS_PROXY", "http://bob:secret@proxy.lan:3128"}},
       "proxy.lan:3128"},
      {"https://api.example.test/v1", {{"HTTPS_PROXY", "socks5://proxy.lan:1080"}}, std::nullopt},
      {"https://api.example.test/v1", {{"HTTPS_PROXY", "http://proxy.lan:bad"}}, std::nullopt},
      {"https://api.example.test/v1",
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.test"}},
       std::nullopt},
      {"https://api.example.test/v1",
       {{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "x, .example.test"}},
       std::nullopt},
      {"https://api.example.test/v1", {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, std::nullopt},
      {"https://api.example.test/v1", {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "ple.test"}}, "p:1"},
      // A local request never goes through a proxy.
      {"http://127.0.0.1:5000/v1", {{"HTTP_PROXY", "http://p:1"}, {"ALL_PROXY", "http://p:2"}}, std::nullopt},
      {"http://localhost:5000/v1", {{"HTTP_PROXY", "http://p:1"}}, std::nullopt},
  };
  for (const Row& row : rows) {
    auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = row.env.find(std::string(name));
      if (it == row.env.end()) return std::nullopt;
      return it->second;
    };
    auto proxy = proxy_from_environment(row.url, env);
    std::optional<std::string> got;
    if (proxy) got = proxy->host + ":" + std::to_string(proxy->port);
    EXPECT_EQ(got, row.proxy) << row.url << " " << (row.env.empty() ? "" : row.env.begin()->second);
  }
}

TEST(HttpClient, OnlyLoopbackIsReachableOnTheHost) {
  HttpRequest request;
  request.url = "https://api.example.test/v1/messages";
  auto response = http_send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), HttpFailure::Other);
}

}  // namespace
}  // namespace sorvel
