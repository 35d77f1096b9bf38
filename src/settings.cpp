#include "settings.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "safe_file.h"
#include "store_file.h"
#include "system/env.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "system/keys.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view header_line =
    "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n";

// The keys Sorvel itself uses, in the order they are written.
constexpr std::array<std::string_view, 17> known_keys = {
    "brain",   "models_folder", "wake_word", "speak",          "voice",        "talk_key",
    "hearing", "only_my_voice", "place",     "theme",          "private",      "way",
    "shared",  "setup",         "add_on",    "picture_claude", "picture_local"};

// Serialises every write of settings.toml in this process. Readers never take
// it: a save renames a complete file over the old one, so a reader sees one
// whole file or the other.
std::mutex settings_lock;

enum class FileState {
  Fine,        // read and parsed, or missing
  Broken,      // read, but not in the settings form
  NotText,     // read, but not UTF-8
  Unreadable,  // could not be read at this moment; the file itself may be fine
};

struct Loaded {
  SettingValues values;
  FileState state = FileState::Fine;
};

bool is_known_key(std::string_view key) {
  for (auto known : known_keys)
    if (known == key) return true;
  return false;
}

bool is_word_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The lines of a text cut at LF, each without the CR before its LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> parse_double_quoted(std::string_view inner) {
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == inner.size()) return std::nullopt;
    switch (inner[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool is_int64_text(std::string_view v) {
  std::string_view digits = v;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits)
    if (!is_ascii_digit(c)) return false;
  // from_chars takes a minus sign but not a plus sign.
  std::string_view number = v.front() == '+' ? v.substr(1) : v;
  std::int64_t parsed = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  return error == std::errc{} && end == number.data() + number.size();
}

// The value as text, or none when it has no form a settings file allows.
std::optional<std::string> parse_value(std::string_view v) {
  if (v == "true" || v == "false") return std::string(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
    return parse_double_quoted(v.substr(1, v.size() - 2));
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    std::string_view inner = v.substr(1, v.size() - 2);
    if (inner.find('\'') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
  }
  if (is_int64_text(v)) return std::string(v);
  return std::nullopt;
}

// Every value of a valid file, or none when any line is wrong: a broken file
// counts as a whole, so half a file never mixes with the defaults.
std::optional<SettingValues> parse_settings_text(std::string_view text) {
  SettingValues values;
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = trim(line.substr(0, equals));
    if (!is_known_key(key) && !is_word_key(key)) return std::nullopt;
    auto value = parse_value(trim(line.substr(equals + 1)));
    if (!value) return std::nullopt;
    values[std::string(key)] = std::move(*value);
  }
  return values;
}

void append_written_value(std::string& out, std::string_view value) {
  if (value == "true" || value == "false") {
    out += value;
    return;
  }
  out += '"';
  std::size_t pos = 0;
  while (pos < value.size()) {
    // Invalid bytes become U+FFFD here, so the written file is always UTF-8.
    char32_t c = next_code_point(value, pos);
    switch (c) {
      case U'\t':
        out += "\\t";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    append_utf8(out, c);
  }
  out += '"';
}

void append_line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += " = ";
  append_written_value(out, value);
  out += '\n';
}

// The file's text, when it can be read and is UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

void take_voice_lines(std::string_view text, SettingValues& found) {
  for (std::string_view line : split_lines(text)) {
    auto words = split_white_space(line);
    if (words.size() == 1 && (words[0] == "girl" || words[0] == "boy")) {
      found["voice"] = std::string(words[0]);
    } else if (words.size() == 2) {
      std::string on_off = words[1] == "on" ? "true" : "false";
      if (words[0] == "wake") found["wake_word"] = on_off;
      if (words[0] == "speak") found["speak"] = on_off;
      if (words[0] == "key") found["talk_key"] = std::string(words[1]);
    }
  }
}

// What the one-value files of earlier versions hold, in settings form.
SettingValues read_older_files(const std::filesystem::path& folder) {
  SettingValues found;
  auto take_trimmed = [&](const char* file, const char* key) {
    if (auto text = read_text(folder / path_from_utf8(file))) {
      std::string_view value = trim(*text);
      if (!value.empty()) found[key] = std::string(value);
    }
  };
  take_trimmed("brain.txt", "brain");
  if (auto text = read_text(folder / path_from_utf8("voice.txt"))) take_voice_lines(*text, found);
  take_trimmed("place.txt", "place");
  return found;
}

Loaded load_from(const std::filesystem::path& path, bool lock_held);

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

Loaded take_over_older_files(const std::filesystem::path& path, bool lock_held) {
  SettingValues found = read_older_files(path.parent_path());
  if (found.empty()) return {};
  if (!lock_held) {
    // Look again under the lock: a writer may have made settings.toml while
    // this reader waited, and its file must not be overwritten by the old values.
    std::lock_guard guard(settings_lock);
    return load_from(path, true);
  }
  // A failed save only means the takeover runs again on the next read.
  (void)save_file_safely(path, write_settings(found));
  return {std::move(found), FileState::Fine};
}

Loaded load_from(const std::filesystem::path& path, bool lock_held) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    if (bytes.error().kind == FileError::Kind::NotFound) return take_over_older_files(path, lock_held);
    return {{}, FileState::Unreadable};
  }
  std::string_view text = *bytes;
  // Notepad began files with a byte-order mark for years; it is no setting.
  if (text.starts_with(utf8_byte_order_mark)) text.remove_prefix(utf8_byte_order_mark.size());
  if (!is_valid_utf8(text)) return {{}, FileState::NotText};
  auto values = parse_settings_text(text);
  if (!values) return {{}, FileState::Broken};
  return {std::move(*values), FileState::Fine};
}

}  // namespace

std::optional<std::filesystem::path> settings_path(const Platform& platform) {
  auto folder = platform.roaming_data_dir();
  if (!folder) return std::nullopt;
  return *folder / path_from_utf8("settings.toml");
}

namespace {
thread_local SettingsReadOnce* read_once = nullptr;
}  // namespace

SettingsReadOnce::SettingsReadOnce(const Platform& platform)
    : SettingsReadOnce(platform, load_settings(platform)) {}

SettingsReadOnce::SettingsReadOnce(const Platform& platform, Settings read)
    : platform_(&platform), settings_(std::move(read)), outer_(read_once) {
  read_once = this;
}

SettingsReadOnce::~SettingsReadOnce() {
  read_once = outer_;
}

Settings load_settings(const Platform& platform) {
  for (const SettingsReadOnce* once = read_once; once; once = once->outer_)
    if (!once->ended_ && once->platform_ == &platform) return once->settings_;
  auto path = settings_path(platform);
  if (!path) return {};
  // The older files it may take over sit beside it, in the same watch.
  note_contents_of(*path);
  Loaded loaded = load_from(*path, false);
  switch (loaded.state) {
    case FileState::Fine:
      return {std::move(loaded.values), std::nullopt};
    case FileState::Broken:
      return {{}, settings_broken_warning};
    case FileState::NotText:
    case FileState::Unreadable:
      return {{}, settings_unreadable_warning};
  }
  return {};
}

std::string setting_variable(std::string_view key) {
  std::string name = "SORVEL_";
  for (char c : key) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::optional<std::string> read_setting(const Platform& platform, const std::string& key) {
  if (auto from_environment = env_var(setting_variable(key))) {
    if (from_environment->empty()) return std::nullopt;
    return from_environment;
  }
  Settings settings = load_settings(platform);
  auto found = settings.values.find(key);
  if (found == settings.values.end() || found->second.empty()) return std::nullopt;
  return std::move(found->second);
}

std::optional<bool> read_bool_setting(const Platform& platform, const std::string& key) {
  auto value = read_setting(platform, key);
  if (!value) return std::nullopt;
  std::string lowered = to_lower(*value);
  if (lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true") return true;
  if (lowered == "0" || lowered == "no" || lowered == "off" || lowered == "false") return false;
  return std::nullopt;
}

Done remember_choice(const Platform& platform, const std::vector<SettingChange>& changes,
                     std::optional<std::filesystem::path>* kept_aside) {
  for (SettingsReadOnce* once = read_once; once; once = once->outer_) once->ended_ = true;
  auto path = settings_path(platform);
  if (!path) return fail(remember_failed_sentence);
  std::lock_guard guard(settings_lock);
  // The lock is held already, so a takeover inside this load writes without
  // taking it again.
  Loaded loaded = load_from(*path, true);
  switch (loaded.state) {
    case FileState::Fine:
      break;
    case FileState::Unreadable:
      // The file may be fine and only held by another program for a moment;
      // writing now would replace the person's settings with this one change.
      return fail(remember_failed_sentence);
    case FileState::Broken:
    case FileState::NotText: {
      // The broken text is kept for the person to look at. Without that copy
      // the new file would wipe it, so a failed move stops the change.
      // The first free name of "settings.broken.toml", "settings.broken
      // 2.toml", ..., so an earlier copy the person has not looked at yet is
      // kept too.
      Result<std::filesystem::path> kept = set_aside_file(*path);
      if (!kept) return fail(remember_failed_sentence);
      if (kept_aside) *kept_aside = std::move(*kept);
      break;
    }
  }
  for (const auto& change : changes) {
    if (change.value)
      loaded.values[change.key] = *change.value;
    else
      loaded.values.erase(change.key);
  }
  if (!save_file_safely(*path, write_settings(loaded.values))) return fail(remember_failed_sentence);
  return done();
}

std::string write_settings(const SettingValues& values) {
  std::string out(header_line);
  for (auto key : known_keys) {
    auto found = values.find(std::string(key));
    if (found != values.end()) append_line(out, key, found->second);
  }
  for (const auto& [key, value] : values) {
    // A key that is not a plain word would make the file unreadable next time.
    if (is_known_key(key) || !is_word_key(key)) continue;
    append_line(out, key, value);
  }
  return out;
}

VoiceSettings read_voice_settings(const Platform& platform) {
  VoiceSettings voice;
  voice.wake_word = read_bool_setting(platform, "wake_word").value_or(false);
  voice.speak = read_bool_setting(platform, "speak").value_or(true);
  voice.boy_voice = read_setting(platform, "voice") == "boy";
  if (auto key = read_setting(platform, "talk_key")) {
    std::string lowered = to_lower(*key);
    if (parse_talk_key(lowered)) voice.talk_key = std::move(lowered);
  }
  return voice;
}

}  // namespace sorvel
