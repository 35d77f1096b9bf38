#include "voice/pack.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <thread>

#include "system/detached.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "voice/models.h"

namespace sorvel {

namespace {

// Programs carry the Windows suffix: the voice files are Windows builds.
constexpr std::string_view program_suffix = ".exe";

std::optional<std::filesystem::path> local_folder(const Platform& platform, std::string_view name) {
  std::optional<std::filesystem::path> local = platform.local_data_dir();
  if (!local) return std::nullopt;
  return *local / path_from_utf8(name);
}

constexpr char no_folder[] = "I cannot write the folder for the voice files.";

std::optional<std::filesystem::path> destination_of(const Platform& platform, const VoiceArchive& archive) {
  return archive.destination == VoiceFolderKind::Whisper ? whisper_folder(platform) : voice_folder(platform);
}

void remove_work_folder(const std::filesystem::path& work) {
  // What it held is fetched again on the next start, so a failed delete
  // costs only disk space.
  (void)remove_folder_without_links(work);
}

// One archive fetched, unpacked and moved into its folder, or one plain file
// fetched into place.
Done fetch_archive(const Platform& platform, const VoiceArchive& archive, const std::atomic<bool>& stop,
                   const std::function<void(std::uint64_t)>& progress, const DownloadLimits& limits) {
  const std::optional<std::filesystem::path> destination = destination_of(platform, archive);
  if (!destination) return fail(no_folder);
  std::error_code error;
  std::filesystem::create_directories(*destination, error);
  if (error || !std::filesystem::is_directory(*destination, error)) return fail(no_folder);
  const DownloadFile& file = archive.file;
  if (!archive.inner_folder) {
    return download_model(file.address, *destination / path_from_utf8(archive.files.front()), file.size,
                          file.digest, stop, progress, limits);
  }

  const std::filesystem::path work = *destination / path_from_utf8("unpacking");
  remove_work_folder(work);
  std::filesystem::create_directories(work, error);
  if (error) return fail(no_folder);
  const std::filesystem::path archive_file = work / path_from_utf8("archive");
  Done outcome = download_model(file.address, archive_file, file.size, file.digest, stop, progress, limits);
  if (outcome) {
    std::vector<std::string> members;
    for (const std::string& name : archive.files) members.push_back(*archive.inner_folder + "/" + name);
    outcome = platform.unpack_archive(archive_file, members, work);
    if (outcome && stop.load()) outcome = fail("Download stopped.");
    for (std::size_t i = 0; outcome && i < members.size(); ++i) {
      if (!rename_over(work / path_from_utf8(members[i]), *destination / path_from_utf8(archive.files[i])))
        outcome = fail("I could not put the voice files in their place. Is the disk full?");
    }
  }
  remove_work_folder(work);
  return outcome;
}

}  // namespace

std::optional<std::filesystem::path> whisper_folder(const Platform& platform) {
  return local_folder(platform, "whisper");
}

std::optional<std::filesystem::path> voice_folder(const Platform& platform) {
  return local_folder(platform, "voice");
}

Done voice_readiness(const Platform& platform) {
  std::optional<std::filesystem::path> whisper = whisper_folder(platform);
  std::optional<std::filesystem::path> voice = voice_folder(platform);
  if (!whisper || !voice) return fail("Voice is not built on this system yet.");

  std::vector<std::filesystem::path> needed{
      *whisper / path_from_utf8(std::string("whisper-server") + std::string(program_suffix)),
      *voice / path_from_utf8("sherpa-onnx-c-api.dll"),
      *voice / path_from_utf8("model.onnx"),
      *voice / path_from_utf8("voices.bin"),
      *voice / path_from_utf8("tokens.txt"),
      *voice / path_from_utf8("lexicon-us-en.txt"),
  };
  // The cloud model has no file, so it adds nothing to test.
  if (std::optional<std::filesystem::path> model =
          hearing_model_path(platform, current_hearing_model(platform))) {
    needed.push_back(std::move(*model));
  }
  for (const std::filesystem::path& path : needed) {
    note_presence(path);
    if (!is_existing_file(path))
      return fail(fmt::format("Voice is not installed: {} is missing.", path_to_utf8(path)));
  }
  // Every file is there, yet the speech library would not load without a
  // runtime the PC lacks: the person hears why, not only that it failed.
  return platform.speech_library_runtime(*voice);
}

bool voice_archive_missing(const Platform& platform, const VoiceArchive& archive) {
  const std::optional<std::filesystem::path> destination = destination_of(platform, archive);
  if (!destination) return false;
  for (const std::string& name : archive.files) {
    if (!is_existing_file(*destination / path_from_utf8(name))) return true;
  }
  return false;
}

std::optional<HearingModel> english_model_to_fetch(const Platform& platform) {
  HearingModel model = current_hearing_model(platform);
  if (model.key != "english") return std::nullopt;
  const std::optional<std::filesystem::path> path = hearing_model_path(platform, model);
  if (!path || is_existing_file(*path)) return std::nullopt;
  return model;
}

std::uint64_t voice_download_size(const Platform& platform, const DownloadCatalogue& catalogue) {
  std::uint64_t size = 0;
  for (const VoiceArchive& archive : catalogue.archives) {
    if (voice_archive_missing(platform, archive)) size += archive.file.size;
  }
  if (english_model_to_fetch(platform)) {
    const auto english = catalogue.models.find("english");
    if (english != catalogue.models.end()) size += english->second.size;
  }
  return size;
}

Done start_voice_download(const PlatformPtr& platform, const DownloadCatalogue& catalogue,
                          const DownloadTable& table, const DownloadLimits& limits) {
  const std::uint64_t size = voice_download_size(*platform, catalogue);
  if (size == 0) return fail("The voice files are here already.");
  SORVEL_TRY(stop, table->begin(voice_files_download, size,
                                {{"english", "The English model is downloading. Wait for it, or stop it."}}));
  start_detached([platform, catalogue, table, stop, limits] {
    const Done outcome = voice_pack_download(*platform, catalogue, *table, *stop, limits);
    table->end(voice_files_download, outcome);
  });
  return done();
}

Done voice_pack_download(const Platform& platform, const DownloadCatalogue& catalogue,
                         DownloadProgress& table, const std::atomic<bool>& stop,
                         const DownloadLimits& limits) {
  std::vector<const VoiceArchive*> missing;
  for (const VoiceArchive& archive : catalogue.archives) {
    if (voice_archive_missing(platform, archive)) missing.push_back(&archive);
  }
  std::uint64_t finished = 0;
  const auto progress = [&](std::uint64_t bytes) {
    table.note_download_progress(voice_files_download, finished + bytes);
  };
  for (const VoiceArchive* archive : missing) {
    if (Done fetched = fetch_archive(platform, *archive, stop, progress, limits); !fetched) return fetched;
    finished += archive->file.size;
  }
  const std::optional<HearingModel> english = english_model_to_fetch(platform);
  const auto file = catalogue.models.find("english");
  if (!english || file == catalogue.models.end()) return done();
  const std::optional<std::filesystem::path> path = hearing_model_path(platform, *english);
  return download_model(file->second.address, *path, file->second.size, file->second.digest, stop, progress,
                        limits);
}

}  // namespace sorvel
