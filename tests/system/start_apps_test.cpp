#include "system/start_apps.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using Kind = OpenTarget::Kind;
using testing::TempFolder;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// A shell that records what it was given and answers with a set code.
struct World {
  TempFolder user_menu, all_menu, windows;
  StartAppsCache cache;
  Result<std::string> script = std::string();
  int script_runs = 0;
  std::intptr_t shell_code = 42;
  std::vector<std::string> opened;

  AppOpener opener() {
    AppOpener o;
    o.shortcut_folders = {user_menu.path(), all_menu.path()};
    o.system_root = windows.path();
    o.cache = &cache;
    o.list_apps = [this] {
      ++script_runs;
      return list_start_apps(cache, script);
    };
    o.shell_open = [this](const std::string& text) {
      opened.push_back(text);
      return shell_code;
    };
    return o;
  }
};

TEST(ListStartAppsTest, OnlyANonEmptyListReplacesTheCache) {
  StartAppsCache cache;
  auto apps = list_start_apps(cache, std::string("Notepad\tnotepad.exe.id\nTool\tC:\\tools\\tool.exe\r\n"));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "notepad");
  EXPECT_EQ(apps[0].target, (OpenTarget{Kind::Entry, "notepad.exe.id"}));
  EXPECT_EQ(apps[1].target, (OpenTarget{Kind::App, "Tool"}));
  EXPECT_EQ(cache.copy().size(), 2u);
  EXPECT_TRUE(list_start_apps(cache, std::string("no tab here\n")).empty());
  EXPECT_TRUE(list_start_apps(cache, fail("I could not ask Windows about that.")).empty());
  EXPECT_EQ(cache.copy().size(), 2u);
  list_start_apps(
      cache,
      std::string("Mail\tmicrosoft.windowscommunicationsapps_8wekyb3d8bbwe!microsoft.windowslive.mail"));
  ASSERT_EQ(cache.copy().size(), 1u);
  EXPECT_EQ(cache.copy()[0].name, "mail");
}

TEST(OpenAppByNameTest, WhatEachTargetOpens) {
  World w;
  touch(w.user_menu.path() / "Accessories" / "Notepad.lnk");
  touch(w.all_menu.path() / "Paint.LNK");
  touch(w.all_menu.path() / "Notepad.lnk");  // the user's own menu is searched first
  touch(w.windows.path() / "System32" / "calc.exe");
  touch(w.windows.path() / "explorer.exe");
  w.cache.replace({StartApp{"mail", {Kind::Entry, "mail.id!App"}}, StartApp{"tool", {Kind::App, "Tool"}}});
  struct Case {
    OpenTarget target;
    std::string opened;  // empty: the sentence below
    std::string sentence;
  } cases[] = {
      {{Kind::Website, "https://example.com/a?b=1"}, "https://example.com/a?b=1", ""},
      {{Kind::Entry, "mail.id!App"}, "shell:AppsFolder\\mail.id!App", ""},
      {{Kind::App, "NOTEPAD"}, path_to_utf8(w.user_menu.path() / "Accessories" / "Notepad.lnk"), ""},
      {{Kind::App, "paint"}, path_to_utf8(w.all_menu.path() / "Paint.LNK"), ""},
      {{Kind::App, "Calc"}, path_to_utf8(w.windows.path() / "System32" / "calc.exe"), ""},
      {{Kind::App, "explorer"}, path_to_utf8(w.windows.path() / "explorer.exe"), ""},
      {{Kind::App, "mspaint"}, "", "I found no app with that name."},  // no such file
      {{Kind::App, "Mail"}, "shell:AppsFolder\\mail.id!App", ""},
      {{Kind::App, "tool"}, "", "I found no app with that name."},  // a path id is never opened by id
      {{Kind::App, "C:\\Windows\\notepad.exe"}, "", "Name an app, not a path or an option."},
      {{Kind::Website, "file:///C:/x"}, "", "Only http and https websites can be opened."},
  };
  for (const auto& c : cases) {
    w.opened.clear();
    Done d = open_app_by_name(c.target, w.opener());
    if (c.sentence.empty()) {
      EXPECT_TRUE(d) << c.target.text << ": " << d.error();
      EXPECT_EQ(w.opened, std::vector<std::string>{c.opened}) << c.target.text;
    } else {
      ASSERT_FALSE(d) << c.target.text;
      EXPECT_EQ(d.error(), c.sentence) << c.target.text;
      EXPECT_TRUE(w.opened.empty()) << c.target.text;
    }
  }
  EXPECT_EQ(w.script_runs, 0);  // the cache was full
}

TEST(OpenAppByNameTest, AnEmptyCacheAsksPowerShellOnceMore) {
  World w;
  w.script = fail("I could not ask Windows about that.");
  Done d = open_app_by_name({Kind::App, "unknown app"}, w.opener());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "I found no app with that name.");
  EXPECT_EQ(w.script_runs, 1);

  w.script = std::string("Unknown App\tunknown.id\n");
  ASSERT_TRUE(open_app_by_name({Kind::App, "unknown app"}, w.opener()));
  EXPECT_EQ(w.opened, std::vector<std::string>{"shell:AppsFolder\\unknown.id"});
  EXPECT_EQ(w.script_runs, 2);
  ASSERT_TRUE(open_app_by_name({Kind::App, "unknown app"}, w.opener()));
  EXPECT_EQ(w.script_runs, 2);  // filled now
}

TEST(OpenAppByNameTest, AShellRefusalFailsExceptForExplorer) {
  World w;
  touch(w.windows.path() / "explorer.exe");
  touch(w.windows.path() / "System32" / "notepad.exe");
  w.shell_code = 32;
  EXPECT_TRUE(open_app_by_name({Kind::App, "explorer"}, w.opener()));
  Done d = open_app_by_name({Kind::App, "notepad"}, w.opener());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "Windows could not open that.");
  w.shell_code = 33;
  EXPECT_TRUE(open_app_by_name({Kind::App, "notepad"}, w.opener()));
  // Without SystemRoot the built-in tools are not looked for.
  AppOpener no_root = w.opener();
  no_root.system_root.reset();
  EXPECT_FALSE(open_app_by_name({Kind::App, "notepad"}, no_root));
}

}  // namespace
}  // namespace sorvel
