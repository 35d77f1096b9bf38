#include "voice/who_worker.h"

#include <array>
#include <utility>

#include "system/files.h"
#include "voice/who_frames.h"

namespace sorvel {

namespace {

// Writes the clip and reads its answer; any failure drops the child.
Result<VoicePrint> ask_child(VoiceIdWorker& worker, const std::string& frame) {
  Result<VoicePrint> answer = fail(voice_id_stopped);
  if (Done written = worker.child->write_all(frame); written) answer = read_child_frame(*worker.child);
  if (!answer) worker.child.reset();
  return answer;
}

}  // namespace

Result<std::vector<float>> read_child_frame(HelperChild& child) {
  std::array<char, frame_count_bytes> head;
  if (Done read = child.read_exact(head); !read) return fail(read.error());
  const std::uint32_t count = decode_frame_count(head);
  if (count > most_print_values) return fail("The Voice ID helper sent broken data.");
  std::vector<char> body(static_cast<std::size_t>(count) * 4);
  if (Done read = child.read_exact(body); !read) return fail(read.error());
  return decode_frame_values(body);
}

std::optional<std::string> start_who_process(VoiceIdWorker& worker) {
  if (worker.child) return std::nullopt;
  ChildCommand command{worker.program,       {"who-process", path_to_utf8(worker.voice_folder)},
                       ChildStream::Piped,   ChildStream::Piped,
                       ChildStream::Nowhere, std::nullopt,
                       std::nullopt};
  command.job = ChildJob::App;
  Result<HelperChildPtr> started = worker.start_child(command);
  if (!started || !*started) return voice_id_stopped;
  HelperChildPtr child = std::move(*started);
  if (!child->has_input_pipe() || !child->has_output_pipe()) return voice_id_stopped;
  // The ready frame: the child has loaded its model. There is no time limit;
  // loading takes as long as it takes.
  if (!read_child_frame(*child)) return voice_id_stopped;
  worker.child = std::move(child);
  return std::nullopt;
}

Result<VoicePrint> voice_print_of(VoiceIdWorker& worker, std::span<const float> samples) {
  const std::string frame = encode_frame(samples);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::optional<std::string> problem = start_who_process(worker)) return fail(*problem);
    if (Result<VoicePrint> answer = ask_child(worker, frame)) return answer;
  }
  return fail(voice_id_stopped);
}

void voice_id_thread(VoiceIdWorker worker) {
  while (std::optional<VoiceIdRequest> request = worker.requests.recv()) {
    if (std::holds_alternative<VoiceIdStart>(*request)) {
      (void)start_who_process(worker);  // the next clip tries again
    } else if (std::holds_alternative<VoiceIdStop>(*request)) {
      worker.child.reset();
    } else {
      const HeardClip& clip = std::get<HeardClip>(*request);
      // A reply nobody waits for any more is dropped.
      (void)worker.replies.send(VoiceIdReply{clip.number, voice_print_of(worker, clip.samples)});
    }
  }
}

}  // namespace sorvel
