// Stored keys, data protection, the registry values and Chrome's start
// against the real services (Wine).
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <wincred.h>

#include "system/api_keys.h"
#include "system/env.h"
#include "system/files.h"
#include "system/program.h"
#include "system/windows/registry.h"
#include "system/windows/unique_handle.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// Writes a generic credential the way another program might.
void put_credential(const std::string& target, const std::string& secret) {
  std::wstring name = to_wide(target);
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = name.data();
  c.CredentialBlobSize = static_cast<DWORD>(secret.size());
  c.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()));
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&c, 0));
}

TEST(StoredKeyTest, WriteReadBackAndRemoveTheCredential) {
  PlatformPtr p = make_windows_platform();
  const std::string name = "test-key-" + random_token().value();
  ASSERT_TRUE(p->store_key(name, "sk-test-1234567890"));
  EXPECT_TRUE(p->read_key(name) == "sk-test-1234567890") << "the stored key did not read back";

  PCREDENTIALW c = nullptr;
  ASSERT_TRUE(CredReadW(to_wide("Sorvel/" + name).c_str(), CRED_TYPE_GENERIC, 0, &c));
  EXPECT_EQ(from_wide(c->UserName), "Sorvel");
  EXPECT_EQ(c->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(c->CredentialBlobSize, 18u);
  EXPECT_EQ(c->Flags, 0u);
  EXPECT_EQ(c->Comment, nullptr);
  CredFree(c);

  ASSERT_TRUE(p->store_key(name, std::nullopt));
  EXPECT_FALSE(p->read_key(name).has_value());
  // Removing what was never stored succeeds.
  EXPECT_TRUE(p->store_key(name, std::nullopt));

  for (const std::string& bad : {std::string(), std::string(513, 'k')}) {
    Done refused = p->store_key(name, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "That does not look like a key.");
  }
  EXPECT_TRUE(p->store_key(name, std::string(512, 'k')));
  EXPECT_EQ(p->read_key(name).value_or("").size(), 512u);
  EXPECT_TRUE(p->store_key(name, std::nullopt));
}

TEST(StoredKeyTest, OversizedOrNonUtf8SecretsReadAsNone) {
  PlatformPtr p = make_windows_platform();
  const std::string name = "test-odd-" + random_token().value();
  put_credential("Sorvel/" + name, std::string(513, 'a'));
  EXPECT_FALSE(p->read_key(name).has_value());
  put_credential("Sorvel/" + name, "abc\xff\xfe");
  EXPECT_FALSE(p->read_key(name).has_value());
  put_credential("Sorvel/" + name, "  spaced key \n");
  EXPECT_TRUE(p->read_key(name) == "  spaced key \n");  // no trimming here
  EXPECT_TRUE(p->store_key(name, std::nullopt));
}

TEST(StoredKeyTest, ApiKeyTakesTheEnvironmentThenTheStore) {
  PlatformPtr p = make_windows_platform();
  ASSERT_TRUE(p->store_key("gemini-api-key", " stored-gemini-key\n"));
  {
    ScopedEnv env("GEMINI_API_KEY", "  env-gemini-key \t");
    EXPECT_TRUE(api_key(ApiKeyKind::Gemini, *p) == "env-gemini-key");
    EXPECT_EQ(api_key_source(ApiKeyKind::Gemini, *p), KeySource::Environment);
  }
  {
    ScopedEnv blank("GEMINI_API_KEY", "   ");
    EXPECT_TRUE(api_key(ApiKeyKind::Gemini, *p) == "stored-gemini-key");
    EXPECT_EQ(api_key_source(ApiKeyKind::Gemini, *p), KeySource::Stored);
  }
  ASSERT_TRUE(save_api_key(ApiKeyKind::Gemini, *p, std::nullopt));
  ScopedEnv unset("GEMINI_API_KEY", std::nullopt);
  EXPECT_FALSE(api_key(ApiKeyKind::Gemini, *p).has_value());
  EXPECT_EQ(api_key_source(ApiKeyKind::Gemini, *p), KeySource::None);
}

TEST(DataProtectionTest, RoundTripAndDamagedBytes) {
  PlatformPtr p = make_windows_platform();
  const std::string secret("voice id\0bytes \xff", 16);
  auto locked = p->protect_bytes(secret);
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_EQ(locked->find("voice id"), std::string::npos);
  auto opened = p->unprotect_bytes(*locked);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, secret);

  std::string damaged = *locked;
  damaged[damaged.size() / 2] ^= 0x5A;
  for (const std::string& bad : {damaged, std::string("not protected at all"), std::string()}) {
    auto refused = p->unprotect_bytes(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Windows could not unlock the file.");
  }
}

constexpr char run_key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void write_value(const std::string& subkey, const std::string& name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  std::wstring wname = to_wide(name);
  RegSetValueExW(key, wname.empty() ? nullptr : wname.c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

TEST(RegistryTest, StartWithWindowsReadsOnOnlyForThisProgram) {
  PlatformPtr p = make_windows_platform();
  ASSERT_TRUE(p->set_start_with_windows(false));
  EXPECT_FALSE(p->starts_with_windows());
  EXPECT_TRUE(p->set_start_with_windows(false));  // off when never on

  ASSERT_TRUE(p->set_start_with_windows(true));
  const std::string expected = "conhost.exe --headless \"" + path_to_utf8(*own_program_path()) + "\" app";
  EXPECT_EQ(autostart_command(), expected);
  EXPECT_EQ(read_hkcu_string(run_key, "Sorvel"), expected);
  EXPECT_TRUE(p->starts_with_windows());

  // A copy elsewhere, or the same command with one space more, reads off.
  write_value(run_key, "Sorvel", L"conhost.exe --headless \"C:\\Other\\sorvel.exe\" app");
  EXPECT_FALSE(p->starts_with_windows());
  write_value(run_key, "Sorvel", to_wide(expected + " "));
  EXPECT_FALSE(p->starts_with_windows());
  ASSERT_TRUE(p->set_start_with_windows(false));
  EXPECT_FALSE(read_hkcu_string(run_key, "Sorvel").has_value());
}

TEST(RegistryTest, TextValuesUpTo1023Characters) {
  const std::string key = "Software\\SorvelTest\\" + random_token().value();
  write_value(key, "fits", std::wstring(1023, L'x'));
  write_value(key, "long", std::wstring(1024, L'x'));
  write_value(key, "", L"default ভ");
  EXPECT_EQ(read_hkcu_string(key, "fits"), std::string(1023, 'x'));
  EXPECT_FALSE(read_hkcu_string(key, "long").has_value());
  EXPECT_EQ(read_hkcu_string(key, ""), "default ভ");
  EXPECT_FALSE(read_hkcu_string(key, "missing").has_value());
  EXPECT_FALSE(read_hkcu_string(key + "\\nothing", "").has_value());
  HKEY k = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(key).c_str(), 0, KEY_SET_VALUE, &k);
  DWORD number = 5;
  RegSetValueExW(k, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(k);
  EXPECT_FALSE(read_hkcu_string(key, "number").has_value());
  RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(key).c_str());
}

TEST(RegistryTest, AddOnHostIsWrittenOnlyWhenItChanges) {
  PlatformPtr p = make_windows_platform();
  const std::string host = "com.sorvel.test" + random_token().value().substr(0, 8);
  const std::string key = "Software\\Google\\Chrome\\NativeMessagingHosts\\" + host;
  const std::filesystem::path manifest = L"C:\\Users\\ana\\AppData\\Roaming\\Sorvel\\host ভ.json";
  ASSERT_TRUE(p->register_addon_host(host, manifest));
  EXPECT_EQ(read_hkcu_string(key, ""), "C:\\Users\\ana\\AppData\\Roaming\\Sorvel\\host ভ.json");

  // A second call with the same path must not write: the key's last-write
  // time stays.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(key).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  FILETIME before{};
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &before);
  RegCloseKey(k);
  Sleep(20);
  ASSERT_TRUE(p->register_addon_host(host, manifest));
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(key).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  FILETIME after{};
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &after);
  RegCloseKey(k);
  EXPECT_EQ(CompareFileTime(&before, &after), 0);

  Sleep(20);
  ASSERT_TRUE(p->register_addon_host(host, L"C:\\elsewhere.json"));
  EXPECT_EQ(read_hkcu_string(key, ""), "C:\\elsewhere.json");
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(key).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  FILETIME rewritten{};
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &rewritten);
  RegCloseKey(k);
  EXPECT_NE(CompareFileTime(&after, &rewritten), 0)
      << "a write would not show, so the check above proves nothing";
  RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(key).c_str());
}

TEST(ChromeTest, FoundInOrderAndStartedAlone) {
  PlatformPtr p = make_windows_platform();
  TempFolder program_files, program_files_x86, local, records;
  ScopedEnv a("ProgramFiles", path_to_utf8(program_files.path()));
  ScopedEnv b("ProgramFiles(x86)", path_to_utf8(program_files_x86.path()));
  ScopedEnv c("LOCALAPPDATA", path_to_utf8(local.path()));
  ScopedEnv r("CHROME_STANDIN_DIR", path_to_utf8(records.path()));
  Done none = p->start_chrome();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Chrome is not installed.");

  const auto place = [](const TempFolder& root) {
    return root.path() / L"Google" / L"Chrome" / L"Application";
  };
  // A folder named chrome.exe does not count; the user's own copy is found.
  std::filesystem::create_directories(place(program_files) / L"chrome.exe");
  std::filesystem::create_directories(place(local));
  std::filesystem::copy_file(testing::beside_this_program(L"standin_chrome.exe"),
                             place(local) / L"chrome.exe");

  testing::WatchedHandle watched;
  ASSERT_TRUE(p->start_chrome());
  std::vector<testing::Record> runs;
  for (int i = 0; i < 500 && runs.empty(); ++i) {
    Sleep(20);
    runs = testing::records_in(records.path());
  }
  ASSERT_EQ(runs.size(), 1u) << "the stand-in Chrome did not run once";
  const testing::Record& rec = runs[0];
  EXPECT_EQ(rec.get("path"), path_to_utf8(place(local) / L"chrome.exe"));
  EXPECT_EQ(rec.get("argc"), "1");
  EXPECT_EQ(rec.count("arg"), 1);
  EXPECT_EQ(rec.get("arg"), "--no-startup-window");
  for (const char* stream : {"stdin", "stdout", "stderr"}) EXPECT_EQ(rec.get(stream), "char") << stream;
  EXPECT_EQ(rec.get("console"), "no");
  EXPECT_EQ(rec.get("job"), "no");
  EXPECT_EQ(rec.get("leaked"), "no");
}

// Sets (or with an empty text removes) Chrome's App Paths entry under `root`
// for the life of the value.
class AppPathEntry {
 public:
  AppPathEntry(HKEY root, const std::wstring& value, DWORD type = REG_SZ) : root_(root) {
    if (value.empty()) return;
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root_, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ~AppPathEntry() { RegDeleteTreeW(root_, key); }
  AppPathEntry(const AppPathEntry&) = delete;
  AppPathEntry& operator=(const AppPathEntry&) = delete;

 private:
  static constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
  HKEY root_;
};

// Chrome put in a folder of the person's choosing is found through the entry
// its installer leaves for the shell, once the usual folders miss.
TEST(ChromeTest, FoundElsewhereThroughItsAppPathsEntry) {
  PlatformPtr p = make_windows_platform();
  TempFolder empty, elsewhere, records;
  ScopedEnv a("ProgramFiles", path_to_utf8(empty.path()));
  ScopedEnv b("ProgramFiles(x86)", path_to_utf8(empty.path()));
  ScopedEnv c("LOCALAPPDATA", path_to_utf8(empty.path()));
  ScopedEnv r("CHROME_STANDIN_DIR", path_to_utf8(records.path()));
  ScopedEnv place("CHROME_PLACE", path_to_utf8(elsewhere.path()));
  const auto user_copy = elsewhere.path() / L"My Chrome" / L"chrome.exe";
  const auto machine_copy = elsewhere.path() / L"Machine Chrome" / L"chrome.exe";
  for (const auto& copy : {user_copy, machine_copy}) {
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(testing::beside_this_program(L"standin_chrome.exe"), copy);
  }
  const std::wstring missing = (elsewhere.path() / L"gone" / L"chrome.exe").wstring();
  struct Case {
    const char* what;
    std::wstring user, machine;
    DWORD user_type = REG_SZ;
    std::optional<std::filesystem::path> started;
  } cases[] = {
      {"no entry", L"", L"", REG_SZ, std::nullopt},
      {"the machine's entry", L"", machine_copy.wstring(), REG_SZ, machine_copy},
      {"the user's entry, in quotes, before the machine's", L"\"" + user_copy.wstring() + L"\"",
       machine_copy.wstring(), REG_SZ, user_copy},
      {"the user's entry with a variable in it", L"%CHROME_PLACE%\\My Chrome\\chrome.exe", L"", REG_EXPAND_SZ,
       user_copy},
      {"an entry that names no file", missing, L"", REG_SZ, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    AppPathEntry user(HKEY_CURRENT_USER, k.user, k.user_type);
    AppPathEntry machine(HKEY_LOCAL_MACHINE, k.machine);
    for (const auto& old : std::filesystem::directory_iterator(records.path())) std::filesystem::remove(old);
    Done started = p->start_chrome();
    if (!k.started) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), "Chrome is not installed.");
      continue;
    }
    ASSERT_TRUE(started) << started.error();
    std::vector<testing::Record> runs;
    for (int i = 0; i < 500 && runs.empty(); ++i) {
      Sleep(20);
      runs = testing::records_in(records.path());
    }
    ASSERT_EQ(runs.size(), 1u) << "the stand-in Chrome did not run once";
    EXPECT_EQ(runs[0].get("path"), path_to_utf8(*k.started));
  }
}

}  // namespace
}  // namespace sorvel
