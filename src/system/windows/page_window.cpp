#include "system/page_window.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "system/detached.h"
#include "system/env.h"
#include "system/files.h"
#include "system/program.h"
#include "system/windows/app_window.h"
#include "system/windows/child.h"
#include "system/windows/child_job.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

// The window thread's one answer. Once the opener stops waiting it marks the
// answer abandoned under the same lock, so the thread cannot both be given
// up on and go on to run its windows.
struct WindowReply {
  std::mutex lock;
  std::condition_variable answered;
  std::optional<Done> outcome;
  bool abandoned = false;
};

void window_thread(AppWindowStart start, std::shared_ptr<WindowReply> reply, PageWindowMakers makers) {
  Done made = makers.create(start);
  bool keep = false;
  {
    std::lock_guard g(reply->lock);
    if (!reply->abandoned) {
      keep = static_cast<bool>(made);
      reply->outcome = std::move(made);
    }
  }
  reply->answered.notify_all();
  if (!keep) {
    makers.quit();
    return;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool is_plain_file(const std::filesystem::path& p) {
  const DWORD attributes = GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void say_on_stderr(const std::string& line) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD put = 0;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const std::wstring w = to_wide(text);
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &put, nullptr);
  } else {
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  }
}

Result<PageWindowOutcome> open_in_edge(const Platform& platform, const std::string& page_address) {
  std::optional<std::filesystem::path> edge;
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles"}) {
    auto folder = env_var(var);
    if (!folder || folder->empty()) continue;
    auto candidate = path_from_utf8(*folder) / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    if (is_plain_file(candidate)) {
      edge = candidate;
      break;
    }
  }
  if (!edge) return fail("My window needs Microsoft Edge, which I did not find.");
  auto local = platform.local_data_dir();
  if (!local) return fail("I have no place for my window's files.");
  ChildSpec spec;
  spec.program = *edge;
  spec.args = edge_arguments(page_address, *local / L"window", platform.monitors());
  spec.creation_flags = 0;
  if (HANDLE job = child_process_job()) spec.jobs.push_back(job);
  auto child = start_child(spec);
  if (!child) return fail("Microsoft Edge did not start, so I have no window.");
  return PageWindowOutcome::Browser;
}

}  // namespace

Result<PageWindowOutcome> open_page_window_with(const Platform& platform,
                                                const std::optional<std::filesystem::path>& program,
                                                const std::string& page_address,
                                                const std::string& quick_address, Sender<WindowEvent> events,
                                                const PageWindowMakers& makers) {
  if (auto local = platform.local_data_dir()) {
    std::optional<std::string> reason;
    const std::filesystem::path loader = program && program->has_parent_path()
                                             ? program->parent_path() / L"WebView2Loader.dll"
                                             : std::filesystem::path();
    if (loader.empty() || !is_plain_file(loader)) {
      reason = "WebView2Loader.dll is not beside the program.";
    } else {
      auto reply = std::make_shared<WindowReply>();
      AppWindowStart start{loader, *local / L"webview", page_address, quick_address, std::move(events)};
      try {
        start_detached(window_thread, std::move(start), reply, makers);
        std::unique_lock g(reply->lock);
        reply->answered.wait_for(g, makers.wait, [&] { return reply->outcome.has_value(); });
        if (!reply->outcome) {
          reply->abandoned = true;
          reason = "WebView2 took too long to start.";
        } else if (!*reply->outcome) {
          reason = reply->outcome->error();
        } else {
          return PageWindowOutcome::Native;
        }
      } catch (const std::system_error&) {
        reason = "WebView2 took too long to start.";
      }
    }
    say_on_stderr(*reason + " My window opens in Edge instead.");
  }
  return open_in_edge(platform, page_address);
}

Result<PageWindowOutcome> WindowsPlatform::open_page_window(const std::string& page_address,
                                                            const std::string& quick_address,
                                                            Sender<WindowEvent> events) const {
  return open_page_window_with(*this, own_program_path(), page_address, quick_address, std::move(events),
                               PageWindowMakers{});
}

}  // namespace sorvel
