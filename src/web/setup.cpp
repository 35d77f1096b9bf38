#include "web/setup.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "settings.h"
#include "system/files.h"
#include "unicode.h"
#include "web/addon_key.h"

namespace sorvel {

namespace {

constexpr const char* not_built_sentence = "Background is not built on this system yet.";
constexpr const char* not_written_sentence = "I could not write the add-on's files.";
constexpr const char* no_program_sentence = "I cannot find my own program file.";

// The text of a program path as Chrome will read it, or none when the path
// cannot be told exactly: a name that is not valid Unicode comes out with
// replacement characters and names no file on disk.
std::optional<std::string> program_text(const std::optional<std::filesystem::path>& program) {
  if (!program || program->empty()) return std::nullopt;
  std::string text = path_to_utf8(*program);
  if (text.empty() || !is_valid_utf8(text) || text.find("\xEF\xBF\xBD") != std::string::npos)
    return std::nullopt;
  return text;
}

}  // namespace

const std::string_view addon_worker_js = {
#include "worker_js.inc"
};

std::string addon_manifest() {
  return fmt::format(
      "{{\n"
      "  \"manifest_version\": 3,\n"
      "  \"name\": \"Sorvel\",\n"
      "  \"version\": \"{}\",\n"
      "  \"description\": \"Lets Sorvel work in its own Chrome window while your mouse and keyboard stay "
      "free.\",\n"
      "  \"key\": \"{}\",\n"
      "  \"minimum_chrome_version\": \"118\",\n"
      "  \"permissions\": [\"alarms\", \"debugger\", \"nativeMessaging\", \"storage\", \"tabs\"],\n"
      "  \"incognito\": \"not_allowed\",\n"
      "  \"background\": {{ \"service_worker\": \"worker.js\" }}\n"
      "}}\n",
      addon_version, addon_public_key);
}

std::string addon_host_file(std::string_view program) {
  // nlohmann's object keeps its members in ascending order of their names,
  // which is the order the host file is written in.
  nlohmann::json host = {
      {"allowed_origins", nlohmann::json::array({std::string(addon_origin)})},
      {"description", "Sorvel, for its own Chrome add-on"},
      {"name", std::string(addon_host_name)},
      {"path", std::string(program)},
      {"type", "stdio"},
  };
  return host.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::filesystem::path> add_on_folder(const Platform& platform) {
  std::optional<std::filesystem::path> data = platform.roaming_data_dir();
  if (!data) return std::nullopt;
  return *data / path_from_utf8("Sorvel for Chrome");
}

Result<std::filesystem::path> install_chrome_add_on(const Platform& platform,
                                                    const std::optional<std::filesystem::path>& program) {
  if (!platform.capabilities().background_built) return fail(not_built_sentence);
  std::optional<std::filesystem::path> folder = add_on_folder(platform);
  if (!folder) return fail(not_written_sentence);
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec || !std::filesystem::is_directory(*folder, ec)) return fail(not_written_sentence);
  if (!write_file_flushed(*folder / path_from_utf8("manifest.json"), addon_manifest()))
    return fail(not_written_sentence);
  if (!write_file_flushed(*folder / path_from_utf8("worker.js"), addon_worker_js))
    return fail(not_written_sentence);
  std::optional<std::string> program_path = program_text(program);
  if (!program_path) return fail(no_program_sentence);
  const std::filesystem::path host_file = *folder / path_from_utf8("chrome-helper.json");
  if (!write_file_flushed(host_file, addon_host_file(*program_path))) return fail(not_written_sentence);
  if (Done registered = platform.register_addon_host(std::string(addon_host_name), host_file); !registered)
    return fail(registered.error());
  if (read_bool_setting(platform, "add_on") != true) {
    if (Done remembered = remember_choice(platform, {{"add_on", "on"}}); !remembered)
      return fail(remembered.error());
  }
  return *folder;
}

}  // namespace sorvel
