#include "voice/downloads.h"

#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "system/detached.h"
#include "system/digest.h"
#include "system/files.h"
#include "system/http.h"
#include "voice/models.h"

namespace sorvel {

namespace {

constexpr std::size_t buffer_size = 65536;

constexpr char could_not_start[] = "The download could not start. Is the internet on?";
constexpr char stopped[] = "Download stopped.";
constexpr char broken[] = "The download was broken. Try again.";

// The model hub and the release host, and the accounts that own the models.
constexpr char hub[] = "https://huggingface.co";
constexpr char releases[] = "https://github.com";
constexpr char model_collection[] = "ggerganov";
constexpr char bangla_author[] = "SayedShaun";

std::string hub_address(std::string_view account, std::string_view repository, std::string_view file) {
  return std::string(hub) + "/" + std::string(account) + "/" + std::string(repository) + "/resolve/main/" +
         std::string(file);
}

// Plain http would let anyone on the way swap the file, so it is kept for
// the loopback address that tests serve from.
bool may_fetch_from(std::string_view address) {
  if (address.starts_with("https://")) return true;
  const std::optional<UrlParts> url = split_url(address);
  return url && !url->secure && url->host == "127.0.0.1" &&
         (address.starts_with("http://127.0.0.1/") || address.starts_with("http://127.0.0.1:"));
}

// The temporary file removes itself unless the download reached the rename.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (keep_) return;
    out.close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  void keep() { keep_ = true; }
  const std::filesystem::path& path() const { return path_; }

  std::ofstream out;

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace

const DownloadCatalogue& built_in_catalogue() {
  static const DownloadCatalogue catalogue = [] {
    DownloadCatalogue c;
    c.models["english"] = {hub_address(model_collection, "whisper.cpp", "ggml-base.en.bin"), 147964211,
                           "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"};
    c.models["bangla"] = {hub_address(bangla_author, "bengali-whisper-medium-ggml", "ggml-model-q8_0.bin"),
                          823414983, "a6827a244c5041a5c97a9d04e5b0a8076f0aad38faef5dbec8943d833dfe04eb"};
    c.models["turbo"] = {hub_address(model_collection, "whisper.cpp", "ggml-large-v3-turbo-q5_0.bin"),
                         574041195, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"};
    const auto release = [](std::string_view path) { return std::string(releases) + std::string(path); };
    c.archives = {
        {{release("/ggml-org/whisper.cpp/releases/download/b5907/whisper-bin-x64.zip"), 9168428,
          "ecca07b277d943e9b9f4712856a144b857271a6b333104e511e1988e80db582b"},
         {"ggml.dll", "ggml-base.dll", "ggml-cpu-alderlake.dll", "ggml-cpu-cannonlake.dll",
          "ggml-cpu-cascadelake.dll", "ggml-cpu-haswell.dll", "ggml-cpu-icelake.dll",
          "ggml-cpu-sandybridge.dll", "ggml-cpu-skylakex.dll", "ggml-cpu-sse42.dll", "ggml-cpu-x64.dll",
          "whisper.dll", "whisper-server.exe"},
         "Release",
         VoiceFolderKind::Whisper},
        // 2.0.3 is the newest release of the speech library there is.
        {{release("/k2-fsa/sherpa-onnx/releases/download/v2.0.3/"
                  "sherpa-onnx-v2.0.3-win-x64-shared-MD-Release.tar.bz2"),
          27162680, "dd1eea0b1f88733aefebd8397412b7f17d00fa1d44140f4c69d11f060c0156d5"},
         {"onnxruntime.dll", "onnxruntime_providers_shared.dll", "sherpa-onnx-c-api.dll"},
         "sherpa-onnx-v2.0.3-win-x64-shared-MD-Release/lib",
         VoiceFolderKind::Voice},
        {{release("/k2-fsa/sherpa-onnx/releases/download/tts-models/kokoro-multi-lang-v1_0.tar.bz2"),
          349886476, "60703707bc05ccd48d60e1eb723f38b07d6e474795a0b6a588d7220400e0f7a4"},
         {"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt", "LICENSE"},
         "kokoro-multi-lang-v1_0",
         VoiceFolderKind::Voice},
        {{release("/k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/"
                  "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx"),
          28281165, "53cab20ba8f2eb2f6e2d89ecc18e88ef3222169b61b4419cbc13666744a4574b"},
         {"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx"},
         std::nullopt,
         VoiceFolderKind::Voice},
    };
    return c;
  }();
  return catalogue;
}

Result<StopFlag> DownloadProgress::begin(const std::string& name, std::uint64_t total,
                                         const std::vector<Blocker>& blockers) {
  std::lock_guard g(lock_);
  const auto running = [&](std::string_view which) {
    const auto found = entries_.find(which);
    return found != entries_.end() && !found->second.shown.problem;
  };
  for (const Blocker& blocker : blockers) {
    if (running(blocker.name)) return fail(blocker.sentence);
  }
  if (running(name)) return fail("It is downloading already.");
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  entries_[name] = Entry{DownloadSnapshot{std::nullopt, 0, total}, stop};
  return stop;
}

void DownloadProgress::end(const std::string& name, const Done& outcome) {
  std::lock_guard g(lock_);
  const auto found = entries_.find(name);
  if (found == entries_.end()) return;
  if (outcome) {
    entries_.erase(found);
  } else {
    found->second.shown.problem = outcome.error();
  }
}

void DownloadProgress::stop_download(const std::string& name) {
  std::lock_guard g(lock_);
  const auto found = entries_.find(name);
  if (found != entries_.end()) found->second.stop->store(true);
}

std::optional<DownloadSnapshot> DownloadProgress::download_progress(const std::string& name) const {
  std::lock_guard g(lock_);
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second.shown;
}

bool DownloadProgress::is_downloading(const std::string& name) const {
  std::lock_guard g(lock_);
  const auto found = entries_.find(name);
  return found != entries_.end() && !found->second.shown.problem;
}

void DownloadProgress::note_download_progress(const std::string& name, std::uint64_t bytes) {
  std::lock_guard g(lock_);
  const auto found = entries_.find(name);
  if (found != entries_.end()) found->second.shown.done = bytes;
}

const DownloadTable& download_table() {
  static const DownloadTable table = std::make_shared<DownloadProgress>();
  return table;
}

Done download_model(const std::string& address, const std::filesystem::path& target,
                    std::uint64_t expected_size, const std::string& expected_digest,
                    const std::atomic<bool>& stop, const std::function<void(std::uint64_t)>& progress,
                    const DownloadLimits& limits) {
  // Without a digest a swapped file could not be told from the right one.
  if (address.empty() || expected_digest.empty())
    return fail("I cannot check that file, so I do not fetch it.");
  if (!may_fetch_from(address)) return fail(could_not_start);

  HttpRequest request;
  request.method = "GET";
  request.url = address;
  request.proxy = ProxyRule::FromEnvironment;
  request.connect = limits.connect;
  request.overall = no_overall_limit;
  request.idle = limits.idle;
  request.follow_redirects = true;
  auto response = http_send(request);
  if (!response || (*response)->status() < 200 || (*response)->status() > 299) return fail(could_not_start);

  std::error_code error;
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error || (!folder.empty() && !std::filesystem::is_directory(folder, error)))
    return fail("I cannot write the model's folder.");

  std::filesystem::path part_path = target;
  part_path.replace_extension(".part");
  PartFile part(part_path);
  part.out.open(part_path, std::ios::binary | std::ios::trunc);
  if (!part.out) return fail("I cannot write the model's file.");

  Sha256Stream digest;
  std::uint64_t count = 0;
  std::vector<char> buffer(buffer_size);
  for (;;) {
    if (stop.load()) return fail(stopped);
    auto got = (*response)->read(buffer);
    if (!got) return fail(stop.load() ? stopped : "The download broke off. Try again.");
    if (*got == 0) break;
    count += *got;
    if (expected_size != 0 && count > expected_size) return fail(broken);
    const std::string_view bytes(buffer.data(), *got);
    digest.add(bytes);
    if (!part.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
      return fail("The disk is full, or I cannot write there.");
    if (progress) progress(count);
  }
  Result<std::string> hex = finish_hex(digest);
  if ((expected_size != 0 && count != expected_size) || !hex || *hex != expected_digest) return fail(broken);
  part.out.close();
  if (!part.out) return fail("The disk is full, or I cannot write there.");

  // A failed rename keeps the checked file, so nothing is fetched for
  // nothing; the next download of it empties it again.
  part.keep();
  if (!rename_over(part_path, target)) return fail("I could not put the model in its place.");
  return done();
}

Done start_hearing_model_download(const PlatformPtr& platform, const DownloadCatalogue& catalogue,
                                  const DownloadTable& table, const std::string& key,
                                  const DownloadLimits& limits) {
  const std::vector<HearingModel> models = hearing_model_list(*platform);
  const auto model =
      std::find_if(models.begin(), models.end(), [&](const HearingModel& m) { return m.key == key; });
  if (model == models.end()) return fail("I do not know that model.");
  const auto file = catalogue.models.find(key);
  if (!std::holds_alternative<DownloadSource>(model->source) || file == catalogue.models.end())
    return fail("Only Sorvel's own models can be downloaded here.");
  const std::optional<std::filesystem::path> path = hearing_model_path(*platform, *model);
  if (!path) return fail("There is no folder for models here.");
  if (is_existing_file(*path)) return fail("It is downloaded already.");

  std::vector<DownloadProgress::Blocker> blockers;
  // The voice files may fetch the English model themselves.
  if (key == "english") blockers.push_back({"voice-files", "It is coming with the voice files already."});
  SORVEL_TRY(stop, table->begin(key, file->second.size, blockers));

  start_detached([table, key, download = file->second, target = *path, stop, limits] {
    const Done outcome = download_model(
        download.address, target, download.size, download.digest, *stop,
        [&](std::uint64_t bytes) { table->note_download_progress(key, bytes); }, limits);
    table->end(key, outcome);
  });
  return done();
}

}  // namespace sorvel
