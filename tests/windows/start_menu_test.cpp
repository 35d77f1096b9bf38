// Opening apps by name on a real shell (Wine): a Start-menu shortcut made
// through IShellLinkW, the System32 tool, and the last PowerShell try.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <set>

#include "system/files.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"
#include "windows/notepad_windows.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using Microsoft::WRL::ComPtr;
using testing::new_notepad_shows_and_ends;
using testing::notepad_windows;
using testing::ScopedEnv;
using testing::StandInPowerShell;
using testing::TempFolder;

void make_shortcut(const std::filesystem::path& link, const std::wstring& target) {
  std::filesystem::create_directories(link.parent_path());
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    ComPtr<IShellLinkW> shell_link;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_PPV_ARGS(shell_link.GetAddressOf()))));
    shell_link->SetPath(target.c_str());
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(shell_link.As(&file)));
    ASSERT_TRUE(SUCCEEDED(file->Save(link.c_str(), TRUE)));
  }
  CoUninitialize();
}

struct Menus {
  TempFolder appdata, programdata;
  ScopedEnv a{"APPDATA", path_to_utf8(appdata.path())};
  ScopedEnv b{"PROGRAMDATA", path_to_utf8(programdata.path())};
  std::filesystem::path user_programs() const {
    return appdata.path() / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs";
  }
  std::filesystem::path all_programs() const {
    return programdata.path() / L"microsoft" / L"windows" / L"start menu" / L"programs";
  }
};

TEST(StartMenuTest, AShortcutFourLevelsDownOpensNotepad) {
  PlatformPtr p = make_windows_platform();
  Menus menus;
  ScopedEnv root("SystemRoot", std::nullopt);  // no built-in fallback: only the shortcut can open it
  make_shortcut(menus.all_programs() / L"One" / L"Two" / L"Three" / L"Four" / L"My Editor.LNK",
                L"C:\\windows\\system32\\notepad.exe");
  make_shortcut(menus.user_programs() / L"1" / L"2" / L"3" / L"4" / L"5" / L"Too Deep.lnk",
                L"C:\\windows\\system32\\notepad.exe");
  const auto before = notepad_windows(*p);
  Done opened = p->open_app_by_name({OpenTarget::Kind::App, "MY EDITOR"});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(new_notepad_shows_and_ends(*p, before));
  // Five levels down is too deep to be found.
  Done deep = p->open_app_by_name({OpenTarget::Kind::App, "too deep"});
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "I found no app with that name.");
}

TEST(StartMenuTest, TheSystemNotepadWithoutAShortcutAndNoAppForAnUnknownName) {
  PlatformPtr p = make_windows_platform();
  Menus menus;
  ScopedEnv root("SystemRoot", "C:\\windows");
  const auto before = notepad_windows(*p);
  Done opened = p->open_app_by_name({OpenTarget::Kind::App, "Notepad"});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(new_notepad_shows_and_ends(*p, before));

  StandInPowerShell ps;  // SystemRoot moves to the stand-in's root here
  Done unknown = p->open_app_by_name({OpenTarget::Kind::App, "Too Deep"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "I found no app with that name.");
  auto runs = ps.records();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].get("script"), "start-apps");
}

TEST(StartMenuTest, StartMenuAppsComeFromPowerShellAndFillTheCache) {
  PlatformPtr p = make_windows_platform();
  Menus menus;
  StandInPowerShell ps;
  ps.answer("start-apps", "out",
            "Calculator\tMicrosoft.WindowsCalculator_8wekyb3d8bbwe!App\r\nTool\tC:\\t\\tool.exe\r\n");
  auto apps = p->start_menu_apps();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "calculator");
  EXPECT_EQ(apps[0].target,
            (OpenTarget{OpenTarget::Kind::Entry, "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"}));
  EXPECT_EQ(apps[1].target, (OpenTarget{OpenTarget::Kind::App, "Tool"}));
  // An unknown name now looks in the filled cache, without PowerShell.
  EXPECT_FALSE(p->open_app_by_name({OpenTarget::Kind::App, "nothing like it"}));
  EXPECT_EQ(ps.records().size(), 1u);
}

}  // namespace
}  // namespace sorvel
