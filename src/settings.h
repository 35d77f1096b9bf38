#pragma once
// The person's lasting choices, kept in settings.toml in the data folder. Every
// read loads the file anew, and the environment variable SORVEL_<KEY> overrides
// any key; every change goes through remember_choice, which rewrites the whole
// file under one process-wide lock.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// Keys to values, ordered by the keys' bytes. Values are always text; what a
// value means, and its default, belongs to whoever reads it.
using SettingValues = std::map<std::string, std::string>;

inline constexpr const char* settings_broken_warning = "My settings file is broken, so I use the defaults.";
inline constexpr const char* settings_unreadable_warning =
    "I cannot read my settings file, so I use the defaults.";
inline constexpr const char* remember_failed_sentence = "I could not remember that choice.";

struct Settings {
  SettingValues values;
  // One of the two warnings above; none when the file was read or is missing.
  std::optional<std::string> warning;
};

// One change for remember_choice: a value sets the key, no value removes it.
struct SettingChange {
  std::string key;
  std::optional<std::string> value;
};

// The data folder joined with "settings.toml"; none without a data folder.
std::optional<std::filesystem::path> settings_path(const Platform& platform);

// Reads and parses the file, taking over brain.txt, voice.txt and place.txt
// when settings.toml does not exist yet. Never fails: a broken or unreadable
// file gives no values and a warning.
Settings load_settings(const Platform& platform);

// While one lives, this thread's loads of the settings through `platform`
// give what one reading of the file gave at its start, so a reader that
// asks for many settings at one moment (the window page's state poll) reads
// the file once. A remember_choice on this thread ends it early.
class SettingsReadOnce {
 public:
  explicit SettingsReadOnce(const Platform& platform);
  // The same with the settings as they were read already.
  SettingsReadOnce(const Platform& platform, Settings read);
  ~SettingsReadOnce();
  SettingsReadOnce(const SettingsReadOnce&) = delete;
  SettingsReadOnce& operator=(const SettingsReadOnce&) = delete;

 private:
  friend Settings load_settings(const Platform& platform);
  friend Done remember_choice(const Platform&, const std::vector<SettingChange>&,
                              std::optional<std::filesystem::path>*);
  const Platform* platform_;
  Settings settings_;
  bool ended_ = false;
  SettingsReadOnce* outer_;
};

// The environment variable that overrides a setting: SORVEL_ and the key in
// capitals.
std::string setting_variable(std::string_view key);

// One setting, the environment first. An empty value, from either place, is
// unset; an empty variable also hides the file's value.
std::optional<std::string> read_setting(const Platform& platform, const std::string& key);

// "1", "on", "yes", "true" give true and "0", "no", "off", "false" give false,
// in any letter case but without trimming; anything else is unset.
std::optional<bool> read_bool_setting(const Platform& platform, const std::string& key);

// Applies the changes in order and rewrites the file. The one failure is
// "I could not remember that choice." A broken file is first moved aside;
// `kept_aside`, when given, learns the name it was kept under.
[[nodiscard]] Done remember_choice(const Platform& platform, const std::vector<SettingChange>& changes,
                                   std::optional<std::filesystem::path>* kept_aside = nullptr);

// The whole file text for these values: the header line, the known keys in
// their fixed order, then every other key in byte order.
std::string write_settings(const SettingValues& values);

struct VoiceSettings {
  std::string talk_key = "ctrl+space";  // lower case, always a valid talk key
  bool wake_word = false;
  bool speak = true;
  bool boy_voice = false;
};

VoiceSettings read_voice_settings(const Platform& platform);

}  // namespace sorvel
