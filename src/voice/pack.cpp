#include "voice/pack.h"

#include <fmt/format.h>

#include <string_view>

#include "system/files.h"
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
    if (!is_existing_file(path))
      return fail(fmt::format("Voice is not installed: {} is missing.", path_to_utf8(path)));
  }
  return done();
}

}  // namespace sorvel
