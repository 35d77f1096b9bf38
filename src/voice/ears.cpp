#include "voice/ears.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "system/files.h"
#include "system/http.h"
#include "system/sockets.h"
#include "unicode.h"
#include "voice/sarvam.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr char ears_broke[] = "My ears stopped working. Try again.";
constexpr char private_sentence[] =
    "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode off.";
constexpr std::size_t most_heard_bytes = 10 * 1024 * 1024;
constexpr std::size_t shortest_clip = 20000;

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v & 0xffff));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

std::int16_t pcm_sample(float sample) {
  // NaN is silence; comparisons with NaN are false, so it is caught first.
  if (std::isnan(sample)) return 0;
  const float clamped = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::trunc(clamped * 32767.0f));
}

std::string_view language_word(HearingLanguage language) {
  switch (language) {
    case HearingLanguage::English:
      return "en";
    case HearingLanguage::Bangla:
      return "bn";
    case HearingLanguage::Auto:
      break;
  }
  return "auto";
}

std::string_view sarvam_language(HearingLanguage language) {
  switch (language) {
    case HearingLanguage::English:
      return "en-IN";
    case HearingLanguage::Bangla:
      return "bn-IN";
    case HearingLanguage::Auto:
      break;
  }
  return "unknown";
}

HttpRequest whisper_request(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.proxy = ProxyRule::None;
  request.overall = 20s;
  request.connect = 20s;
  return request;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::ranges::equal(a.lexically_normal(), b.lexically_normal());
}

// One GET of the server's root; true for an answer of 2xx.
bool answers_healthy(const std::string& base) {
  HttpRequest request = whisper_request(base + "/");
  request.method = "GET";
  auto response = http_send(request);
  return response && (*response)->status() >= 200 && (*response)->status() <= 299;
}

// The start of a fresh server, with the four sentences that end it.
Result<WhisperServer> start_server(const Platform& platform, const EarsSystem& system,
                                   const std::filesystem::path& folder, const std::filesystem::path& model,
                                   HearingLanguage language) {
  const std::optional<std::uint16_t> port = system.free_port ? system.free_port() : std::nullopt;
  if (!port) return fail("There is no free port for my ears.");
  ChildCommand command;
  command.program = folder / path_from_utf8("whisper-server.exe");
  command.args =
      whisper_arguments(model, *port, whisper_threads(system.processors ? system.processors() : 0), language);
  command.folder = folder;
  command.job = ChildJob::App;
  auto child = system.start_child(command);
  if (!child) return fail("Whisper could not be started.");

  WhisperServer server{std::move(*child), model, language, "http://127.0.0.1:" + std::to_string(*port)};
  const Duration started = platform.clock_now();
  for (;;) {
    if (answers_healthy(server.base) &&
        child_owns_listener(system.listener_owner, *port, server.child->process_id())) {
      return server;
    }
    if (server.child->has_ended()) return fail("Whisper ended by itself.");
    if (platform.clock_now() - started > 30s) return fail("Whisper did not load.");
    platform.sleep(30ms);
  }
}

}  // namespace

bool take_cancelled(EarsCancelList& list, std::uint64_t number) {
  std::lock_guard g(list.lock);
  const bool cancelled = std::find(list.numbers.begin(), list.numbers.end(), number) != list.numbers.end();
  std::erase_if(list.numbers, [&](std::uint64_t n) { return n <= number; });
  return cancelled;
}

std::string write_wav(std::span<const float> samples) {
  const std::size_t count = std::max(samples.size(), shortest_clip);
  std::string out;
  out.reserve(44 + 2 * count);
  out += "RIFF";
  put_u32(out, static_cast<std::uint32_t>(36 + 2 * count));
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, 16000);
  put_u32(out, 32000);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, static_cast<std::uint32_t>(2 * count));
  for (std::size_t i = 0; i < count; ++i)
    put_u16(out, static_cast<std::uint16_t>(i < samples.size() ? pcm_sample(samples[i]) : 0));
  return out;
}

std::string multipart_field(std::string_view boundary, std::string_view name, std::string_view value) {
  std::string out = "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"";
  out += name;
  out += "\"\r\n\r\n";
  out += value;
  out += "\r\n";
  return out;
}

std::string multipart_file(std::string_view boundary, std::string_view wav) {
  std::string out = "--";
  out += boundary;
  out +=
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\nContent-Type: "
      "audio/wav\r\n\r\n";
  out += wav;
  return out;
}

std::string multipart_end(std::string_view boundary) {
  std::string out = "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

std::string whisper_request_body(std::span<const float> samples, std::string_view prompt,
                                 HearingLanguage language) {
  return multipart_field(whisper_boundary, "response_format", "text") +
         multipart_field(whisper_boundary, "temperature", "0") +
         multipart_field(whisper_boundary, "prompt", language == HearingLanguage::English ? prompt : "") +
         multipart_file(whisper_boundary, write_wav(samples)) + multipart_end(whisper_boundary);
}

std::string sarvam_request_body(std::span<const float> samples, HearingLanguage language) {
  return multipart_field(sarvam_boundary, "model", "saaras:v4") +
         multipart_field(sarvam_boundary, "mode", "transcribe") +
         multipart_field(sarvam_boundary, "language_code", sarvam_language(language)) +
         multipart_file(sarvam_boundary, write_wav(samples)) + multipart_end(sarvam_boundary);
}

unsigned whisper_threads(unsigned reported) {
  return reported == 0 ? 4 : std::min(reported, 8u);
}

std::vector<std::string> whisper_arguments(const std::filesystem::path& model, std::uint16_t port,
                                           unsigned threads, HearingLanguage language) {
  return {"--model",         path_to_utf8(model),
          "--host",          "127.0.0.1",
          "--port",          std::to_string(port),
          "--threads",       std::to_string(threads),
          "--language",      std::string(language_word(language)),
          "--no-timestamps", "--no-gpu"};
}

EarsSystem system_ears() {
  EarsSystem system;
  system.start_child = start_helper_child;
  system.free_port = free_loopback_port;
  system.processors = [] { return std::thread::hardware_concurrency(); };
  system.listener_owner = loopback_listener_owner;
  return system;
}

HearingRoute start_whisper_server(const Platform& platform, const EarsSystem& system,
                                  const std::filesystem::path& whisper_folder,
                                  std::optional<WhisperServer>& slot) {
  const HearingModel model = current_hearing_model(platform);
  if (Done ready = hearing_model_readiness(platform, model); !ready) {
    if (ready.error() == private_sentence) return fail(private_sentence);
    return fail("The speech model you chose is not ready. Choose one in Settings, Voice.");
  }
  const std::optional<std::filesystem::path> path = hearing_model_path(platform, model);
  if (slot && !(path && same_path(*path, slot->model_path) && slot->language == model.language)) slot.reset();
  if (!path) return CloudRoute{model.language};
  if (slot) return LocalRoute{slot->model_path, slot->language};

  Result<WhisperServer> server = start_server(platform, system, whisper_folder, *path, model.language);
  // Which of the four it was is no help to the person; the child, if any,
  // was dropped with the failed start.
  if (!server) return fail(ears_broke);
  slot = std::move(*server);
  return LocalRoute{slot->model_path, slot->language};
}

Result<std::string> whisper_transcribe(std::optional<WhisperServer>& slot, const HeardClip& clip,
                                       std::string_view prompt) {
  if (!slot) return fail(ears_broke);
  HttpRequest request = whisper_request(slot->base + "/inference");
  request.method = "POST";
  request.headers = {{"content-type", std::string("multipart/form-data; boundary=") + whisper_boundary}};
  request.body = whisper_request_body(clip.samples, prompt, slot->language);
  auto response = http_send(request);
  std::optional<std::string> body;
  if (response && (*response)->status() >= 200 && (*response)->status() <= 299)
    body = read_body(**response, most_heard_bytes);
  if (!body || !is_valid_utf8(*body)) {
    slot.reset();
    return fail(ears_broke);
  }
  return std::move(*body);
}

void run_ears(const PlatformPtr& platform, const EarsSystem& system,
              const std::filesystem::path& whisper_folder, Receiver<EarsRequest>& clips,
              Sender<EarsReply>& replies, EarsCancelList& cancelled) {
  std::optional<WhisperServer> server;
  while (std::optional<EarsRequest> request = clips.recv()) {
    if (!request->clip) {
      (void)start_whisper_server(*platform, system, whisper_folder, server);
      continue;
    }
    const HeardClip& clip = *request->clip;
    EarsReply reply{clip.number, std::string()};
    if (!take_cancelled(cancelled, clip.number)) {
      HearingRoute route = start_whisper_server(*platform, system, whisper_folder, server);
      if (!route) {
        reply.text = fail(route.error());
      } else if (const auto* cloud = std::get_if<CloudRoute>(&*route)) {
        reply.text = sarvam_speech_to_text(*platform, clip, cloud->language);
      } else {
        reply.text = whisper_transcribe(server, clip, request->prompt);
      }
    }
    if (!replies.send(std::move(reply))) break;
  }
  // The server child is killed and waited for as it is dropped here.
}

void ears_thread(Receiver<EarsRequest> clips, Sender<EarsReply> replies, std::filesystem::path whisper_folder,
                 PlatformPtr platform, std::shared_ptr<EarsCancelList> cancelled) {
  run_ears(platform, system_ears(), whisper_folder, clips, replies, *cancelled);
}

}  // namespace sorvel
