#include "voice/who_worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_platform.h"
#include "support/scripted_child.h"
#include "voice/who_frames.h"

namespace sorvel {
namespace {

using testing::ChildPlan;

std::string answer_of(std::size_t count) {
  return encode_frame(std::vector<float>(count, 0.5f));
}

class VoiceIdWorkerTest : public ::testing::Test {
 protected:
  VoiceIdWorker make_worker() {
    VoiceIdWorker worker;
    worker.program = "C:\\Sorvel\\sorvel.exe";
    worker.voice_folder = "C:\\Users\\me\\AppData\\Local\\Sorvel\\voice";
    worker.platform = platform;
    worker.start_child = script.starter();
    return worker;
  }

  std::shared_ptr<testing::FakePlatform> platform = std::make_shared<testing::FakePlatform>();
  testing::ChildScript script;
  VoiceIdWorker worker = make_worker();
  const std::vector<float> clip = std::vector<float>(1600, 0.25f);
};

TEST_F(VoiceIdWorkerTest, FramesAreLittleEndianCountsAndFloats) {
  const float values[] = {1.0f, -2.5f};
  EXPECT_EQ(encode_frame(values), std::string("\x02\0\0\0\0\0\x80\x3f\0\0\x20\xc0", 12));
  EXPECT_EQ(encode_frame({}), std::string("\0\0\0\0", 4));
  const std::string frame = encode_frame(values);
  EXPECT_EQ(decode_frame_count(std::span<const char, 4>(frame.data(), 4)), 2u);
  EXPECT_EQ(decode_frame_values(std::span<const char>(frame).subspan(4)), (std::vector<float>{1.0f, -2.5f}));
}

TEST_F(VoiceIdWorkerTest, FirstClipStartsTheChildAndGetsItsPrint) {
  Result<VoicePrint> print = voice_print_of(worker, clip);
  ASSERT_TRUE(print) << print.error();
  EXPECT_EQ(*print, (VoicePrint{1601.0f, 1.0f}));
  ASSERT_EQ(script.starts(), 1u);
  const ChildCommand command = script.commands()[0];
  EXPECT_EQ(command.program, worker.program);
  EXPECT_EQ(command.args,
            (std::vector<std::string>{"who-process", "C:\\Users\\me\\AppData\\Local\\Sorvel\\voice"}));
  EXPECT_EQ(command.input, ChildStream::Piped);
  EXPECT_EQ(command.output, ChildStream::Piped);
  EXPECT_EQ(command.error, ChildStream::Nowhere);
  EXPECT_EQ(command.folder, std::nullopt);
  EXPECT_EQ(script.record(0).frames_read, std::vector<std::vector<float>>{clip});
  EXPECT_EQ(command.job, ChildJob::App);

  // The same child serves the next clip; an empty clip gets an empty print.
  EXPECT_EQ(voice_print_of(worker, {}), VoicePrint{});
  EXPECT_EQ(script.starts(), 1u);
}

TEST_F(VoiceIdWorkerTest, AnswerSizes) {
  struct Case {
    const char* what;
    std::string answer;
    bool ok;
    std::size_t values;
  };
  const Case cases[] = {
      {"4096 values", answer_of(4096), true, 4096},
      {"4097 values is a broken child", answer_of(4097), false, 0},
      {"an empty answer", answer_of(0), true, 0},
      {"a short read", answer_of(192).substr(0, 4 + 100), false, 0},
      {"a cut count", answer_of(1).substr(0, 3), false, 0},
  };
  for (const Case& c : cases) {
    testing::ChildScript each;
    each.default_plan.answer = [&](const std::vector<float>&) { return c.answer; };
    VoiceIdWorker w = make_worker();
    w.start_child = each.starter();
    Result<VoicePrint> print = voice_print_of(w, clip);
    EXPECT_EQ(print.has_value(), c.ok) << c.what;
    if (print) {
      EXPECT_EQ(print->size(), c.values) << c.what;
      EXPECT_EQ(each.starts(), 1u) << c.what;
      EXPECT_TRUE(w.child) << c.what;
    } else {
      EXPECT_EQ(print.error(), voice_id_stopped) << c.what;
      EXPECT_EQ(each.starts(), 2u) << c.what << ": one restart for the clip in hand";
      EXPECT_FALSE(w.child) << c.what;
      EXPECT_TRUE(each.record(0).dropped && each.record(1).dropped) << c.what;
    }
  }
}

TEST_F(VoiceIdWorkerTest, ChildOutputIsReadThroughOneBuffer) {
  script.default_plan.answer = [](const std::vector<float>&) { return answer_of(4096) + answer_of(4096); };
  ASSERT_TRUE(voice_print_of(worker, clip));
  // One read for the ready frame, three for the 16388 bytes of the answer
  // (the second answer waits in the buffer): reads of 8192 bytes, never one
  // per value.
  EXPECT_EQ(script.record(0).raw_reads, (std::vector<std::size_t>{8192, 8192, 8192, 8192}));
}

TEST_F(VoiceIdWorkerTest, ChildKilledBetweenClipsIsReplaced) {
  ASSERT_TRUE(voice_print_of(worker, clip));
  script.kill_newest();
  Result<VoicePrint> print = voice_print_of(worker, std::vector<float>(800, 0.1f));
  ASSERT_TRUE(print) << print.error();
  EXPECT_EQ(*print, (VoicePrint{801.0f, 1.0f}));
  EXPECT_EQ(script.starts(), 2u);
  EXPECT_TRUE(script.record(0).dropped);
  EXPECT_EQ(script.record(1).frames_read.size(), 1u);
  EXPECT_EQ(script.commands()[1].job, ChildJob::App);
}

TEST_F(VoiceIdWorkerTest, ChildDyingWhileAnsweringIsReplacedOnce) {
  ChildPlan dies;
  dies.answers_before_death = 0;
  script.plans = {dies};
  EXPECT_EQ(voice_print_of(worker, clip), (VoicePrint{1601.0f, 1.0f}));
  EXPECT_EQ(script.starts(), 2u);

  // Two children in a row that die: the clip fails.
  script.plans = {dies, dies};
  worker.child.reset();
  EXPECT_EQ(voice_print_of(worker, clip), fail(voice_id_stopped));
  EXPECT_EQ(script.starts(), 4u);
}

TEST_F(VoiceIdWorkerTest, StartsThatFail) {
  ChildPlan cannot_start;
  cannot_start.start_fails = true;
  ChildPlan no_ready;
  no_ready.greeting = "";
  ChildPlan short_ready;
  short_ready.greeting = std::string("\0\0", 2);
  ChildPlan no_input;
  no_input.input_piped = false;
  ChildPlan no_output;
  no_output.output_piped = false;
  ChildPlan broken_ready;
  broken_ready.greeting = answer_of(4097);
  for (const ChildPlan& plan : {cannot_start, no_ready, short_ready, no_input, no_output, broken_ready}) {
    testing::ChildScript each;
    each.default_plan = plan;
    VoiceIdWorker w = make_worker();
    w.start_child = each.starter();
    EXPECT_EQ(start_who_process(w), voice_id_stopped);
    EXPECT_FALSE(w.child);
    EXPECT_EQ(voice_print_of(w, clip), fail(voice_id_stopped));
    for (std::size_t i = 0; i < each.starts(); ++i) EXPECT_TRUE(each.record(i).dropped);
  }
  // A ready frame with values is still a ready frame.
  ChildPlan odd_ready;
  odd_ready.greeting = answer_of(3);
  script.default_plan = odd_ready;
  EXPECT_EQ(start_who_process(worker), std::nullopt);
}

TEST_F(VoiceIdWorkerTest, ThreadHandlesStartsStopsAndClipsInOrder) {
  auto [request_tx, request_rx] = make_channel<VoiceIdRequest>();
  auto [reply_tx, reply_rx] = make_channel<VoiceIdReply>();
  worker.requests = std::move(request_rx);
  worker.replies = std::move(reply_tx);
  std::thread thread(voice_id_thread, std::move(worker));

  request_tx.send(VoiceIdStop{});  // nothing runs: nothing happens
  request_tx.send(VoiceIdStart{});
  request_tx.send(VoiceIdStart{});
  request_tx.send(HeardClip{clip, 7});
  std::optional<VoiceIdReply> reply = reply_rx.recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->number, 7u);
  EXPECT_EQ(reply->print, (VoicePrint{1601.0f, 1.0f}));
  EXPECT_EQ(script.starts(), 1u) << "one child for two starts and a clip";

  request_tx.send(VoiceIdStop{});
  request_tx.send(HeardClip{{}, 8});
  reply = reply_rx.recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->number, 8u);
  EXPECT_EQ(reply->print, VoicePrint{});
  EXPECT_TRUE(script.record(0).dropped) << "stop ended the first child";
  EXPECT_EQ(script.starts(), 2u);

  // A failed start on a start request is silent; the clip after it tries
  // again and fails with the sentence.
  request_tx.send(VoiceIdStop{});
  ChildPlan cannot_start;
  cannot_start.start_fails = true;
  script.plans = {cannot_start, cannot_start, cannot_start};  // read only at a start, after the next send
  request_tx.send(VoiceIdStart{});
  request_tx.send(HeardClip{clip, 9});
  reply = reply_rx.recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->number, 9u);
  EXPECT_EQ(reply->print, fail(voice_id_stopped));

  // Closing the channel ends the thread and, with its state, the child.
  request_tx.send(HeardClip{clip, 10});
  ASSERT_TRUE(reply_rx.recv());
  request_tx.reset();
  thread.join();
  EXPECT_FALSE(reply_rx.recv()) << "the reply channel closed with the thread";
  for (std::size_t i = 0; i < script.starts(); ++i) EXPECT_TRUE(script.record(i).dropped) << i;
}

}  // namespace
}  // namespace sorvel
