// The window page's server as the page meets it in `sorvel app`: the address
// Edge is given, the page served once by its key, commands refused until the
// person clicks, the pictures, and quit. xdotool plays the person.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <regex>
#include <thread>

#include "e2e/page_requests.h"
#include "e2e/running_sorvel.h"
#include "system/sockets.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ask_page;
using testing::InputWindow;
using testing::Reply;
using testing::run_xdotool;
using testing::RunningSorvel;
using testing::ScopedEnv;
using testing::status;
using testing::TempFolder;
using testing::wait_until;

std::pair<int, int> jpeg_size(const std::string& jpeg) {
  const std::size_t sof = jpeg.find("\xff\xc0");
  if (sof == std::string::npos || sof + 9 > jpeg.size()) return {0, 0};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[sof + i]); };
  return {byte(7) * 256 + byte(8), byte(5) * 256 + byte(6)};
}

// A page command sent after the person's click, as the page's buttons do:
// sent again until the click has counted, at most 3 s.
Reply command_after_click(std::uint16_t port, const std::string& root, const std::string& word,
                          const std::string& body = {}) {
  Reply reply;
  if (!run_xdotool(L"click 1")) return reply;
  (void)wait_until(
      [&] {
        reply = ask_page(port, "POST", root + word, body);
        return status(reply) == "HTTP/1.1 200 OK";
      },
      3s);
  return reply;
}

class Page : public testing::DataFolders {
 protected:
  Page() : DataFolders("page") {}
  testing::StandInPowerShell powershell;
};

TEST_F(Page, TheWindowPageIsServedOnceByItsKeyAndTakesCommandsOnlyAfterAClick) {
  TempFolder programs, records, copy;
  ScopedEnv x86("ProgramFiles(x86)", path_to_utf8(programs.path()));
  ScopedEnv plain("ProgramFiles", path_to_utf8(programs.path() / L"none"));
  ScopedEnv edge_records("EDGE_STANDIN_DIR", path_to_utf8(records.path()));
  const auto folder = programs.path() / L"Microsoft" / L"Edge" / L"Application";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testing::beside_this_program(L"standin_msedge.exe"), folder / L"msedge.exe");
  std::filesystem::copy_file(testing::beside_this_program(L"sorvel.exe"), copy.path() / L"sorvel.exe");
  RunningSorvel app(L"app", outputs.path(), L"page", {}, copy.path() / L"sorvel.exe");
  ASSERT_TRUE(wait_for_door(app)) << app.err();

  std::vector<testing::Record> edge;
  ASSERT_TRUE(wait_until([&] { return !(edge = testing::records_in(records.path())).empty(); }, 30s))
      << app.err();
  const std::string first = edge[0].all("arg").at(0);
  std::smatch address;
  ASSERT_TRUE(
      std::regex_match(first, address, std::regex("--app=http://127\\.0\\.0\\.1:([0-9]+)/([0-9a-f]{32})")))
      << first;
  const auto port = static_cast<std::uint16_t>(std::stoi(address[1]));
  const std::string key = address[2];

  const Reply page = ask_page(port, "GET", "/" + key);
  ASSERT_EQ(status(page), "HTTP/1.1 200 OK") << page.head;
  std::smatch base;
  ASSERT_TRUE(std::regex_search(page.body, base, std::regex("/([0-9a-f]{32})/")));
  const std::string secret = base[1];
  EXPECT_NE(secret, key);
  EXPECT_EQ(ask_page(port, "GET", "/" + key).body, "Not here.");
  const std::string root = "/" + secret + "/";
  // On a loaded machine the rest of the app may still be starting after the
  // page was served: the first poll that is answered shows it is up.
  ASSERT_TRUE(
      wait_until([&] { return status(ask_page(port, "GET", root + "state")) == "HTTP/1.1 200 OK"; }, 120s))
      << app.err();

  EXPECT_EQ(ask_page(port, "POST", root + "ask", "what time is it").body,
            "Press a key or click in the window first.");

  // A window of ours on the screen: the person's click lands on it, and an
  // empty virtual desktop would be all black, which a capture refuses.
  InputWindow window;
  ASSERT_TRUE(window.bring_to_front());
  const Reply screen = ask_page(port, "GET", root + "screen?t=1");
  ASSERT_EQ(status(screen), "HTTP/1.1 200 OK") << screen.body;
  EXPECT_NE(screen.head.find("Content-Type: image/jpeg"), std::string::npos);
  EXPECT_EQ(jpeg_size(screen.body), (std::pair<int, int>{960, 600}));
  const Reply face = ask_page(port, "GET", root + "face/idle");
  ASSERT_EQ(status(face), "HTTP/1.1 200 OK") << face.body;
  ASSERT_GE(face.body.size(), 24u);
  EXPECT_EQ(face.body.substr(1, 3), "PNG");
  EXPECT_EQ(face.body.substr(16, 8), std::string("\0\0\0\xf0\0\0\0\xf0", 8));

  // The person clicks the window; the page's command then runs.
  const POINT inside = window.screen_point(100, 100);
  ASSERT_TRUE(run_xdotool(L"mousemove " + std::to_wstring(inside.x) + L" " + std::to_wstring(inside.y)));
  Sleep(200);
  const Reply asked = command_after_click(port, root, "ask", "what time is it");
  ASSERT_EQ(status(asked), "HTTP/1.1 200 OK") << asked.body;
  bool heard = false;
  ASSERT_TRUE(wait_until(
      [&] {
        const Reply state = ask_page(port, "GET", root + "state?after=0");
        heard = state.body.find(R"({"number":1,"text":"what time is it","took":null,"who":"you"})") !=
                std::string::npos;
        return heard;
      },
      20s));

  // The first setup's try, with no brain chosen, is answered by an instant
  // command that names what is open.
  const Reply tried = command_after_click(port, root, "first-try");
  ASSERT_EQ(status(tried), "HTTP/1.1 200 OK") << tried.body;
  EXPECT_EQ(tried.body, "what is open");
  const std::regex answered(
      R"re("text":"(Nothing is open\.|You have [^"]+ open\.)","took":(null|[0-9]+),"who":"sorvel")re");
  std::string lines;
  EXPECT_TRUE(wait_until(
      [&] {
        lines = ask_page(port, "GET", root + "state?after=1").body;
        return std::regex_search(lines, answered);
      },
      20s))
      << lines;

  const Reply quit = command_after_click(port, root, "quit");
  ASSERT_EQ(status(quit), "HTTP/1.1 200 OK") << quit.body;
  bool closing = false;
  for (int i = 0; i < 100 && !closing; ++i) {
    const Reply state = ask_page(port, "GET", root + "state");
    if (state.body.empty()) break;
    closing = state.body.find("\"closing\":true") != std::string::npos;
    if (!closing) Sleep(20);
  }
  EXPECT_TRUE(closing);
  EXPECT_EQ(app.wait_exit(30000ms).value_or(99), 0u) << app.err();
}

}  // namespace
}  // namespace sorvel
