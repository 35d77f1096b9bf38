#include "voice/sarvam.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/http.h"
#include "text.h"
#include "unicode.h"
#include "voice/ears.h"

namespace sorvel {

namespace {

constexpr std::size_t most_characters = 2500;
constexpr std::size_t most_body_bytes = 20'000'000;
constexpr int most_json_depth = 128;
constexpr char speech_path[] = "/text-to-speech";
constexpr char hearing_path[] = "/speech-to-text";
constexpr std::size_t most_transcript_bytes = 10 * 1024 * 1024;
// Ten minutes at 24000 Hz: far more than one sentence ever needs.
constexpr double most_resampled_samples = 24000.0 * 600;

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(b, at)) | (static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16);
}

// The service's address for one of its paths, or why it may not be used:
// the key must never travel in the clear to another machine.
Result<std::string> sarvam_url(const Platform& platform, std::string_view path) {
  std::string origin = read_setting(platform, "sarvam_address").value_or(sarvam_default_address);
  while (origin.ends_with('/')) origin.pop_back();
  const bool https = origin.starts_with("https://");
  const bool local = origin == "http://127.0.0.1" || origin.starts_with("http://127.0.0.1:");
  if (!https && !local) return fail("The Sarvam address in my settings must begin with https://.");
  return origin + std::string(path);
}

}  // namespace

std::vector<float> to_mono_f32(std::span<const std::int16_t> samples, std::uint16_t channels) {
  std::vector<float> out;
  if (channels == 0) return out;
  out.reserve(samples.size() / channels + 1);
  for (std::size_t i = 0; i < samples.size(); i += channels) out.push_back(samples[i] / 32768.0f);
  return out;
}

std::vector<float> resample_linear(std::span<const float> s, double ratio, std::size_t count) {
  std::vector<float> out(count);
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < count; ++i) {
    const double p = static_cast<double>(i) * ratio;
    const auto k = static_cast<std::size_t>(p);
    const auto f = static_cast<float>(p - static_cast<double>(k));
    const float a = k < n ? s[k] : 0.0f;
    const float b = k + 1 < n ? s[k + 1] : a;
    out[i] = a + (b - a) * f;
  }
  return out;
}

Result<std::vector<float>> read_wav_samples(std::string_view b) {
  const auto broken = [] { return fail("The Sarvam voice sent a broken sound file."); };
  if (b.size() < 20 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return broken();
  std::uint16_t channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::size_t at = 12;
  while (b.size() - at >= 8) {
    const std::string_view id = b.substr(at, 4);
    const std::uint32_t size = u32_at(b, at + 4);
    if (id == "fmt ") {
      if (b.size() - at < 24) return broken();
      channels = u16_at(b, at + 10);
      rate = u32_at(b, at + 12);
      bits = u16_at(b, at + 22);
    } else if (id == "data") {
      if (bits != 16 || channels == 0 || rate == 0) return broken();
      const std::size_t start = at + 8;
      const std::size_t length = std::min<std::size_t>(size, b.size() - start);
      std::vector<std::int16_t> pcm(length / 2);
      for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(u16_at(b, start + 2 * i));
      std::vector<float> mono = to_mono_f32(pcm, channels);
      if (rate == 24000) return mono;
      const double ratio = static_cast<double>(rate) / 24000.0;
      const double count = static_cast<double>(mono.size()) / ratio;
      // A file that claims a tiny rate would grow past any memory.
      if (count > most_resampled_samples) return broken();
      return resample_linear(mono, ratio, static_cast<std::size_t>(count));
    }
    const std::uint64_t next = static_cast<std::uint64_t>(at) + 8 + size + (size % 2);
    if (next > b.size()) break;
    at = static_cast<std::size_t>(next);
  }
  return broken();
}

std::string sarvam_speech_request(bool boy, std::string_view sentence) {
  nlohmann::ordered_json request;
  request["language_code"] = "bn-IN";
  request["model"] = "bulbul:v3";
  request["output_audio_codec"] = "wav";
  request["speaker"] = boy ? "shubh" : "priya";
  request["speech_sample_rate"] = 24000;
  request["text"] = std::string(first_code_points(sentence, most_characters));
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<float>> sarvam_speech_samples(std::string_view body) {
  const auto broken = [] { return fail("The Sarvam voice sent a broken answer."); };
  if (json_nested_deeper_than(body, most_json_depth)) return broken();
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return broken();
  const auto audios = answer.find("audios");
  if (audios == answer.end() || !audios->is_array()) return broken();
  std::vector<float> samples;
  for (const nlohmann::json& entry : *audios) {
    if (!entry.is_string()) return broken();
    const std::optional<std::string> wav = base64_decode(entry.get_ref<const std::string&>());
    if (!wav) return broken();
    SORVEL_TRY(part, read_wav_samples(*wav));
    samples.insert(samples.end(), part.begin(), part.end());
  }
  return samples;
}

Result<std::vector<float>> sarvam_text_to_speech(const SarvamVoice& voice, std::string_view sentence) {
  const Platform& platform = *voice.platform;
  if (read_bool_setting(platform, "private") == true) return std::vector<float>{};
  const std::optional<std::string> key = api_key(ApiKeyKind::Sarvam, platform);
  if (!key) return std::vector<float>{};
  if (!fits_in_header(*key)) return fail("The Sarvam key cannot be sent as it is.");
  SORVEL_TRY(url, sarvam_url(platform, speech_path));

  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"api-subscription-key", *key}, {"content-type", "application/json"}};
  request.body = sarvam_speech_request(voice.boy, sentence);
  request.proxy = ProxyRule::FromEnvironment;
  request.overall = std::chrono::seconds(20);
  auto response = http_send(request);
  if (!response) return fail("The Sarvam voice did not answer.");
  if ((*response)->status() != 200)
    return fail("The Sarvam voice answered with status " + std::to_string((*response)->status()) + ".");
  std::string body;
  char chunk[65536];
  for (;;) {
    auto got = (*response)->read(chunk);
    if (!got) return fail("The Sarvam voice's answer broke off.");
    if (*got == 0) break;
    body.append(chunk, *got);
    if (body.size() > most_body_bytes) return fail("The Sarvam voice's answer was too long.");
  }
  return sarvam_speech_samples(body);
}

Result<std::string> sarvam_transcript(std::string_view body) {
  const auto broken = [] { return fail("Sarvam's answer was broken."); };
  if (json_nested_deeper_than(body, most_json_depth)) return broken();
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return broken();
  const auto transcript = answer.find("transcript");
  if (transcript == answer.end() || !transcript->is_string()) return broken();
  return transcript->get<std::string>();
}

Result<std::string> sarvam_speech_to_text(const Platform& platform, const HeardClip& clip,
                                          HearingLanguage language) {
  if (read_bool_setting(platform, "private") == true)
    return fail(
        "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode off.");
  const std::optional<std::string> key = api_key(ApiKeyKind::Sarvam, platform);
  if (!key) return fail("Add your Sarvam key first, in Settings, Voice.");
  // A key with line breaks would change the request around it; it is not
  // worded back either, since it may be a secret pasted by mistake.
  if (!fits_in_header(*key)) return fail("Sarvam does not accept the key.");
  SORVEL_TRY(url, sarvam_url(platform, hearing_path));

  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"api-subscription-key", *key},
                     {"content-type", std::string("multipart/form-data; boundary=") + sarvam_boundary}};
  request.body = sarvam_request_body(clip.samples, language);
  request.proxy = ProxyRule::FromEnvironment;
  request.overall = std::chrono::seconds(20);
  auto response = http_send(request);
  if (!response) return fail("Sarvam cannot be reached. Is the internet on?");
  const int status = (*response)->status();
  if (status == 401 || status == 403) return fail("Sarvam does not accept the key.");
  if (status == 402) return fail("Your Sarvam credits are used up.");
  if (status == 429) return fail("Sarvam is busy. Try again in a moment.");
  if (status != 200) return fail("Sarvam did not answer. Try again.");
  std::optional<std::string> body = read_body(**response, most_transcript_bytes);
  if (!body) return fail("Sarvam's answer broke off.");
  return sarvam_transcript(*body);
}

}  // namespace sorvel
