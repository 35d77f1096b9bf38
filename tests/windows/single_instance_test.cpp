// One running copy a session, and commands posted to the page window, against
// the real event and message services (Wine).
#include "system/windows/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "system/random.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {
namespace {

// A name no other test or running copy uses.
std::wstring fresh_event_name() {
  auto token = random_token();
  EXPECT_TRUE(token.has_value());
  return L"Local\\SorvelTest" + to_wide(token.value_or("fallback"));
}

// The signal reaches the polls through a waiting thread, so a poll right
// after the signal may come a moment early.
bool seen_soon(InstanceSignal& signal) {
  for (int i = 0; i < 200; ++i) {
    if (signal.poll()) return true;
    Sleep(10);
  }
  return false;
}

TEST(SingleInstance, FirstClaimGetsTheSignalAndEachToggleIsSeenByOnePoll) {
  const std::wstring name = fresh_event_name();
  auto first = claim_named_instance(name.c_str(), false);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->poll());

  // A plain later start finds the copy and leaves it alone.
  EXPECT_EQ(claim_named_instance(name.c_str(), false), nullptr);
  EXPECT_FALSE(first->poll());

  // A toggling start signals it: the next poll sees it, the one after does not.
  EXPECT_EQ(claim_named_instance(name.c_str(), true), nullptr);
  EXPECT_TRUE(seen_soon(*first));
  Sleep(50);
  EXPECT_FALSE(first->poll());

  EXPECT_EQ(claim_named_instance(name.c_str(), true), nullptr);
  EXPECT_TRUE(seen_soon(*first));
  Sleep(50);
  EXPECT_FALSE(first->poll());

  // Once the running copy lets go, the next start is the first again.
  first.reset();
  auto next = claim_named_instance(name.c_str(), false);
  EXPECT_NE(next, nullptr);
}

TEST(SingleInstance, OfClaimsAtTheSameMomentExactlyOneWins) {
  const std::wstring name = fresh_event_name();
  constexpr int starters = 8;
  std::vector<std::unique_ptr<InstanceSignal>> got(starters);
  std::barrier together(starters);
  std::vector<std::thread> threads;
  for (int i = 0; i < starters; ++i) {
    threads.emplace_back([&, i] {
      together.arrive_and_wait();
      got[i] = claim_named_instance(name.c_str(), false);
    });
  }
  for (auto& t : threads) t.join();
  int winners = 0;
  for (const auto& g : got) winners += g != nullptr;
  EXPECT_EQ(winners, 1);
}

TEST(SingleInstance, PlatformClaimUsesTheSessionEvent) {
  PlatformPtr p = make_windows_platform();
  auto mine = p->claim_single_instance(false);
  ASSERT_NE(mine, nullptr);
  HANDLE seen = OpenEventW(SYNCHRONIZE, FALSE, L"Local\\SorvelApp");
  EXPECT_NE(seen, nullptr);
  if (seen) CloseHandle(seen);
  EXPECT_EQ(p->claim_single_instance(true), nullptr);
  EXPECT_TRUE(seen_soon(*mine));
  EXPECT_FALSE(mine->poll());
}

// A hidden window that stands for a page window and records what it is sent.
class CommandWindow {
 public:
  explicit CommandWindow(const wchar_t* class_name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CommandWindow::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    window =
        CreateWindowExW(0, class_name, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    received().clear();
  }
  ~CommandWindow() { DestroyWindow(window); }

  // The commands that reached the window so far (first parameter, and whether
  // the second was 0).
  std::vector<std::pair<WPARAM, bool>> take() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    auto out = received();
    received().clear();
    return out;
  }

  HWND window = nullptr;

 private:
  static std::vector<std::pair<WPARAM, bool>>& received() {
    static std::vector<std::pair<WPARAM, bool>> r;
    return r;
  }
  static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == app_window_message) {
      received().emplace_back(wp, lp == 0);
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  }
};

TEST(WindowCommands, WakeFindsTheRunningCopysWindowAndAsksItToOpen) {
  PlatformPtr p = make_windows_platform();
  // The running copy shows its page in a browser: no window to wake.
  ASSERT_EQ(FindWindowW(L"SorvelWindow", nullptr), nullptr);
  EXPECT_FALSE(p->wake_running_copy());

  CommandWindow page(L"SorvelWindow");
  ASSERT_NE(page.window, nullptr);
  EXPECT_TRUE(p->wake_running_copy());
  EXPECT_EQ(page.take(), (std::vector<std::pair<WPARAM, bool>>{{2, true}}));
}

TEST(WindowCommands, PostReachesThePageWindowOnlyOnceItIsSet) {
  PlatformPtr p = make_windows_platform();
  CommandWindow page(L"SorvelTestPage");
  ASSERT_NE(page.window, nullptr);

  set_page_window(nullptr);
  p->post_to_window(0);
  EXPECT_TRUE(page.take().empty());

  set_page_window(page.window);
  p->post_to_window(0);
  std::thread([&] { p->post_to_window(1); }).join();  // any thread may post
  EXPECT_EQ(page.take(), (std::vector<std::pair<WPARAM, bool>>{{0, true}, {1, true}}));
  set_page_window(nullptr);
}

}  // namespace
}  // namespace sorvel
