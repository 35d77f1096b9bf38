// Opening the window page: Sorvel's own window thread through test makers,
// and Edge in app mode through our stand-in under a temporary program folder.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "system/files.h"
#include "system/windows/app_window.h"
#include "system/windows/single_instance.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr char page[] = "http://127.0.0.1:5123/secret";

// Edge under a temporary ProgramFiles(x86), a program folder with or without
// the loader, and a local data folder.
struct World {
  TempFolder programs, records, program_dir, local;
  ScopedEnv x86{"ProgramFiles(x86)", path_to_utf8(programs.path())};
  ScopedEnv plain{"ProgramFiles", path_to_utf8(programs.path() / L"none")};
  ScopedEnv edge_records{"EDGE_STANDIN_DIR", path_to_utf8(records.path())};
  ScopedEnv local_env{"LOCALAPPDATA", path_to_utf8(local.path())};
  PlatformPtr platform = make_windows_platform();
  explicit World(bool with_edge = true, bool with_loader = false) {
    if (with_edge) {
      const fs::path folder = programs.path() / L"Microsoft" / L"Edge" / L"Application";
      fs::create_directories(folder);
      fs::copy_file(testing::beside_this_program(L"standin_msedge.exe"), folder / L"msedge.exe");
    }
    if (with_loader) EXPECT_TRUE(write_file_flushed(program_dir.path() / L"WebView2Loader.dll", "loader"));
  }
  ~World() {
    // End every stand-in Edge this test started.
    for (const auto& r : testing::records_in(records.path())) {
      UniqueHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(r.get("pid"))));
      if (!p) continue;
      TerminateProcess(p.get(), 0);
      WaitForSingleObject(p.get(), 5000);
    }
  }
  fs::path program() const { return program_dir.path() / L"sorvel.exe"; }
  Result<PageWindowOutcome> open(const PageWindowMakers& makers) const {
    auto [tx, rx] = make_channel<WindowEvent>(8);
    return open_page_window_with(*platform, program(), page, std::string(page) + "/quick", std::move(tx),
                                 makers);
  }
  std::vector<testing::Record> edge_runs() const {
    std::vector<testing::Record> got;
    for (int i = 0; i < 250 && got.empty(); ++i) {
      got = testing::records_in(records.path());
      if (got.empty()) Sleep(20);
    }
    return got;
  }
};

PageWindowMakers makers_that_fail(std::atomic<int>& creates, std::atomic<int>& quits) {
  PageWindowMakers m;
  m.create = [&](AppWindowStart&) {
    ++creates;
    return Done(fail("The WebView2 runtime is not installed."));
  };
  m.quit = [&] { ++quits; };
  return m;
}

TEST(PageWindowTest, WithoutTheLoaderEdgeOpensThePageWithItsArguments) {
  World world;
  std::atomic<int> creates{0}, quits{0};
  auto got = world.open(makers_that_fail(creates, quits));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, PageWindowOutcome::Browser);
  EXPECT_EQ(creates.load(), 0);
  auto runs = world.edge_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(
      runs[0].all("arg"),
      (std::vector<std::string>{std::string("--app=") + page,
                                "--user-data-dir=" + path_to_utf8(world.local.path() / L"Sorvel" / L"window"),
                                "--no-first-run", "--no-default-browser-check", "--hide-crash-restore-bubble",
                                "--disable-extensions", "--disable-sync", "--disable-background-networking",
                                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                                "--window-size=1080,760", "--window-position=60,60"}));
  EXPECT_EQ(runs[0].get("job"), "yes");
}

TEST(PageWindowTest, AFailedOrLateWindowThreadGivesWayToEdge) {
  {
    World world(true, true);
    std::atomic<int> creates{0}, quits{0};
    auto got = world.open(makers_that_fail(creates, quits));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, PageWindowOutcome::Browser);
    EXPECT_EQ(creates.load(), 1);
    EXPECT_EQ(quits.load(), 1);
    EXPECT_EQ(world.edge_runs().size(), 1u);
  }
  World world(true, true);
  std::atomic<int> quits{0};
  std::atomic<bool> made{false};
  PageWindowMakers late;
  late.wait = 200ms;
  late.create = [&](AppWindowStart&) {
    Sleep(600);
    made = true;
    return done();
  };
  late.quit = [&] { ++quits; };
  auto got = world.open(late);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, PageWindowOutcome::Browser);
  EXPECT_EQ(world.edge_runs().size(), 1u);
  for (int i = 0; i < 250 && quits.load() == 0; ++i) Sleep(10);
  EXPECT_TRUE(made.load());
  EXPECT_EQ(quits.load(), 1);  // the late window is taken down again
}

LRESULT CALLBACK quit_on_command(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == app_window_message) {
    set_page_window(nullptr);
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

TEST(PageWindowTest, ANativeWindowRunsItsLoopUntilQuitIsPosted) {
  World world(true, true);
  std::atomic<HWND> window{nullptr};
  std::atomic<int> quits{0};
  std::string seen_loader, seen_data, seen_quick;
  PageWindowMakers native;
  native.create = [&](AppWindowStart& start) {
    seen_loader = path_to_utf8(start.loader);
    seen_data = path_to_utf8(start.user_data);
    seen_quick = start.quick_address;
    WNDCLASSW wc{};
    wc.lpfnWndProc = quit_on_command;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SorvelPageWindowTest";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"page", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (!w) return Done(fail("no window"));
    window = w;
    set_page_window(w);
    return done();
  };
  native.quit = [&] { ++quits; };
  auto got = world.open(native);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, PageWindowOutcome::Native);
  EXPECT_EQ(seen_loader, path_to_utf8(world.program_dir.path() / L"WebView2Loader.dll"));
  EXPECT_EQ(seen_data, path_to_utf8(world.local.path() / L"Sorvel" / L"webview"));
  EXPECT_EQ(seen_quick, std::string(page) + "/quick");
  EXPECT_TRUE(testing::records_in(world.records.path()).empty());
  ASSERT_TRUE(IsWindow(window.load()));
  world.platform->post_to_window(9);
  for (int i = 0; i < 250 && IsWindow(window.load()); ++i) Sleep(10);
  EXPECT_FALSE(IsWindow(window.load()));
  EXPECT_EQ(quits.load(), 0);
}

TEST(PageWindowTest, WithoutEdgeOrALocalFolderThereIsNoWindow) {
  {
    World world(false, false);
    std::atomic<int> creates{0}, quits{0};
    auto got = world.open(makers_that_fail(creates, quits));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "My window needs Microsoft Edge, which I did not find.");
  }
  World world(true, true);
  ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  std::atomic<int> creates{0}, quits{0};
  auto got = world.open(makers_that_fail(creates, quits));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "I have no place for my window's files.");
  EXPECT_EQ(creates.load(), 0);
  EXPECT_TRUE(testing::records_in(world.records.path()).empty());
}

}  // namespace
}  // namespace sorvel
