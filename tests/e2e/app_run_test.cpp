// The app run as a person meets it: one running copy, its door files, a
// second start, `app --toggle` closing it, `do` and `demo`.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/running_sorvel.h"
#include "system/files.h"
#include "system/sockets.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::RunningSorvel;
using testing::ScopedEnv;
using testing::TempFolder;

class AppRun : public testing::DataFolders {
 protected:
  AppRun() : DataFolders("app-run") {}
  // An app run asks PowerShell for the Start-menu list and does not wait for
  // it at its end. Wine's own powershell.exe can stay waiting then, holding
  // the test's output open: the children of the test's copies are ended.
  void TearDown() override { testing::end_children_of(started_ids); }

  ProgramRun run(const std::wstring& args) {
    ProgramRun r = testing::run_program(testing::beside_this_program(L"sorvel.exe"), args, {}, 60000);
    started_ids.push_back(r.process_id);
    return r;
  }
  std::vector<DWORD> started_ids;
  // Every app run asks PowerShell for the Start-menu apps at its start. Wine's
  // own powershell.exe may never end, and a child left running would hold the
  // test's output open; our stand-in answers with no apps at once.
  testing::StandInPowerShell powershell;
};

TEST_F(AppRun, OneRunningCopyWithItsDoorUntilAToggleClosesIt) {
  RunningSorvel first(L"start", outputs.path(), L"first");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for_door(first)) << first.err();

  // The second line names the app's process.
  const std::regex line("([0-9]+) ([0-9a-f]{32})\npid " + std::to_string(first.process_id()));
  const std::string door = *file(L"door.txt");
  const std::string addon = *file(L"add-on-door.txt");
  std::smatch d, a;
  ASSERT_TRUE(std::regex_match(door, d, line)) << door;
  ASSERT_TRUE(std::regex_match(addon, a, line)) << addon;
  EXPECT_EQ(d[1], a[1]);
  EXPECT_NE(d[2], a[2]);

  // The door listens on the loopback address and lets in only a client with
  // a token it gave out.
  const auto port = static_cast<std::uint16_t>(std::stoi(d[1]));
  for (const auto& [token, welcome] :
       {std::pair{d[2].str(), true}, std::pair{a[2].str(), true}, std::pair{std::string(32, '0'), false}}) {
    auto stream = connect_loopback(port, 2000ms);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->write_all(token + "\n"));
    auto answer = (*stream)->read_line(16);
    EXPECT_EQ(answer.has_value(), welcome) << token;
    if (welcome) EXPECT_EQ(answer.value_or(""), "ok");
  }

  for (const wchar_t* args : {L"start", L"do \"open notepad\""}) {
    ProgramRun second = run(args);
    EXPECT_EQ(second.exit_code, 1u) << from_wide(args);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "Sorvel is running already.\n");
  }

  // The demo never claims the single instance, so it runs beside the app.
  {
    RunningSorvel demo(L"demo", outputs.path(), L"demo");
    ASSERT_TRUE(demo.started());
    EXPECT_FALSE(demo.wait_exit(3000ms).has_value()) << demo.err();
    EXPECT_EQ(demo.err().find("running already"), std::string::npos);
  }

  ProgramRun toggle = run(L"app --toggle");
  EXPECT_EQ(toggle.exit_code, 0u);
  EXPECT_EQ(toggle.out, "");
  EXPECT_EQ(toggle.err, "");

  std::optional<DWORD> code = first.wait_exit(30000ms);
  ASSERT_TRUE(code.has_value()) << "the running copy did not close";
  EXPECT_EQ(*code, 0u) << first.err();
  EXPECT_EQ(first.out(), "");
  EXPECT_FALSE(file(L"door.txt").has_value());
  EXPECT_FALSE(file(L"add-on-door.txt").has_value());

  // With no copy running the next start claims the instance again.
  RunningSorvel again(L"start", outputs.path(), L"again");
  ASSERT_TRUE(wait_for_door(again)) << again.err();
}

TEST_F(AppRun, ADoorFileEditedByHandStaysAfterTheEnd) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  ASSERT_TRUE(write_file_flushed(data(L"door.txt"), "mine now"));
  EXPECT_EQ(run(L"app --toggle").exit_code, 0u);
  ASSERT_TRUE(app.wait_exit(30000ms).has_value());
  EXPECT_EQ(file(L"door.txt").value_or("<gone>"), "mine now");
  EXPECT_FALSE(file(L"add-on-door.txt").has_value());
}

TEST_F(AppRun, DoWithAnEmptyTextEndsCleanlyAndPrintsItsExchange) {
  ProgramRun r = run(L"do \"\"");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  // Every printed line is one said-log line in its printed form.
  const std::regex said(R"((You: .*|Sorvel: .*|\(.*\)))");
  std::istringstream lines(r.out);
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) EXPECT_TRUE(std::regex_match(l, said)) << l;
  EXPECT_GE(count, 1) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_FALSE(file(L"door.txt").has_value());
  EXPECT_FALSE(file(L"add-on-door.txt").has_value());
  // Nothing of this run holds the single instance any more.
  RunningSorvel next(L"start", outputs.path(), L"next");
  EXPECT_TRUE(wait_for_door(next)) << next.err();
}

TEST_F(AppRun, McpRelaysToTheRunningCopysDoor) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  RunningSorvel mcp(L"mcp", outputs.path(), L"mcp", "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n");
  ASSERT_EQ(mcp.wait_exit(30000ms).value_or(99), 0u) << mcp.err();
  // The running copy's door answered the one request with one line.
  const std::string out = mcp.out();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_NE(out.find("\"id\":7"), std::string::npos) << out;
  EXPECT_FALSE(app.wait_exit(0ms).has_value()) << "the running copy ended";
}

TEST_F(AppRun, McpWithoutARunningCopyServesItsOwnSessionUntilItsInputEnds) {
  RunningSorvel mcp(L"mcp", outputs.path(), L"mcp");
  ASSERT_EQ(mcp.wait_exit(60000ms).value_or(99), 0u) << mcp.err();
  EXPECT_EQ(mcp.out(), "");
  EXPECT_FALSE(file(L"door.txt").has_value());
  EXPECT_FALSE(file(L"add-on-door.txt").has_value());
}

TEST_F(AppRun, McpStartedForAGoneSorvelSaysSo) {
  ScopedEnv door("SORVEL_DOOR", "1 00000000000000000000000000000000");
  ProgramRun r = run(L"mcp");
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "The Sorvel that started this is gone.\n");
}

TEST_F(AppRun, ThePageOpensInEdgeWhenSorvelCannotHostItAndTheRunGoesOnWithoutEither) {
  struct Case {
    bool edge;
    bool loader;
    const char* err;
  } cases[] = {
      {true, false, "WebView2Loader.dll is not beside the program. My window opens in Edge instead.\n"},
      {true, true, "WebView2Loader.dll did not load. My window opens in Edge instead.\n"},
      {false, false,
       "WebView2Loader.dll is not beside the program. My window opens in Edge instead.\n"
       "My window needs Microsoft Edge, which I did not find. Sorvel runs without its window.\n"},
  };
  for (const auto& c : cases) {
    TempFolder programs, records, copy;
    ScopedEnv x86("ProgramFiles(x86)", path_to_utf8(programs.path()));
    ScopedEnv plain("ProgramFiles", path_to_utf8(programs.path() / L"none"));
    ScopedEnv edge_records("EDGE_STANDIN_DIR", path_to_utf8(records.path()));
    if (c.edge) {
      const auto folder = programs.path() / L"Microsoft" / L"Edge" / L"Application";
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(testing::beside_this_program(L"standin_msedge.exe"), folder / L"msedge.exe");
    }
    std::filesystem::copy_file(testing::beside_this_program(L"sorvel.exe"), copy.path() / L"sorvel.exe");
    if (c.loader) ASSERT_TRUE(write_file_flushed(copy.path() / L"WebView2Loader.dll", "loader"));
    RunningSorvel app(L"app", outputs.path(), L"page-app", {}, copy.path() / L"sorvel.exe");
    ASSERT_TRUE(wait_for_door(app)) << app.err();
    std::vector<testing::Record> edge;
    for (int i = 0; i < 250 && c.edge && edge.empty(); ++i) {
      edge = testing::records_in(records.path());
      if (edge.empty()) std::this_thread::sleep_for(20ms);
    }
    if (c.edge) {
      ASSERT_EQ(edge.size(), 1u) << app.err();
      const auto args = edge[0].all("arg");
      ASSERT_EQ(args.size(), 12u);
      EXPECT_EQ(args[0].rfind("--app=http://127.0.0.1:", 0), 0u) << args[0];
      EXPECT_EQ(args[11], "--window-position=60,60");
      EXPECT_EQ(edge[0].get("job"), "yes");
    }
    // The page opens after the door is ready, so its sentences may come a little later.
    for (int i = 0; i < 1500 && !app.err().ends_with(c.err); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(app.err().ends_with(c.err)) << app.err();
    ProgramRun toggle = run(L"app --toggle");
    EXPECT_EQ(toggle.exit_code, 0u) << toggle.err;
    EXPECT_EQ(app.wait_exit(30000ms).value_or(99), 0u) << app.err();
    if (c.edge) {
      // Edge was in the run's job, so it ended with the run.
      HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(edge[0].get("pid")));
      if (p) {
        EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
        CloseHandle(p);
      }
    }
  }
}

// Sorvel's own window, with our stand-in WebView2 beside a copy of the
// program: a second `app` brings the hidden window back, and the tray's
// "Quit Sorvel" ends the run.
TEST_F(AppRun, WithTheLoaderBesideItAppShowsItsOwnWindowUntilTheTrayQuits) {
  TempFolder copy, logs;
  ScopedEnv log("WEBVIEW2_STANDIN_LOG", path_to_utf8(logs.path() / L"webview2.log"));
  std::filesystem::copy_file(testing::beside_this_program(L"sorvel.exe"), copy.path() / L"sorvel.exe");
  std::filesystem::copy_file(testing::beside_this_program(L"standin_webview2.dll"),
                             copy.path() / L"WebView2Loader.dll");
  RunningSorvel app(L"app", outputs.path(), L"own-window", {}, copy.path() / L"sorvel.exe");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  HWND main = nullptr;
  for (int i = 0; i < 1500 && !(main && IsWindowVisible(main)); ++i) {
    main = FindWindowW(L"SorvelWindow", L"Sorvel");
    if (!main || !IsWindowVisible(main)) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(main && IsWindowVisible(main)) << app.err();
  const HWND quick = FindWindowW(L"SorvelQuick", L"Sorvel quick panel");
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(IsWindowVisible(quick));
  RECT r{};
  GetWindowRect(main, &r);
  EXPECT_LE(r.right - r.left, 1180);
  EXPECT_LE(r.bottom - r.top, 800);
  const std::string log_text = read_whole_file(logs.path() / L"webview2.log").value_or("");
  EXPECT_NE(log_text.find("SorvelWindow navigate http://127.0.0.1:"), std::string::npos) << log_text;
  EXPECT_EQ(app.err().find("Edge"), std::string::npos) << app.err();

  PostMessageW(main, WM_CLOSE, 0, 0);
  for (int i = 0; i < 500 && IsWindowVisible(main); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(IsWindowVisible(main));
  ProgramRun second = run(L"app");
  EXPECT_EQ(second.exit_code, 0u) << second.err;
  for (int i = 0; i < 500 && !IsWindowVisible(main); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(IsWindowVisible(main));

  // A right click on the tray icon, then the menu's last item.
  PostMessageW(main, WM_APP + 2, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  for (int i = 0; i < 500 && !(menu && IsWindowVisible(menu)); ++i) {
    menu = FindWindowW(L"#32768", nullptr);
    if (!menu || !IsWindowVisible(menu)) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(menu && IsWindowVisible(menu));
  for (int i = 0; i < 4; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(app.wait_exit(30000ms).value_or(99), 0u) << app.err();
  EXPECT_FALSE(IsWindow(main));
}

}  // namespace
}  // namespace sorvel
