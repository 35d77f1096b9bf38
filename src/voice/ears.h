#pragma once
// What the voice thread and the speech-to-text worker say to each other: a
// clip to hear (or the order to get the hearing engine ready), the text or
// fixed sentence that comes back for each clip, and the numbers of clips whose
// text is no longer wanted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brain/local_model.h"
#include "channel.h"
#include "result.h"
#include "system/helper_child.h"
#include "system/platform.h"
#include "voice/models.h"
#include "voice/split.h"

namespace sorvel {

// A clip to hear with the prompt that steers the hearing, or (without a clip)
// the order to start the hearing engine now.
struct EarsRequest {
  std::optional<HeardClip> clip;
  std::string prompt;
};

// Every clip gets exactly one reply: the heard text, or a fixed sentence for
// the person as the error.
struct EarsReply {
  std::uint64_t number = 0;
  Result<std::string> text;
};

// The clip numbers whose text is no longer wanted; the worker answers those
// with an empty text.
struct EarsCancelList {
  std::mutex lock;
  std::vector<std::uint64_t> numbers;
};

// Under the list's lock: whether the clip was cancelled. Cancelled numbers up
// to and including it are forgotten, since clips are heard in order.
bool take_cancelled(EarsCancelList& list, std::uint64_t number);

// A 16-bit 16000 Hz mono WAV file of the clip, padded with silence to at
// least 1.25 s, which whisper needs to hear anything at all.
std::string write_wav(std::span<const float> samples);

// The multipart form parts, byte for byte as both services read them.
std::string multipart_field(std::string_view boundary, std::string_view name, std::string_view value);
std::string multipart_file(std::string_view boundary, std::string_view wav);
std::string multipart_end(std::string_view boundary);

inline constexpr char whisper_boundary[] = "sorvel-sound-7f3a91c2";
inline constexpr char sarvam_boundary[] = "sorvel-sarvam-41c8e0d7";

// The whole form for whisper-server's /inference: only English models are
// given the prompt.
std::string whisper_request_body(std::span<const float> samples, std::string_view prompt,
                                 HearingLanguage language);
std::string sarvam_request_body(std::span<const float> samples, HearingLanguage language);

// The processors to use: at most 8, and 4 when the system reports none.
unsigned whisper_threads(unsigned reported);

std::vector<std::string> whisper_arguments(const std::filesystem::path& model, std::uint16_t port,
                                           unsigned threads, HearingLanguage language);

// What the ears need of the computer beyond the platform, so tests can give
// their own.
struct EarsSystem {
  ChildStarter start_child = start_helper_child;
  // A port on 127.0.0.1 that was free a moment ago; none when there is none.
  std::function<std::optional<std::uint16_t>()> free_port;
  std::function<unsigned()> processors;
  ListenerOwner listener_owner;
};

EarsSystem system_ears();

// The running whisper-server child and where it answers.
struct WhisperServer {
  HelperChildPtr child;
  std::filesystem::path model_path;
  HearingLanguage language = HearingLanguage::English;
  std::string base;  // "http://127.0.0.1:PORT"
};

struct LocalRoute {
  std::filesystem::path model_path;
  HearingLanguage language = HearingLanguage::English;
};
struct CloudRoute {
  HearingLanguage language = HearingLanguage::Bangla;
};
using HearingRoute = Result<std::variant<LocalRoute, CloudRoute>>;

// Starts, keeps or stops the server to match the person's current choice of
// hearing model.
HearingRoute start_whisper_server(const Platform& platform, const EarsSystem& system,
                                  const std::filesystem::path& whisper_folder,
                                  std::optional<WhisperServer>& slot);

// The text whisper-server heard; a failed exchange drops the server, so the
// next clip starts a fresh one.
[[nodiscard]] Result<std::string> whisper_transcribe(std::optional<WhisperServer>& slot,
                                                     const HeardClip& clip, std::string_view prompt);

// Hears clips until the request channel closes or a reply cannot be sent;
// the server child ends with it.
void run_ears(const PlatformPtr& platform, const EarsSystem& system,
              const std::filesystem::path& whisper_folder, Receiver<EarsRequest>& clips,
              Sender<EarsReply>& replies, EarsCancelList& cancelled);

// The thread body the app run starts.
void ears_thread(Receiver<EarsRequest> clips, Sender<EarsReply> replies, std::filesystem::path whisper_folder,
                 PlatformPtr platform, std::shared_ptr<EarsCancelList> cancelled);

}  // namespace sorvel
