#pragma once
// Sorvel's own page window hosting WebView2, with the quick panel and the
// tray icon, made on the window thread that then runs their message loop.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "channel.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

struct AppWindowStart {
  std::filesystem::path loader;     // WebView2Loader.dll beside the program
  std::filesystem::path user_data;  // WebView2's own folder
  std::string page_address;
  std::string quick_address;
  Sender<WindowEvent> events;  // the tray menu's Stop and Quit
};

// Makes the windows on the calling thread, or answers why it could not.
[[nodiscard]] Done create_app_window(AppWindowStart& start);
// Takes down what create_app_window made on this thread.
void quit_app_window();

// What opens the page window: the makers of the window thread and how long to
// wait for its answer. Tests give their own.
struct PageWindowMakers {
  std::function<Done(AppWindowStart&)> create = create_app_window;
  std::function<void()> quit = quit_app_window;
  Duration wait = std::chrono::seconds(30);
};

// The page window in Sorvel's own window, else in Edge: open_page_window with
// the makers and the program file given.
[[nodiscard]] Result<PageWindowOutcome> open_page_window_with(
    const Platform& platform, const std::optional<std::filesystem::path>& program,
    const std::string& page_address, const std::string& quick_address, Sender<WindowEvent> events,
    const PageWindowMakers& makers);

}  // namespace sorvel
