#include "voice/models.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <system_error>

#include "safe_file.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "text.h"
#include "unicode.h"
#include "voice/pack.h"

namespace sorvel {

namespace {

constexpr char private_sentence[] =
    "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode off.";

// Adding and removing each read, change and write the whole list; one at a
// time, so two changes at once both stay.
std::mutex list_change_lock;

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

std::string line_key(std::string_view line) {
  return "own-" + hearing_model_slug(line.substr(0, line.find('\t')));
}

// The lines of the list file without their line ends.
std::vector<std::string_view> list_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

}  // namespace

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

std::string hearing_model_slug(std::string_view name) {
  return slugify(name);
}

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
  note_contents_of(*file);
  auto text = read_whole_file(*file);
  if (!text || !is_valid_utf8(*text)) return models;

  for (std::string_view line : list_lines(*text)) {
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

Done hearing_model_readiness(const Platform& platform, const HearingModel& model) {
  if (std::holds_alternative<DownloadSource>(model.source)) {
    const std::optional<std::filesystem::path> path = hearing_model_path(platform, model);
    if (path && is_existing_file(*path)) return done();
    return fail("Not downloaded yet.");
  }
  if (const auto* own = std::get_if<OwnSource>(&model.source)) {
    if (is_existing_file(own->path)) return done();
    return fail("The file is not there any more: " + path_to_utf8(own->path));
  }
  if (read_bool_setting(platform, "private") == true) return fail(private_sentence);
  if (api_key_source(ApiKeyKind::Sarvam, platform) == KeySource::None)
    return fail("Add your Sarvam key first.");
  return done();
}

Result<HearingModel> choose_hearing_model(const Platform& platform, const std::string& key) {
  std::vector<HearingModel> models = hearing_model_list(platform);
  const auto found =
      std::find_if(models.begin(), models.end(), [&](const HearingModel& m) { return m.key == key; });
  if (found == models.end()) return fail("I do not know that model.");
  if (Done ready = hearing_model_readiness(platform, *found); !ready) return fail(ready.error());
  if (Done stored = remember_choice(platform, {{"hearing", key}}); !stored) return fail(stored.error());
  return std::move(*found);
}

Result<std::string> add_hearing_model(const Platform& platform, std::string_view name_text,
                                      std::string_view language_code, std::string_view path_text) {
  const std::string_view name = trim(name_text);
  bool has_control = false;
  for_each_code_point(name, [&](char32_t c) { has_control = has_control || is_control(c); });
  const std::size_t length = count_code_points(name);
  if (length < 1 || length > 40 || has_control) return fail("Give it a name of 1 to 40 letters.");
  if (!hearing_language_from_code(language_code)) return fail("Choose its language.");

  const std::string_view cleaned = trim(trim_quotes(trim(path_text)));
  // whisper-server runs in the whisper folder, where a relative path would
  // name another file than the one the person meant.
  const std::filesystem::path path = path_from_utf8(cleaned);
  if (cleaned.empty() || cleaned.find_first_of("\t\n") != std::string_view::npos || !path.is_absolute())
    return fail("Paste the path of the model file.");

  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  if (!file || !file.read(magic, 4)) {
    if (is_existing_file(path)) return fail("I cannot read that file.");
    return fail(fmt::format("There is no file at {}.", cleaned));
  }
  if (std::string_view(magic, 4) != "lmgg")
    return fail(
        "That is not a Whisper model for whisper.cpp. Use a ggml .bin file: other formats, such as "
        ".safetensors, .onnx, .nemo or .gguf, do not work.");

  const std::string key = "own-" + hearing_model_slug(name);
  std::lock_guard g(list_change_lock);
  for (const HearingModel& model : hearing_model_list(platform)) {
    if (model.key == key) return fail("A model with that name is there already.");
  }
  const std::optional<std::filesystem::path> list = hearing_models_file(platform);
  if (!list) return fail("I could not remember that model.");
  std::string text = read_whole_file(*list).value_or(std::string());
  text += fmt::format("{}\t{}\t{}\n", name, language_code, cleaned);
  if (!save_file_safely(*list, text)) return fail("I could not remember that model.");
  return key;
}

Done remove_hearing_model(const Platform& platform, const std::string& key) {
  if (key.size() < 4 || !key.starts_with("own-")) return fail("Only models you added can be removed.");
  std::lock_guard g(list_change_lock);
  const std::optional<std::filesystem::path> list = hearing_models_file(platform);
  if (!list) return fail("Nothing to remove.");
  auto text = read_whole_file(*list);
  if (!text) return fail("Nothing to remove.");
  std::string kept;
  for (std::string_view line : list_lines(*text)) {
    if (line_key(line) == key) continue;
    kept += line;
    kept += '\n';
  }
  if (!save_file_safely(*list, kept)) return fail("I could not change the list.");
  if (read_setting(platform, "hearing") == key) {
    if (Done cleared = remember_choice(platform, {{"hearing", std::nullopt}}); !cleared) return cleared;
  }
  return done();
}

}  // namespace sorvel
