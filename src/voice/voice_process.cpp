#include "voice/voice_process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "system/files.h"
#include "unicode.h"
#include "voice/sounds.h"

namespace sorvel {

namespace {

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::string frame_of(std::string_view payload) {
  std::string frame;
  frame.reserve(4 + payload.size());
  append_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame += payload;
  return frame;
}

// One optional sign: from_chars takes a "-" itself but never a "+".
bool drop_plus(std::string_view& text) {
  if (!text.starts_with('+')) return true;
  text.remove_prefix(1);
  return !text.starts_with('-') && !text.starts_with('+');
}

std::int32_t speaker_number(std::string_view text) {
  if (!drop_plus(text) || text.empty()) return 0;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

float speed_value(std::string_view text) {
  if (!drop_plus(text)) return 1.0f;
  float value = 1.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 1.0f;
  return value;
}

// Lines of the child's standard input.
class RequestLines {
 public:
  explicit RequestLines(FrameStreams& streams) : streams_(streams) {}

  // The next line without its line feed; none at the end of the input. A last
  // line without a line feed still counts.
  std::optional<std::string> next() {
    for (;;) {
      const std::size_t end = buffer_.find('\n', scanned_);
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      if (ended_) {
        if (buffer_.empty()) return std::nullopt;
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return line;
      }
      char chunk[8192];
      const std::size_t got = streams_.read_some(chunk);
      if (got == 0) ended_ = true;
      buffer_.append(chunk, got);
    }
  }

 private:
  FrameStreams& streams_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
};

}  // namespace

Result<std::string> voice_model_path(const std::filesystem::path& voice_folder, std::string_view file_name) {
  std::string path = path_to_utf8(voice_folder / path_from_utf8(file_name));
  if (path.find('\0') != std::string::npos) return fail("Bad voice folder name.");
  return path;
}

std::string pcm16_bytes(std::span<const float> samples) {
  std::string out;
  out.reserve(samples.size() * 2);
  for (float s : samples) {
    // NaN has no place in the range and is said as silence.
    const float clamped = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
    const auto value = static_cast<std::int16_t>(clamped * 32767.0f);
    const auto bits = static_cast<std::uint16_t>(value);
    out += static_cast<char>(bits & 0xff);
    out += static_cast<char>(bits >> 8);
  }
  return out;
}

std::optional<VoiceRequest> parse_voice_request(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view head = line.substr(0, tab);
  VoiceRequest request;
  request.text = line.substr(tab + 1);
  const std::size_t space = head.find(' ');
  request.speaker = speaker_number(head.substr(0, space));
  if (space != std::string_view::npos) {
    std::string_view rest = head.substr(space + 1);
    request.speed = speed_value(rest.substr(0, rest.find(' ')));
  }
  return request;
}

std::int32_t synthesiser_threads() {
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 4;
  return static_cast<std::int32_t>(std::min(processors, 8u));
}

Done serve_voice_requests(FrameStreams& streams, SpeechSynthesiser& synthesiser, const KnownWords& known) {
  RequestLines lines(streams);
  while (std::optional<std::string> line = lines.next()) {
    if (!is_valid_utf8(*line)) return fail("A request to the voice was not UTF-8 text.");
    std::optional<VoiceRequest> request = parse_voice_request(*line);
    if (!request) continue;
    const std::string input = speakable_text(request->text, known);
    std::string payload;
    if (!input.empty()) {
      if (auto samples = synthesiser.generate(input, request->speaker, request->speed))
        payload = pcm16_bytes(*samples);
    }
    if (Done sent = streams.write_all(frame_of(payload)); !sent) return sent;
  }
  return done();
}

Done run_voice_process(const std::filesystem::path& voice_folder, const SynthesiserMaker& make,
                       FrameStreams& streams) {
  SORVEL_TRY(known, build_word_list(voice_folder));
  SORVEL_TRY(lexicon, voice_model_path(voice_folder, lexicon_file_name));
  SORVEL_TRY(words, voice_model_path(voice_folder, word_list_file_name));
  SynthesiserFiles files;
  SORVEL_TRY(model, voice_model_path(voice_folder, "model.onnx"));
  SORVEL_TRY(voices, voice_model_path(voice_folder, "voices.bin"));
  SORVEL_TRY(tokens, voice_model_path(voice_folder, "tokens.txt"));
  files.model = std::move(model);
  files.voices = std::move(voices);
  files.tokens = std::move(tokens);
  files.lexicon = lexicon + "," + words;
  files.threads = synthesiser_threads();
  SORVEL_TRY(synthesiser, make(files));
  if (Done ready = streams.write_all(frame_of({})); !ready) return ready;
  return serve_voice_requests(streams, *synthesiser, known);
}

}  // namespace sorvel
