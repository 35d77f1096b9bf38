#include "voice/who_process.h"

#include <array>

#include "voice/who_frames.h"

namespace sorvel {

namespace {

bool read_exact(FrameStreams& streams, std::span<char> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const std::size_t n = streams.read_some(into.subspan(got));
    if (n == 0) return false;
    got += n;
  }
  return true;
}

}  // namespace

Done serve_who_frames(FrameStreams& streams, SpeakerExtractor& extractor) {
  if (Done ready = streams.write_all(encode_frame({})); !ready) return ready;
  for (;;) {
    std::array<char, frame_count_bytes> head{};
    if (!read_exact(streams, head)) return done();
    const std::uint32_t count = decode_frame_count(head);
    if (count > most_clip_values) return done();
    std::vector<char> body(static_cast<std::size_t>(count) * 4);
    if (!read_exact(streams, body)) return done();
    std::vector<float> reply;
    if (count > 0) {
      const std::vector<float> samples = decode_frame_values(body);
      reply = extractor.embedding_of(samples);
    }
    if (Done sent = streams.write_all(encode_frame(reply)); !sent) return sent;
  }
}

}  // namespace sorvel
