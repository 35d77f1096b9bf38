#include "voice/who_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/memory_frame_streams.h"
#include "voice/who_frames.h"

namespace sorvel {
namespace {

using testing::MemoryStreams;

// The clip's length and first value, or nothing for fewer than 3 samples.
struct FakeExtractor final : SpeakerExtractor {
  std::vector<std::size_t> asked;
  std::vector<float> embedding_of(std::span<const float> samples) override {
    asked.push_back(samples.size());
    if (samples.size() < 3) return {};
    return {static_cast<float>(samples.size()), samples[0]};
  }
};

std::string count_only(std::uint32_t n) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

std::vector<std::vector<float>> frames_of(std::string_view bytes) {
  std::vector<std::vector<float>> out;
  while (bytes.size() >= 4) {
    std::array<char, 4> head{};
    std::memcpy(head.data(), bytes.data(), 4);
    const std::size_t n = decode_frame_count(head);
    out.push_back(decode_frame_values(std::span(bytes.data() + 4, n * 4)));
    bytes.remove_prefix(4 + n * 4);
  }
  EXPECT_TRUE(bytes.empty());
  return out;
}

TEST(WhoFramesServeTest, ReadyThenOneReplyPerRequestInOrder) {
  MemoryStreams streams;
  const std::vector<float> first{0.25f, 0.5f, 0.75f, 1.0f}, second{-1.0f, 0.0f, 0.0f};
  streams.input =
      encode_frame(first) + encode_frame({}) + encode_frame(std::vector<float>{0.1f}) + encode_frame(second);
  FakeExtractor extractor;
  ASSERT_TRUE(serve_who_frames(streams, extractor));
  const auto replies = frames_of(streams.output);
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_TRUE(replies[0].empty());  // ready
  EXPECT_EQ(replies[1], (std::vector<float>{4.0f, 0.25f}));
  EXPECT_TRUE(replies[2].empty());  // an empty request, never shown to the model
  EXPECT_TRUE(replies[3].empty());  // too short for an embedding
  EXPECT_EQ(replies[4], (std::vector<float>{3.0f, -1.0f}));
  EXPECT_EQ(extractor.asked, (std::vector<std::size_t>{4, 1, 3}));
}

TEST(WhoFramesServeTest, EndsCleanlyWithoutAReply) {
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"closed at once", ""},
      {"count over a minute", count_only(960001)},
      {"cut count", count_only(2).substr(0, 3)},
      {"cut body", count_only(2) + std::string(5, '\0')},
  };
  for (const auto& c : cases) {
    MemoryStreams streams;
    streams.input = c.input;
    FakeExtractor extractor;
    EXPECT_TRUE(serve_who_frames(streams, extractor)) << c.name;
    EXPECT_EQ(streams.output, encode_frame({})) << c.name;
    EXPECT_TRUE(extractor.asked.empty()) << c.name;
  }
  // A full minute is still a clip.
  MemoryStreams streams;
  streams.piece = 1 << 20;
  streams.input = encode_frame(std::vector<float>(960000, 0.5f));
  FakeExtractor extractor;
  ASSERT_TRUE(serve_who_frames(streams, extractor));
  EXPECT_EQ(frames_of(streams.output).size(), 2u);
}

TEST(WhoFramesServeTest, AFailedWriteIsTheFailure) {
  for (int allowed : {0, 1}) {
    MemoryStreams streams;
    streams.writes_allowed = allowed;
    streams.input = encode_frame(std::vector<float>{1, 2, 3}) + encode_frame(std::vector<float>{1, 2, 3});
    FakeExtractor extractor;
    auto got = serve_who_frames(streams, extractor);
    ASSERT_FALSE(got) << allowed;
    EXPECT_EQ(got.error(), "The pipe has been ended.");
    EXPECT_EQ(extractor.asked.size(), static_cast<std::size_t>(allowed));
  }
}

}  // namespace
}  // namespace sorvel
