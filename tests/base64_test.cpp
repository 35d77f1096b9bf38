#include "base64.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvel {
namespace {

TEST(Base64, KnownEncodings) {
  // The test vectors of RFC 4648, plus bytes that use "+" and "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, EveryByteAndEveryLengthRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (std::size_t length = 0; length <= all.size(); ++length) {
    std::string bytes = all.substr(all.size() - length);
    std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), bytes) << "length " << length;
  }
}

TEST(Base64, RejectsWhatTheEncoderNeverWrites) {
  const char* bad[] = {
      "Zg",           // padding left off
      "Zg=",          // padding cut short
      "Zm9",          // length not a multiple of four
      "Zg==Zg==",     // padding before the end
      "Zm=v",         // padding inside a group
      "Z===",         // too much padding
      "====",         // padding only
      "Zh==",         // unused bits set: "Zg==" is the only form of "f"
      "Zm9=",         // unused bits set: "Zm8=" is the only form of "fo"
      "Zm9v\n",       // line break
      " Zm9v",        // white space
      "Zm-v",         // URL-safe alphabet
      "Zm_v",         // URL-safe alphabet
      "Zm9\xc3\xa9",  // not ASCII
  };
  for (const char* text : bad) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  // A NUL inside, which a C string would hide.
  EXPECT_EQ(base64_decode(std::string("Zm9v\0Zm9", 8)), std::nullopt);
}

}  // namespace
}  // namespace sorvel
