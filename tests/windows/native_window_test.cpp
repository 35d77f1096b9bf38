// The page window and quick panel in this process, hosting our stand-in
// WebView2 runtime (copied beside a pretend program as WebView2Loader.dll):
// what the views are told, how their events are answered, the posted
// commands and the tray menu.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <objbase.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "system/files.h"
#include "system/windows/app_window.h"
#include "system/windows/native_window.h"
#include "system/windows/single_instance.h"
#include "system/windows/windows_platform.h"
#include "ui/app_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr char page[] = "http://127.0.0.1:5123/s3cret/";
constexpr char quick_page[] = "http://127.0.0.1:5123/s3cret/quick";

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of one window's view, without its window class.
std::vector<std::string> of_window(const std::vector<std::string>& lines, const std::string& window_class) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.starts_with(window_class + " ")) out.push_back(l.substr(window_class.size() + 1));
  }
  return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::find(lines, line) != lines.end();
}

template <typename F>
bool eventually(F ready) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    Sleep(20);
  }
  return ready();
}

ScreenRect rect_of(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

struct Rig {
  TempFolder program_dir, logs, local;
  fs::path log = logs.path() / L"webview2.log";
  ScopedEnv log_env{"WEBVIEW2_STANDIN_LOG", path_to_utf8(log)};
  ScopedEnv local_env{"LOCALAPPDATA", path_to_utf8(local.path())};
  ScopedEnv no_failure{"WEBVIEW2_STANDIN_FAIL", std::nullopt};
  ScopedEnv new_runtime{"WEBVIEW2_STANDIN_OLD", std::nullopt};
  ScopedEnv no_events{"WEBVIEW2_STANDIN_EVENTS", std::nullopt};
  PlatformPtr platform = make_windows_platform();
  Receiver<WindowEvent> requests;
  bool started = false;

  explicit Rig(const wchar_t* loader = L"standin_webview2.dll") {
    fs::copy_file(testing::beside_this_program(loader), program_dir.path() / L"WebView2Loader.dll");
  }
  ~Rig() {
    if (started && page_window()) platform->post_to_window(1);
    eventually([] { return FindWindowW(L"SorvelWindow", nullptr) == nullptr; });
  }
  AppWindowStart start_record() {
    auto [tx, rx] = make_channel<WindowEvent>(8);
    requests = std::move(rx);
    return AppWindowStart{program_dir.path() / L"WebView2Loader.dll", local.path() / L"Sorvel" / L"webview",
                          page, quick_page, std::move(tx)};
  }
  // The whole opening, as the app run does it.
  void open() {
    auto [tx, rx] = make_channel<WindowEvent>(8);
    requests = std::move(rx);
    auto got = open_page_window_with(*platform, program_dir.path() / L"sorvel.exe", page, quick_page,
                                     std::move(tx), PageWindowMakers{});
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(*got, PageWindowOutcome::Native);
    started = true;
    ASSERT_TRUE(eventually([&] { return contains(of_window(lines(), "SorvelQuick"), "moved"); }));
  }
  std::vector<std::string> lines() const { return lines_of(log); }
  HWND main() const { return FindWindowW(L"SorvelWindow", nullptr); }
  HWND quick() const { return FindWindowW(L"SorvelQuick", nullptr); }
  // Plays the page: the events given, raised by the stand-in on the window
  // thread; waits until each was answered.
  void page_raises(const std::string& events, std::size_t answers) {
    ScopedEnv e("WEBVIEW2_STANDIN_EVENTS", events);
    const std::size_t before = answers_since(0).size();
    HWND queue = FindWindowExW(HWND_MESSAGE, nullptr, L"WebView2StandInQueue", nullptr);
    ASSERT_NE(queue, nullptr);
    PostMessageW(queue, WM_APP + 78, 0, 0);
    ASSERT_TRUE(eventually([&] { return answers_since(0).size() >= before + answers; })) << events;
  }
  // The stand-in's records of how the handlers answered, from line n on;
  // the sizing and focus lines that window moves bring are left out.
  std::vector<std::string> answers_since(std::size_t n) const {
    auto all = lines();
    std::vector<std::string> out;
    for (std::size_t i = n; i < all.size(); ++i) {
      const std::string& l = all[i];
      if (l.find(" navigation ") != std::string::npos || l.find(" newwindow ") != std::string::npos ||
          l.find(" permission ") != std::string::npos || l.find(" download ") != std::string::npos ||
          l.find(" message ") != std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }
  std::vector<std::string> since(std::size_t n) const {
    auto all = lines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
  }
  std::optional<WindowEvent> next_request() { return requests.recv_for(std::chrono::seconds(10)); }
};

const std::vector<std::string> basic_settings = {
    "setting AreDevToolsEnabled 0",
    "setting AreDefaultContextMenusEnabled 0",
    "setting IsStatusBarEnabled 0",
    "setting IsZoomControlEnabled 0",
    "setting AreDefaultScriptDialogsEnabled 0",
    "setting IsBuiltInErrorPageEnabled 1",
};
const std::vector<std::string> newer_settings = {
    "setting AreBrowserAcceleratorKeysEnabled 0",
    "setting IsPasswordAutosaveEnabled 0",
    "setting IsGeneralAutofillEnabled 0",
    "setting IsSwipeNavigationEnabled 0",
};

// One view's start-up as the log shows it, up to its first sizing.
std::vector<std::string> start_of(std::vector<std::string> lines) {
  auto moved = std::ranges::find(lines, "moved");
  if (moved != lines.end()) lines.erase(moved + 1, lines.end());
  // The bounds follow the client area, which the next test looks at.
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("bounds "); });
  return lines;
}

std::vector<std::string> expected_start(bool newer, const std::string& address) {
  std::vector<std::string> want = {"controller"};
  if (newer) want.push_back("background FFF6F5F2");
  want.insert(want.end(), basic_settings.begin(), basic_settings.end());
  if (newer) want.insert(want.end(), newer_settings.begin(), newer_settings.end());
  for (const char* h : {"navigation", "newwindow", "permission"}) want.push_back(std::string("handler ") + h);
  if (newer) want.push_back("handler download");
  want.push_back("handler message");
  want.push_back("visible 1");
  want.push_back("navigate " + address);
  want.push_back("moved");
  return want;
}

TEST(NativePageWindow, OpensBothViewsLockedDownAndShowsOnlyTheMainWindow) {
  for (bool newer : {true, false}) {
    SCOPED_TRACE(newer ? "newer runtime" : "older runtime");
    Rig rig;
    std::optional<ScopedEnv> old;
    if (!newer) old.emplace("WEBVIEW2_STANDIN_OLD", "1");
    rig.open();
    const auto lines = rig.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "environment browser=none data=" +
                            path_to_utf8(rig.local.path() / L"Sorvel" / L"webview") + " options=none");
    EXPECT_EQ(start_of(of_window(lines, "SorvelWindow")), expected_start(newer, page));
    EXPECT_EQ(start_of(of_window(lines, "SorvelQuick")), expected_start(newer, quick_page));
    // The main view's controller was made before the quick panel's.
    EXPECT_LT(std::ranges::find(lines, "SorvelWindow controller"),
              std::ranges::find(lines, "SorvelQuick controller"));

    const HWND main = rig.main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(page_window(), main);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsWindowVisible(rig.quick()));
    wchar_t title[64] = {};
    GetWindowTextW(main, title, 64);
    EXPECT_EQ(std::wstring(title), L"Sorvel");
    auto monitors = rig.platform->monitors();
    ASSERT_TRUE(monitors);
    EXPECT_EQ(rect_of(main), main_window_place(*monitors));
    // The view fills the client area.
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_TRUE(contains(of_window(lines, "SorvelWindow"),
                         "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom)));
  }
}

// Windows' choice of dark apps, set for the test and put back after it.
class DarkApps {
 public:
  explicit DarkApps(std::optional<DWORD> light) {
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = sizeof old_;
    had_ = RegQueryValueExW(key_, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                            &size) == ERROR_SUCCESS;
    set(light);
  }
  ~DarkApps() {
    set(had_ ? std::optional<DWORD>(old_) : std::nullopt);
    RegCloseKey(key_);
  }

 private:
  void set(std::optional<DWORD> v) {
    if (v) {
      RegSetValueExW(key_, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*v), sizeof *v);
    } else {
      RegDeleteValueW(key_, L"AppsUseLightTheme");
    }
  }
  static constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

TEST(NativePageWindow, DarkAppsStartTheViewsDark) {
  struct Case {
    std::optional<DWORD> light;
    bool dark;
    const char* background;
  };
  const Case cases[] = {{0, true, "background FF18181A"},
                        {1, false, "background FFF6F5F2"},
                        {std::nullopt, false, "background FFF6F5F2"}};
  for (const Case& c : cases) {
    DarkApps apps(c.light);
    EXPECT_EQ(uses_dark_theme(), c.dark);
    Rig rig;
    rig.open();
    EXPECT_TRUE(contains(of_window(rig.lines(), "SorvelWindow"), c.background));
    EXPECT_TRUE(contains(of_window(rig.lines(), "SorvelQuick"), c.background));
  }
}

TEST(NativePageWindow, EachFailedStepGivesItsSentenceAndLeavesNoWindow) {
  struct Case {
    const char* step;
    const char* sentence;
  };
  const Case cases[] = {
      {"environment", "The WebView2 runtime is not installed or did not start."},
      {"no-environment", "The WebView2 runtime did not start."},
      {"controller", "WebView2 could not make the page."},
      {"settings", "WebView2 refused its settings."},
      {"setting", "WebView2 refused its settings."},
      {"handler", "WebView2 refused its settings."},
      {"visible", "WebView2 refused its settings."},
      {"view-later", "WebView2 has no page."},
      {"navigate", "WebView2 did not open the page."},
  };
  const auto failure_of = [](Rig& rig, bool other_apartment) {
    std::string got;
    std::thread([&] {
      if (other_apartment) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      AppWindowStart start = rig.start_record();
      Done made = create_app_window(start);
      got = made ? "made" : made.error();
      quit_app_window();
    }).join();
    return got;
  };
  for (const Case& c : cases) {
    Rig rig;
    ScopedEnv failing("WEBVIEW2_STANDIN_FAIL", c.step);
    EXPECT_EQ(failure_of(rig, false), c.sentence) << c.step;
    EXPECT_EQ(FindWindowW(L"SorvelWindow", nullptr), nullptr) << c.step;
    EXPECT_EQ(page_window(), nullptr) << c.step;
  }
  {
    Rig rig(L"standin_webview2_lacking.dll");
    EXPECT_EQ(failure_of(rig, false), "WebView2Loader.dll is not the one I know.");
  }
  {
    Rig rig;
    EXPECT_TRUE(write_file_flushed(rig.program_dir.path() / L"WebView2Loader.dll", "not a library"));
    EXPECT_EQ(failure_of(rig, false), "WebView2Loader.dll did not load.");
  }
  {
    Rig rig;
    EXPECT_EQ(failure_of(rig, true), "COM did not start for the window.");
  }
}

TEST(NativePageWindow, TheViewsAnswerThePagesEventsAndObeyOnlyItsOwnMessages) {
  Rig rig;
  rig.open();
  // Each view answers its own events, the main window's first.
  std::size_t mark = rig.lines().size();
  rig.page_raises(
      "SorvelWindow navigate http://127.0.0.1:5123/s3cret/#settings|"
      "SorvelWindow navigate http://127.0.0.1:5124/s3cret/|"
      "SorvelWindow navigate http://127.0.0.1:5123@elsewhere.example/|"
      "SorvelWindow navigate https://elsewhere.example/|"
      "SorvelWindow newwindow https://elsewhere.example/|"
      "SorvelWindow download https://elsewhere.example/file.zip|"
      "SorvelQuick permission microphone",
      7);
  EXPECT_EQ(rig.answers_since(mark),
            (std::vector<std::string>{
                "SorvelWindow navigation http://127.0.0.1:5123/s3cret/#settings cancel=0",
                "SorvelWindow navigation http://127.0.0.1:5124/s3cret/ cancel=1",
                "SorvelWindow navigation http://127.0.0.1:5123@elsewhere.example/ cancel=1",
                "SorvelWindow navigation https://elsewhere.example/ cancel=1",
                "SorvelWindow newwindow https://elsewhere.example/ handled=1",
                "SorvelWindow download https://elsewhere.example/file.zip cancel=1",
                "SorvelQuick permission microphone state=2",
            }));

  const HWND main = rig.main();
  const HWND quick = rig.quick();
  // The close box only hides.
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(main); }));
  EXPECT_TRUE(IsWindow(main));
  // "open" from elsewhere, or not exactly "open", does nothing.
  rig.page_raises("SorvelQuick message http://elsewhere.example/ open|SorvelQuick message " +
                      std::string(quick_page) + " open |SorvelQuick message " + quick_page + " Open",
                  3);
  Sleep(200);
  EXPECT_FALSE(IsWindowVisible(main));
  rig.page_raises("SorvelQuick message " + std::string(quick_page) + " open", 1);
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main); }));

  rig.platform->post_to_window(0);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(quick); }));
  rig.page_raises("SorvelQuick message http://127.0.0.1:5124/ hide quick", 1);
  Sleep(200);
  EXPECT_TRUE(IsWindowVisible(quick));
  rig.page_raises("SorvelQuick message " + std::string(quick_page) + " hide quick", 1);
  EXPECT_TRUE(eventually([&] { return !IsWindowVisible(quick); }));
}

TEST(NativePageWindow, PostedCommandsToggleThePanelOpenTheWindowAndQuit) {
  Rig rig;
  rig.open();
  const HWND main = rig.main();
  const HWND quick = rig.quick();
  rig.platform->post_to_window(0);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(quick); }));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(rect_of(quick),
            quick_panel_place({work.left, work.top, work.right - work.left, work.bottom - work.top}, 96));
  EXPECT_TRUE(GetWindowLongW(quick, GWL_EXSTYLE) & WS_EX_TOPMOST);
  rig.platform->post_to_window(0);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(quick); }));
  // The panel hides itself once another window takes the front, as a click
  // elsewhere does.
  rig.platform->post_to_window(0);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(quick); }));
  ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == quick; }));
  HWND elsewhere = CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                   200, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(elsewhere);
  EXPECT_TRUE(eventually([&] { return !IsWindowVisible(quick); }));
  DestroyWindow(elsewhere);

  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(main); }));
  rig.platform->post_to_window(2);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(main); }));

  // Any code other than 0 and 2 quits: both views are closed and the
  // windows go with the thread's loop.
  const std::size_t mark = rig.lines().size();
  rig.platform->post_to_window(7);
  ASSERT_TRUE(eventually([&] { return !IsWindow(main) && !IsWindow(quick); }));
  EXPECT_EQ(page_window(), nullptr);
  const auto after = rig.since(mark);
  EXPECT_TRUE(contains(after, "SorvelWindow close"));
  EXPECT_TRUE(contains(after, "SorvelQuick close"));
}

// Chooses from the tray menu once it shows, by the keyboard: `downs` presses
// of Down from the top, then Enter.
void choose_from_menu(int downs) {
  HWND menu = nullptr;
  ASSERT_TRUE(eventually([&] {
    menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu);
  }));
  for (int i = 0; i < downs; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

TEST(NativePageWindow, TheTrayIconTogglesOpensAndItsMenuStopsAndQuits) {
  Rig rig;
  rig.open();
  const HWND main = rig.main();
  const HWND quick = rig.quick();
  PostMessageW(main, tray_message, 1, WM_LBUTTONUP);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(quick); }));
  PostMessageW(main, tray_message, 1, WM_LBUTTONUP);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(quick); }));
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(main); }));
  PostMessageW(main, tray_message, 1, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(main); }));

  // "Stop" asks the app run to stop its work and closes nothing.
  PostMessageW(main, tray_message, 1, WM_RBUTTONUP);
  choose_from_menu(3);
  EXPECT_EQ(rig.next_request(), WindowEvent::Stop);
  EXPECT_TRUE(IsWindowVisible(main));
  // "Open Sorvel" brings the hidden window back.
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(main); }));
  PostMessageW(main, tray_message, 1, WM_CONTEXTMENU);
  choose_from_menu(1);
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main); }));
  // "Quit Sorvel" asks the app run to quit; the run then posts Quit.
  PostMessageW(main, tray_message, 1, WM_RBUTTONUP);
  choose_from_menu(4);
  EXPECT_EQ(rig.next_request(), WindowEvent::Quit);
  EXPECT_TRUE(IsWindow(main));
  // Explorer's restart is answered without harm; the window keeps running.
  PostMessageW(main, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  PostMessageW(main, tray_message, 1, WM_LBUTTONUP);
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(quick); }));
}

}  // namespace
}  // namespace sorvel
