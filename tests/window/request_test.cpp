#include "window/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

// What the server makes of bytes arriving in these reads, the input ending
// after the last: the refusal, or "ok" and the parsed request.
struct Outcome {
  std::string reply;
  std::optional<PageRequest> request;
};

Outcome take(const std::vector<std::string>& reads) {
  PageInput input;
  for (const std::string& bytes : reads)
    if (input.add(bytes) != PageInput::State::More) break;
  if (input.state() == PageInput::State::TooBig) return {"413 Too big.", std::nullopt};
  auto request = parse_page_request(input.bytes());
  if (!request) return {"400 Broken request.", std::nullopt};
  return {"ok", request};
}

std::vector<std::string> bytewise(std::string_view text) {
  std::vector<std::string> reads;
  for (char c : text) reads.emplace_back(1, c);
  return reads;
}

// A request whose head and body together are exactly `total` bytes.
std::string post_of_size(std::size_t total, std::string_view start = "POST /s/ask") {
  std::string head = std::string(start) + " HTTP/1.1\r\nContent-Length: 000000\r\n\r\n";
  const std::size_t body = total - head.size();
  const std::string digits = std::to_string(body);
  head.replace(head.find("000000") + 6 - digits.size(), digits.size(), digits);
  return head + std::string(body, 'a');
}

std::string post_with_body(std::string_view start, const std::string& body) {
  return std::string(start) + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PageRequestReading, EachByteStreamGetsItsReply) {
  const std::string get = "GET /s/state?after=3 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string reply;
    std::string body = {};
  };
  const std::vector<Case> cases = {
      {"a byte a read", bytewise(get), "ok"},
      {"a head split across reads", {"GET /s HTTP/1.1\r\nHo", "st: x\r\n\r", "\n"}, "ok"},
      {"a body after its head",
       {"POST /s/ask HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", "cde"},
       "ok",
       "abcde"},
      {"bytes after the body are left", {"POST / HTTP/1.1\r\ncontent-length: 2\r\n\r\nabcd"}, "ok", "ab"},
      {"16384 bytes are whole", {post_of_size(16384)}, "ok", std::string(16384 - 48, 'a')},
      {"16385 bytes are too big", {post_of_size(16385)}, "413 Too big."},
      {"a body announced past the limit",
       {"POST / HTTP/1.1\r\nContent-Length: 20000\r\n\r\n", std::string(16400, 'a')},
       "413 Too big."},
      {"the same, closed early",
       {"POST / HTTP/1.1\r\nContent-Length: 20000\r\n\r\nabc"},
       "400 Broken request."},
      {"a length with a plus", {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde"}, "ok", "abcde"},
      {"a length with a space after", {"POST / HTTP/1.1\r\nContent-Length: 5 \r\n\r\nabcde"}, "ok", "abcde"},
      {"a length in hexadecimal",
       {"POST / HTTP/1.1\r\nContent-Length: 0x5\r\n\r\nabcde"},
       "400 Broken request."},
      {"a length of 2^64",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\nab"},
       "400 Broken request."},
      {"a length of 2^64 - 1",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\nab"},
       "400 Broken request."},
      {"a body shorter than announced",
       {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc"},
       "400 Broken request."},
      {"any transfer encoding",
       {"GET / HTTP/1.1\r\nTransfer-ENCODING: identity\r\n\r\n"},
       "400 Broken request."},
      {"bad UTF-8 in the head", {"GET /\xff HTTP/1.1\r\n\r\n"}, "400 Broken request."},
      {"bad UTF-8 in the body", {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xc3("}, "400 Broken request."},
      {"no blank line", {"GET / HTTP/1.1\r\nHost: x\r\n"}, "400 Broken request."},
      {"under four bytes", {"GET"}, "400 Broken request."},
      {"nothing at all", {}, "400 Broken request."},
      {"two spaces in the request line", {"GET  / HTTP/1.1\r\n\r\n"}, "400 Broken request."},
      {"four parts", {"GET / HTTP/1.1 x\r\n\r\n"}, "400 Broken request."},
      {"a target without a slash", {"GET s HTTP/1.1\r\n\r\n"}, "400 Broken request."},
      {"a version too short", {"GET / HTTP/1\r\n\r\n"}, "400 Broken request."},
      {"another version", {"GET / HTTP/2.0\r\n\r\n"}, "400 Broken request."},
      {"a header without a colon", {"GET / HTTP/1.1\r\nHost\r\n\r\n"}, "400 Broken request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = take(c.reads);
    EXPECT_EQ(got.reply, c.reply);
    if (got.request) EXPECT_EQ(got.request->body, c.body);
  }
}

// A skill's guide and taste the store takes must reach it from the page; only
// the two commands that carry skill texts may be that long.
TEST(PageRequestReading, SkillTextsTheStoreTakesFitTheirCommandsAlone) {
  // 12,000 characters of a three-byte script, and 12,000 the page's JSON
  // writes six bytes each.
  const std::string bengali_guide = repeated("\u0995", 12000);
  const std::string escaped_taste = repeated("\\u0001", 12000);
  const std::string two_texts =
      "{\"guide\":\"" + bengali_guide + "\",\"id\":\"blender\",\"taste\":\"" + escaped_taste + "\"}";
  ASSERT_GT(two_texts.size(), 100000u);
  const std::size_t limit = skill_text_request_limit;
  struct Case {
    const char* what;
    std::string bytes;
    std::string reply;
  } cases[] = {
      {"two full texts to skill-save", post_with_body("POST /s/skill-save", two_texts), "ok"},
      {"one full text to taste-save", post_with_body("POST /s/taste-save", bengali_guide), "ok"},
      {"skill-save at its limit", post_of_size(limit, "POST /s/skill-save"), "ok"},
      {"skill-save past its limit", post_of_size(limit + 1, "POST /s/skill-save"), "413 Too big."},
      {"the same texts to another command", post_with_body("POST /s/skill-new", two_texts), "413 Too big."},
      {"a route that only begins so", post_of_size(16385, "POST /s/skill-saves"), "413 Too big."},
      {"a route one segment deeper", post_of_size(16385, "POST /s/x/skill-save"), "413 Too big."},
      {"a GET of that route", post_of_size(16385, "GET /s/skill-save"), "413 Too big."},
      {"a query after the route", post_of_size(20000, "POST //s/skill-save?x=1"), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read as the server reads, a step at a time.
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < c.bytes.size(); at += page_read_step)
      reads.push_back(c.bytes.substr(at, page_read_step));
    const Outcome got = take(reads);
    EXPECT_EQ(got.reply, c.reply);
    if (got.request) EXPECT_EQ(got.request->body.size(), c.bytes.size() - c.bytes.find("\r\n\r\n") - 4);
  }
}

TEST(PageRequestReading, KeepsHeadersInOrderTrimmedAndFindsThemInAnyCase) {
  const auto request = parse_page_request(
      "GET /s/state?after=3 HTTP/1.1\r\nHOST:  127.0.0.1:9 \r\nhost: other\r\nX-Empty:\r\n\r\n");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->target, "/s/state?after=3");
  ASSERT_EQ(request->headers.size(), 3u);
  EXPECT_EQ(request->headers[0], (std::pair<std::string, std::string>{"HOST", "127.0.0.1:9"}));
  EXPECT_EQ(page_header(*request, "Host"), "127.0.0.1:9");
  EXPECT_EQ(page_header(*request, "x-empty"), "");
  EXPECT_FALSE(page_header(*request, "origin").has_value());
}

TEST(PageReplyBytes, WritesTheHeadByteForByte) {
  EXPECT_EQ(
      page_reply_bytes(plain_reply(413, "Too big.")),
      "HTTP/1.1 413 Too Big\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 8\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\nCross-Origin-Resource-Policy: same-origin\r\nConnection: close\r\n"
      "\r\nToo big.");
  PageReply page{200, "text/html; charset=utf-8", "<p>\xc3\xa9</p>", "abc"};
  const std::string bytes = page_reply_bytes(page);
  EXPECT_NE(bytes.find("Content-Length: 9\r\n"), std::string::npos);
  EXPECT_TRUE(bytes.ends_with(
      "Connection: close\r\nContent-Security-Policy: default-src 'none'; script-src 'nonce-abc'; "
      "style-src 'nonce-abc'; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'\r\n\r\n<p>\xc3\xa9</p>"));
  for (auto [status, head] : {std::pair<int, const char*>{200, "HTTP/1.1 200 OK\r\n"},
                              {400, "HTTP/1.1 400 Bad Request\r\n"},
                              {403, "HTTP/1.1 403 Forbidden\r\n"},
                              {404, "HTTP/1.1 404 Not Found\r\n"},
                              {409, "HTTP/1.1 409 Conflict\r\n"},
                              {500, "HTTP/1.1 500 Error\r\n"}})
    EXPECT_TRUE(page_reply_bytes(plain_reply(static_cast<std::uint16_t>(status), "")).starts_with(head));
}

}  // namespace
}  // namespace sorvel
