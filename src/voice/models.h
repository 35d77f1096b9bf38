#pragma once
// Hearing models: the ways of turning speech into text. Four are built in; the
// person may add whisper.cpp model files of their own, listed one a line in
// hearing-models.txt. Nothing is cached: every call reads the settings and the
// list file anew, so the window page and the workers never disagree for long.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

enum class HearingLanguage : std::uint8_t { English, Bangla, Auto };

// "en", "bn" or "auto": the form in hearing-models.txt and in add requests.
std::optional<HearingLanguage> hearing_language_from_code(std::string_view code);
std::string_view hearing_language_label(HearingLanguage language);

// A model file that Sorvel fetches into the whisper folder.
struct DownloadSource {
  std::string file_name;
  bool operator==(const DownloadSource&) const = default;
};

// A model file the person added; it stays where it is.
struct OwnSource {
  std::filesystem::path path;
  bool operator==(const OwnSource&) const = default;
};

// The Sarvam speech-to-text service: nothing on the disk.
struct CloudSource {
  bool operator==(const CloudSource&) const = default;
};

using HearingSource = std::variant<DownloadSource, OwnSource, CloudSource>;

struct HearingModel {
  std::string key;
  std::string title;
  std::string about;
  std::uint64_t size = 0;
  HearingLanguage language = HearingLanguage::English;
  HearingSource source;
  bool operator==(const HearingModel&) const = default;
};

// A path whose metadata can be read and that is not a folder.
bool is_existing_file(const std::filesystem::path& path);

// Letters and digits stay (ASCII capitals made small), every other character
// becomes one "-"; nothing is merged or trimmed, so different names stay apart.
std::string hearing_model_slug(std::string_view name);

// english, bangla, turbo, sarvam: always the first four entries of the list.
std::vector<HearingModel> built_in_hearing_models();

// hearing-models.txt in the roaming data folder; none without that folder.
std::optional<std::filesystem::path> hearing_models_file(const Platform& platform);

// One line of hearing-models.txt: name TAB language code TAB path. None for a
// line that does not parse.
std::optional<HearingModel> parse_hearing_model_line(std::string_view line);

// The built-in rows, then each readable line of hearing-models.txt in order.
std::vector<HearingModel> hearing_model_list(const Platform& platform);

// The setting `hearing` when the list has that key, else "english".
std::string chosen_hearing_model(const Platform& platform);
HearingModel current_hearing_model(const Platform& platform);

// Where the model's file lies; none for the cloud model, and for a download
// when there is no local data folder.
std::optional<std::filesystem::path> hearing_model_path(const Platform& platform, const HearingModel& model);

// Done when the model can be used now, else the sentence that says why not.
[[nodiscard]] Done hearing_model_readiness(const Platform& platform, const HearingModel& model);

// Makes a ready model the current one.
[[nodiscard]] Result<HearingModel> choose_hearing_model(const Platform& platform, const std::string& key);

// Adds a whisper.cpp model file that lies on the disk; gives its key. Adding
// does not choose it.
[[nodiscard]] Result<std::string> add_hearing_model(const Platform& platform, std::string_view name,
                                                    std::string_view language_code,
                                                    std::string_view path_text);

// Removes an added model, and the choice of it.
[[nodiscard]] Done remove_hearing_model(const Platform& platform, const std::string& key);

}  // namespace sorvel
