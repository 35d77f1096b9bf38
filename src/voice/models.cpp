#include "voice/models.h"

#include <system_error>

#include "settings.h"
#include "system/files.h"
#include "text.h"
#include "unicode.h"
#include "voice/pack.h"

namespace sorvel {

std::optional<HearingLanguage> hearing_language_from_code(std::string_view code) {
  if (code == "en") return HearingLanguage::English;
  if (code == "bn") return HearingLanguage::Bangla;
  if (code == "auto") return HearingLanguage::Auto;
  return std::nullopt;
}

std::string_view hearing_language_label(HearingLanguage language) {
  switch (language) {
    case HearingLanguage::English:
      return "English";
    case HearingLanguage::Bangla:
      return "Bangla";
    case HearingLanguage::Auto:
      break;
  }
  return "Many languages";
}

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return false;
  return !std::filesystem::is_directory(status);
}

std::string hearing_model_slug(std::string_view name) { return slugify(name); }

std::vector<HearingModel> built_in_hearing_models() {
  return {
      HearingModel{"english", "English, fast",
                   "Whisper base.en. Quick on any PC: about 0.3 s a sentence. English only.", 147964211,
                   HearingLanguage::English, DownloadSource{"ggml-base.en.bin"}},
      HearingModel{
          "bangla", "Bangla",
          "Whisper Medium, trained on Bangla. Far fewer mistakes than plain Whisper. About 1 to 3 s a "
          "sentence. Apache 2.0.",
          823414983, HearingLanguage::Bangla, DownloadSource{"bangla-whisper-medium-q8_0.bin"}},
      HearingModel{
          "turbo", "Many languages",
          "Whisper Turbo, 99 languages, finds the language itself. Slower, and weaker in Bangla than "
          "the Bangla model.",
          574041195, HearingLanguage::Auto, DownloadSource{"ggml-large-v3-turbo-q5_0.bin"}},
      HearingModel{
          "sarvam", "Cloud: Sarvam",
          "The fewest mistakes in Bangla, and fast. No download. Your voice goes to Sarvam in India. "
          "Needs a Sarvam key. Never in private mode.",
          0, HearingLanguage::Bangla, CloudSource{}},
  };
}

std::optional<std::filesystem::path> hearing_models_file(const Platform& platform) {
  std::optional<std::filesystem::path> folder = platform.roaming_data_dir();
  if (!folder) return std::nullopt;
  return *folder / path_from_utf8("hearing-models.txt");
}

std::optional<HearingModel> parse_hearing_model_line(std::string_view line) {
  std::size_t first_tab = line.find('\t');
  if (first_tab == std::string_view::npos) return std::nullopt;
  std::size_t second_tab = line.find('\t', first_tab + 1);
  if (second_tab == std::string_view::npos) return std::nullopt;
  std::string_view name = line.substr(0, first_tab);
  std::string_view code = line.substr(first_tab + 1, second_tab - first_tab - 1);
  std::string_view path_text = line.substr(second_tab + 1);
  path_text = path_text.substr(0, path_text.find('\t'));

  std::optional<HearingLanguage> language = hearing_language_from_code(code);
  if (!language) return std::nullopt;

  std::filesystem::path path = path_from_utf8(path_text);
  std::error_code error;
  std::uintmax_t length = std::filesystem::file_size(path, error);
  HearingModel model;
  model.key = "own-" + hearing_model_slug(name);
  model.title = std::string(name);
  model.about = "Added by you. " + std::string(hearing_language_label(*language)) + ".";
  model.size = error ? 0 : static_cast<std::uint64_t>(length);
  model.language = *language;
  model.source = OwnSource{std::move(path)};
  return model;
}

std::vector<HearingModel> hearing_model_list(const Platform& platform) {
  std::vector<HearingModel> models = built_in_hearing_models();
  std::optional<std::filesystem::path> file = hearing_models_file(platform);
  if (!file) return models;
  auto text = read_whole_file(*file);
  if (!text || !is_valid_utf8(*text)) return models;

  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<HearingModel> model = parse_hearing_model_line(line))
      models.push_back(std::move(*model));
  }
  return models;
}

HearingModel current_hearing_model(const Platform& platform) {
  std::vector<HearingModel> models = hearing_model_list(platform);
  if (std::optional<std::string> key = read_setting(platform, "hearing")) {
    for (HearingModel& model : models) {
      if (model.key == *key) return std::move(model);
    }
  }
  // The english row always comes first.
  return std::move(models.front());
}

std::string chosen_hearing_model(const Platform& platform) {
  return current_hearing_model(platform).key;
}

std::optional<std::filesystem::path> hearing_model_path(const Platform& platform, const HearingModel& model) {
  if (const auto* download = std::get_if<DownloadSource>(&model.source)) {
    std::optional<std::filesystem::path> folder = whisper_folder(platform);
    if (!folder) return std::nullopt;
    return *folder / path_from_utf8(download->file_name);
  }
  if (const auto* own = std::get_if<OwnSource>(&model.source)) return own->path;
  return std::nullopt;
}

}  // namespace sorvel
