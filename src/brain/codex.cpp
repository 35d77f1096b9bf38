#include "brain/codex.h"

#include "system/files.h"

namespace sorvel {

const std::string_view codex_config_text =
    "# Written by Sorvel. Codex here has only Sorvel's tools.\n"
    "cli_auth_credentials_store = \"file\"\n"
    "sandbox_mode = \"read-only\"\n"
    "approval_policy = \"on-request\"\n"
    "web_search = \"disabled\"\n"
    "model_reasoning_effort = \"low\"\n"
    "\n"
    "[features]\n"
    "shell_tool = false\n"
    "\n"
    "[history]\n"
    "persistence = \"none\"\n";

Result<std::filesystem::path> write_codex_config(const Platform& platform) {
  constexpr char cannot_write[] = "I could not write in my own folder.";
  auto data = platform.roaming_data_dir();
  if (!data) return fail(cannot_write);
  const std::filesystem::path home = *data / path_from_utf8("codex") / path_from_utf8("home");
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) return fail(cannot_write);
  if (!write_file_flushed(home / path_from_utf8("config.toml"), codex_config_text)) return fail(cannot_write);
  return home;
}

bool codex_signed_in(const std::filesystem::path& home) {
  std::error_code ec;
  return std::filesystem::is_regular_file(home / path_from_utf8("auth.json"), ec);
}

std::string codex_sign_in_sentence(const std::filesystem::path& home) {
  return "Codex needs its own sign-in for Sorvel, so it sees only Sorvel's tools. In cmd, run once:\n"
         "    set CODEX_HOME=" +
         path_to_utf8(home) + "\n    codex login";
}

}  // namespace sorvel
