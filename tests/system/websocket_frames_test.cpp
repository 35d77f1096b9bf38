#include "system/websocket_frames.h"

#include <gtest/gtest.h>

#include <thread>

#include "system/sockets.h"

namespace sorvel::testing {
namespace {

using websocket::Opcode;

TEST(WebSocketFrames, TheAcceptKeyIsTheProtocolsOwn) {
  // The worked example of the websocket standard.
  EXPECT_EQ(websocket::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Writes `bytes` into a loopback connection and reads one frame back.
websocket::FrameRead read_back(const std::string& bytes, std::size_t limit = 1 << 20) {
  auto listener = listen_loopback();
  EXPECT_TRUE(listener);
  auto client = connect_loopback((*listener)->port(), std::chrono::seconds{5});
  EXPECT_TRUE(client);
  auto server = (*listener)->accept();
  std::thread writer([&] {
    (*client)->write_all(bytes);
    (*client)->finish_writing();
  });
  auto read = websocket::read_frame(*server, limit);
  writer.join();
  return read;
}

TEST(WebSocketFrames, EveryLengthFormReadsBackMaskedOrNot) {
  for (std::size_t size : {0u, 125u, 126u, 65535u, 65536u}) {
    for (bool masked : {false, true}) {
      std::string payload(size, 'a');
      for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
      std::optional<websocket::Mask> mask;
      if (masked) mask = websocket::Mask{0x12, 0x34, 0x56, 0x78};
      const auto frame = websocket::encode_frame(Opcode::Binary, payload, false, mask);
      auto read = read_back(frame);
      ASSERT_TRUE(read.frame) << size;
      EXPECT_EQ(read.frame->payload, payload) << size;
      EXPECT_EQ(read.frame->masked, masked);
      EXPECT_FALSE(read.frame->fin);
      EXPECT_EQ(read.frame->opcode, Opcode::Binary);
    }
  }
}

TEST(WebSocketFrames, FramesThatBreakTheRulesAreRefused) {
  struct Row {
    std::string bytes;
    websocket::FrameProblem problem;
  };
  const std::vector<Row> rows = {
      {std::string("\xC1\x00", 2), websocket::FrameProblem::Malformed},  // a reserved bit
      {std::string("\x83\x00", 2), websocket::FrameProblem::Malformed},  // an unknown opcode
      {std::string("\x09\x00", 2), websocket::FrameProblem::Malformed},  // a fragmented ping
      {std::string("\x89\x7e\x00\x7e", 4) + std::string(126, 'p'), websocket::FrameProblem::Malformed},
      {std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), websocket::FrameProblem::Malformed},
      {std::string("\x82\x7e\x01\x00", 4) + std::string(256, 'x'), websocket::FrameProblem::TooLarge},
      {std::string("\x81\x05hel", 5), websocket::FrameProblem::Ended},  // cut short
  };
  for (const auto& row : rows) {
    auto read = read_back(row.bytes, 255);
    EXPECT_FALSE(read.frame);
    EXPECT_EQ(read.problem, row.problem);
  }
}

TEST(WebSocketFrames, CloseBodies) {
  auto coded = websocket::read_close_payload(websocket::close_payload(1008, "why"));
  ASSERT_TRUE(coded);
  EXPECT_EQ(coded->code, 1008);
  EXPECT_EQ(coded->reason, "why");
  auto empty = websocket::read_close_payload(websocket::close_payload(std::nullopt, "ignored"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->code);
  EXPECT_FALSE(websocket::read_close_payload("x"));
}

}  // namespace
}  // namespace sorvel::testing
