// The whole picture-size test on the Wine desktop: the stand-in window with
// three buttons in front, its controls read through the buttons platform (Wine's
// automation names none), the real capture and JPEG, and the requests to the
// scripted Claude API or to our llama-server stand-in.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <fstream>

#include "brain/sizes.h"
#include "jpeg.h"
#include "settings.h"
#include "support/captured_console.h"
#include "support/scripted_messages_server.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;
namespace sse = testing::sse;

class WindowsSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(buttons.window(), nullptr);
    ASSERT_TRUE(buttons.bring_to_front());
    platform->know(buttons);
    auto front = platform->front_window();
    ASSERT_TRUE(front);
    auto controls = platform->front_window_controls(front->id);
    ASSERT_TRUE(controls);
    auto monitors = platform->monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    monitor = monitors->front();
    targets = list_named_buttons(*controls, monitor, front->rect);
    ASSERT_EQ(targets.size(), 3u);
  }

  // Every target's middle, in a picture of the monitor `side` long.
  std::string all_found(std::uint32_t side) const {
    const PictureSize picture = screenshot_size(static_cast<std::uint32_t>(monitor.rect.width),
                                                static_cast<std::uint32_t>(monitor.rect.height), side);
    nlohmann::json points = nlohmann::json::object();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const ScreenRect& r = targets[i].rect;
      const double x = (r.x + r.width / 2.0 - monitor.rect.x) * picture.width / monitor.rect.width;
      const double y = (r.y + r.height / 2.0 - monitor.rect.y) * picture.height / monitor.rect.height;
      points[std::to_string(i + 1)] = {x, y};
    }
    return points.dump();
  }

  TempFolder temp{"sizes"};
  ScopedEnv roaming{"APPDATA", path_to_utf8(temp.path() / L"roaming")};
  ScopedEnv local{"LOCALAPPDATA", path_to_utf8(temp.path() / L"local")};
  ScopedEnv private_mode{"SORVEL_PRIVATE", std::nullopt};
  ScopedEnv claude_size{"SORVEL_PICTURE_CLAUDE", std::nullopt};
  ScopedEnv local_size{"SORVEL_PICTURE_LOCAL", std::nullopt};
  testing::ButtonsWindow buttons{temp.path() / L"clicks.txt", RECT{100, 100, 520, 240}};
  std::shared_ptr<testing::ButtonsPlatform> platform =
      std::make_shared<testing::ButtonsPlatform>(make_windows_platform());
  MonitorInfo monitor;
  std::vector<NamedElement> targets;
  testing::CapturedConsole console;
};

TEST_F(WindowsSizeTest, TheClaudeApiWithEightRequests) {
  testing::ScriptedMessagesServer server;
  ScopedEnv brain("SORVEL_BRAIN", "claude");
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-size-test");
  ScopedEnv address("SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port()));
  for (std::uint32_t size : sizes_tried)
    for (int model = 0; model < 2; ++model)
      server.push(testing::Script::stream(sse::reply(sse::text_block({all_found(size)}))));
  Done outcome = picture_size_test(platform, SizesSystem{}, console);
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << console.out_text;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 8u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.body["output_config"], (nlohmann::json{{"effort", "low"}}));
    const std::string jpeg = request.body["messages"][0]["content"][0]["source"]["data"];
    EXPECT_FALSE(jpeg.empty());
  }
  EXPECT_NE(console.out_text.find("3/3 found"), std::string::npos) << console.out_text;
  EXPECT_NE(console.out_text.find("Best: 512, "), std::string::npos) << console.out_text;
  EXPECT_EQ(load_settings(*platform).values["picture_claude"], "512");
}

TEST_F(WindowsSizeTest, TheLocalStandInWithFourRequestsAndNoKey) {
  const fs::path models = temp.path() / L"models";
  fs::create_directories(models);
  const fs::path model = models / L"seeing.gguf";
  std::ofstream(model, std::ios::binary) << "GGUF";
  std::ofstream(models / L"mmproj-seeing.gguf", std::ios::binary) << "GGUF";
  for (std::size_t i = 0; i < sizes_tried.size(); ++i)
    std::ofstream(fs::path(model.wstring() + L".reply-" + std::to_wstring(i + 1)), std::ios::binary)
        << sse::reply(sse::text_block({all_found(sizes_tried[i])}));
  ScopedEnv brain("SORVEL_BRAIN", "local " + path_to_utf8(models));
  ScopedEnv program("SORVEL_LLAMA_SERVER",
                    path_to_utf8(testing::beside_this_program(L"standin_llama_server.exe")));
  ScopedEnv tmp("TMP", path_to_utf8(temp.path()));
  ScopedEnv temp_env("TEMP", path_to_utf8(temp.path()));
  Done outcome = picture_size_test(platform, SizesSystem{}, console);
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << console.out_text;
  for (int i = 1; i <= 4; ++i) {
    const std::string asked =
        read_whole_file(fs::path(model.wstring() + L".request-" + std::to_wstring(i))).value_or("(none)");
    EXPECT_TRUE(asked.starts_with("no key\n")) << asked.substr(0, 40);
  }
  EXPECT_FALSE(fs::exists(fs::path(model.wstring() + L".request-5")));
  EXPECT_EQ(load_settings(*platform).values["picture_local"], "512");
}

}  // namespace
}  // namespace sorvel
