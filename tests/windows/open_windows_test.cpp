// The open-window list, the front window, window actions and Sorvel's own
// windows against the real desktop: Wine's notepad, stand-in windows of other
// processes and a window of the test's own.
#include "system/windows/open_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "system/windows/child_job.h"
#include "system/windows/windows_platform.h"
#include "windows/input_window.h"
#include "windows/stand_in_window.h"

namespace sorvel {
namespace {

using testing::InputWindow;
using testing::Notepad;
using testing::StandInWindow;
using testing::wait_until;

std::string id_of(HWND w) {
  return window_id_of(w);
}

const OpenWindow* find(const std::vector<OpenWindow>& list, HWND w) {
  auto it = std::find_if(list.begin(), list.end(), [&](const OpenWindow& o) { return o.id == id_of(w); });
  return it == list.end() ? nullptr : &*it;
}

TEST(OpenWindowsTest, ListsOtherProgramsWindowsButNotSorvelsOwn) {
  PlatformPtr p = make_windows_platform();
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  StandInWindow plain({L"Sorvel notes", RGB(10, 200, 10), RECT{50, 50, 250, 200}});
  StandInWindow sorvel_titled({L"Sorvel", RGB(10, 10, 200), RECT{60, 60, 260, 210}});
  StandInWindow tool({L"Sorvel tool palette", RGB(200, 10, 10), RECT{70, 70, 270, 220}, false, true});
  InputWindow own;
  ASSERT_NE(plain.window(), nullptr);
  ASSERT_NE(sorvel_titled.window(), nullptr);
  ASSERT_NE(tool.window(), nullptr);

  const auto list = p->list_open_windows();
  const OpenWindow* n = find(list, notepad.window());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->app, "notepad");
  EXPECT_NE(n->title.find("Notepad"), std::string::npos) << n->title;
  EXPECT_FALSE(n->minimized);
  const OpenWindow* s = find(list, plain.window());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->app, "standin_window");
  EXPECT_EQ(s->title, "Sorvel notes");
  EXPECT_EQ(find(list, sorvel_titled.window()), nullptr);  // exactly "Sorvel"
  EXPECT_EQ(find(list, tool.window()), nullptr);
  EXPECT_EQ(find(list, own.window()), nullptr);  // Sorvel's own process
  EXPECT_LE(std::count_if(list.begin(), list.end(), [](const OpenWindow& o) { return o.in_front; }), 1);
}

TEST(OpenWindowsTest, TheWindowOfAChildProcessIsSorvelsOwn) {
  PlatformPtr p = make_windows_platform();
  StandInWindow child({L"Sorvel child test", RGB(1, 2, 3), RECT{80, 80, 280, 230}});
  ASSERT_NE(child.window(), nullptr);
  EXPECT_FALSE(p->is_own_window(id_of(child.window())));
  ASSERT_NE(find(p->list_open_windows(), child.window()), nullptr);

  HANDLE job = child_process_job();
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(AssignProcessToJobObject(job, child.process()));
  EXPECT_TRUE(p->is_own_window(id_of(child.window())));
  EXPECT_EQ(find(p->list_open_windows(), child.window()), nullptr);
}

TEST(OpenWindowsTest, OwnWindowsAndBadIds) {
  PlatformPtr p = make_windows_platform();
  InputWindow own;
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  EXPECT_TRUE(p->is_own_window(id_of(own.window())));
  EXPECT_TRUE(p->is_own_window("+" + id_of(own.window())));
  EXPECT_FALSE(p->is_own_window(id_of(notepad.window())));
  for (const char* bad : {"", "+", "-1", "12a", "0", "18446744073709551616"}) {
    EXPECT_FALSE(p->is_own_window(bad)) << bad;
    EXPECT_FALSE(p->window_action(WindowAction::Show, bad)) << bad;
  }
}

TEST(OpenWindowsTest, FrontWindowIsNotepadOnceShown) {
  PlatformPtr p = make_windows_platform();
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  const std::string id = id_of(notepad.window());
  EXPECT_TRUE(p->window_action(WindowAction::Show, id));
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == notepad.window(); }));
  auto front = p->front_window();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->id, id);
  EXPECT_EQ(front->app, "notepad");
  EXPECT_NE(front->title.find("Notepad"), std::string::npos) << front->title;
  RECT r{};
  GetWindowRect(notepad.window(), &r);
  EXPECT_EQ(front->rect, (ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top}));
  EXPECT_FALSE(front->elevated);
  // Now the top of the z-order, it is the window the person works in.
  const auto list = p->list_open_windows();
  const OpenWindow* n = find(list, notepad.window());
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->in_front);
}

TEST(OpenWindowsTest, TheFrontWindowMayBeSorvelsOwn) {
  PlatformPtr p = make_windows_platform();
  InputWindow own;
  ASSERT_TRUE(own.bring_to_front());
  auto front = p->front_window();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->id, id_of(own.window()));
  EXPECT_EQ(front->title, "Sorvel input test");
  EXPECT_EQ(front->app, "windows_tests");
}

TEST(OpenWindowsTest, MinimizeShowMaximizeAndClose) {
  PlatformPtr p = make_windows_platform();
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  const std::string id = id_of(notepad.window());

  EXPECT_TRUE(p->window_action(WindowAction::Minimize, id));
  EXPECT_TRUE(wait_until([&] { return IsIconic(notepad.window()) != FALSE; }));
  const OpenWindow* listed = nullptr;
  auto list = p->list_open_windows();
  listed = find(list, notepad.window());
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(listed->minimized);
  EXPECT_FALSE(listed->in_front);

  EXPECT_TRUE(p->window_action(WindowAction::Show, id));
  EXPECT_FALSE(IsIconic(notepad.window()));
  EXPECT_EQ(GetForegroundWindow(), notepad.window());

  EXPECT_TRUE(p->window_action(WindowAction::Maximize, id));
  EXPECT_TRUE(wait_until([&] { return IsZoomed(notepad.window()) != FALSE; }));
  EXPECT_EQ(GetForegroundWindow(), notepad.window());

  StandInWindow closing({L"Sorvel close test", RGB(9, 9, 9), RECT{90, 90, 290, 240}});
  ASSERT_NE(closing.window(), nullptr);
  const std::string closing_id = id_of(closing.window());
  EXPECT_TRUE(p->window_action(WindowAction::Close, closing_id));
  EXPECT_EQ(WaitForSingleObject(closing.process(), 10000), WAIT_OBJECT_0);
  // A window that is gone is no window for any action.
  EXPECT_FALSE(p->window_action(WindowAction::Minimize, closing_id));
  EXPECT_FALSE(p->window_action(WindowAction::Close, closing_id));
}

}  // namespace
}  // namespace sorvel
