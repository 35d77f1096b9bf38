// A start with the add-on on writes Sorvel's Chrome add-on into the real data
// folder and tells Chrome, through the current user's registry, where the
// host file is.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "e2e/running_sorvel.h"
#include "system/files.h"
#include "system/windows/registry.h"
#include "system/windows/wide.h"
#include "web/setup.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::RunningSorvel;
using testing::ScopedEnv;

constexpr const char* host_key = "Software\\Google\\Chrome\\NativeMessagingHosts\\com.sorvel.background";

std::optional<FILETIME> host_key_written() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(host_key).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  FILETIME written{};
  const LONG read = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &written);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return std::nullopt;
  return written;
}

class AddOnInstall : public testing::DataFolders {
 protected:
  AddOnInstall() : DataFolders("add-on") {}
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(host_key).c_str()); }

  std::filesystem::path folder() { return roaming.path() / L"Sorvel" / L"Sorvel for Chrome"; }

  ScopedEnv add_on{"SORVEL_ADD_ON", "on"};
  testing::StandInPowerShell powershell;
};

TEST_F(AddOnInstall, AStartWritesTheFilesAndTheRegistryValueOnceForTheSameProgram) {
  RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(host_key).c_str());
  const std::filesystem::path helper = folder() / L"chrome-helper.json";
  {
    RunningSorvel app(L"start", outputs.path(), L"first");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(wait_for_door(app)) << app.err();
    for (const char* sentence :
         {"add-on's files", "Background is not built", "my own program file", "tell Chrome"})
      EXPECT_EQ(app.err().find(sentence), std::string::npos) << app.err();
  }
  const std::string manifest = read_whole_file(folder() / L"manifest.json").value_or("");
  EXPECT_EQ(manifest.size(), 771u);
  EXPECT_EQ(manifest, addon_manifest());
  EXPECT_EQ(read_whole_file(folder() / L"worker.js").value_or(""), addon_worker_js);
  const std::string host_file = read_whole_file(helper).value_or("");
  nlohmann::json host = nlohmann::json::parse(host_file, nullptr, false);
  ASSERT_TRUE(host.is_object()) << host_file;
  const std::filesystem::path program = testing::beside_this_program(L"sorvel.exe");
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(host.value("path", "")), program)) << host_file;
  EXPECT_EQ(host_file, addon_host_file(host.value("path", "")));
  EXPECT_EQ(read_hkcu_string(host_key, ""), path_to_utf8(helper));
  // The setting came from the environment, so the settings file stays unwritten.
  EXPECT_FALSE(file(L"settings.toml").has_value());

  const std::optional<FILETIME> before = host_key_written();
  ASSERT_TRUE(before.has_value());
  Sleep(50);
  // The first copy was ended without its cleanup: its door files stay, and
  // the next copy is ready only once it has written its own.
  std::error_code ec;
  std::filesystem::remove(data(L"door.txt"), ec);
  std::filesystem::remove(data(L"add-on-door.txt"), ec);
  {
    RunningSorvel again(L"start", outputs.path(), L"again");
    ASSERT_TRUE(wait_for_door(again)) << again.err();
  }
  EXPECT_EQ(read_whole_file(folder() / L"manifest.json").value_or(""), manifest);
  EXPECT_EQ(read_whole_file(helper).value_or(""), host_file);
  const std::optional<FILETIME> after = host_key_written();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(CompareFileTime(&*before, &*after), 0) << "the same path was written again";
}

}  // namespace
}  // namespace sorvel
