#include "app_run/door_files.h"

#include <fmt/format.h>

#include <system_error>

#include "door_client.h"
#include "safe_file.h"
#include "system/files.h"
#include "system/program.h"
#include "system/random.h"

namespace sorvel {

Result<DoorSecrets> draw_door_secrets(const std::function<Result<std::string>()>& token) {
  DoorSecrets secrets;
  auto mcp = token();
  if (!mcp) return fail(std::string(no_random_numbers));
  auto addon = token();
  if (!addon) return fail(std::string(no_random_numbers));
  secrets.mcp_client = std::move(*mcp);
  secrets.addon = std::move(*addon);
  return secrets;
}

Result<DoorSecrets> draw_door_secrets() {
  return draw_door_secrets(random_token);
}

Result<PageSecrets> draw_page_secrets(const std::function<Result<std::string>()>& token) {
  auto secret = token();
  if (!secret) return fail(std::string(page_without_secret));
  auto key = token();
  if (!key) return fail(std::string(page_without_secret));
  return PageSecrets{std::move(*secret), std::move(*key)};
}

std::string door_file_line(std::uint16_t port, std::string_view secret) {
  return fmt::format("{} {}", port, secret);
}

std::filesystem::path data_file_path(const std::filesystem::path& data_folder, std::string_view name) {
  return data_folder / path_from_utf8(name);
}

Done write_door_files(const std::filesystem::path& data_folder, std::uint16_t port,
                      const DoorSecrets& secrets, FileGuard& guard) {
  std::error_code ignored;
  std::filesystem::create_directories(data_folder, ignored);
  const std::pair<std::string_view, const std::string&> files[] = {
      {door_file_name, secrets.mcp_client},
      {addon_door_file_name, secrets.addon},
  };
  for (const auto& [name, secret] : files) {
    const std::filesystem::path path = data_file_path(data_folder, name);
    std::string text = door_file_text(door_file_line(port, secret), own_process_id());
    if (!save_file_safely(path, text)) {
      guard.release();
      return fail(std::string(door_did_not_start));
    }
    guard.add(path, std::move(text));
  }
  return done();
}

}  // namespace sorvel
