// Sorvel's own input and the input watch against the real system (Wine):
// typing, chords, clicks and wheel turns landing on a window of the test's own,
// the hooks telling Sorvel's input from other programs' and the person's
// (xdotool plays the person), the liveness check and the talk key.
#include "system/input.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/events.h"
#include "system/windows/dpi.h"
#include "system/windows/input.h"
#include "system/windows/windows_platform.h"
#include "unicode.h"
#include "windows/input_window.h"

namespace sorvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::InputWindow;
using testing::run_xdotool;
using testing::wait_until;
using Kind = Key::Kind;

using IA = InputAction;

IA move_to(POINT p) {
  return IA::move_to(p.x, p.y);
}

void send_all(const Platform& p, const std::vector<InputAction>& actions) {
  for (const auto& a : actions) ASSERT_TRUE(p.send_input(a)) << static_cast<int>(a.kind);
}

void type_text(const Platform& p, const std::string& text) {
  for (char32_t c : utf8_to_u32(text))
    ASSERT_TRUE(p.send_input(IA::type_char(c))) << static_cast<std::uint32_t>(c);
}

// Input as another program injects it: no marker.
void foreign_key(WORD vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

void foreign_mouse(DWORD flags, LONG x = 0, LONG y = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = x;
  in.mi.dy = y;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof(INPUT));
}

// Waits (up to a second) until the pointer has stayed at the point.
void settle_pointer(POINT at) {
  wait_until(
      [&] {
        Sleep(50);
        POINT now{};
        GetCursorPos(&now);
        return now.x == at.x && now.y == at.y;
      },
      seconds(1));
}

void foreign_click(POINT at) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  foreign_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                absolute_coordinate(at.x, left, GetSystemMetrics(SM_CXVIRTUALSCREEN)),
                absolute_coordinate(at.y, top, GetSystemMetrics(SM_CYVIRTUALSCREEN)));
  settle_pointer(at);
  foreign_mouse(MOUSEEVENTF_LEFTDOWN);
  foreign_mouse(MOUSEEVENTF_LEFTUP);
}

// Under Wine a move that comes right after another can be undone by the X
// server's late report of the earlier one, so the click waits until the
// pointer has stayed where it was sent.
void click(const Platform& p, POINT at, MouseButton b = MouseButton::Left) {
  send_all(p, {move_to(at)});
  settle_pointer(at);
  send_all(p, {IA::button_down(b), IA::button_up(b)});
}

// Without a window manager the X server gives keys to the window under the
// pointer, so the person's keys are typed with the pointer over `over`.
bool xdotool_keys(POINT over, const std::wstring& keys) {
  return run_xdotool(L"mousemove " + std::to_wstring(over.x) + L" " + std::to_wstring(over.y) + L" key " +
                     keys);
}

bool xdotool_click(POINT at) {
  return run_xdotool(L"mousemove " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) + L" click 1");
}

// The hooks' events as text, leaving out pointer moves (the pointer's path
// is Wine's business).
class EventLog {
 public:
  explicit EventLog(std::shared_ptr<ControlEventQueue> q) : queue_(std::move(q)) {}
  // Everything new since the last call.
  std::vector<std::string> take() {
    std::vector<ControlEvent> events;
    queue_->drain(events);
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* h = std::get_if<ControlEvent::Hand>(&e.value)) {
        if (h->what.kind == InputEvent::Kind::Move) continue;
        out.push_back(hand_source_text(h->from) + ": " + input_event_text(h->what));
      } else {
        out.push_back(control_event_text(e));
      }
    }
    return out;
  }
  // Waits until the events seen so far hold `wanted` in order (others may
  // come between); gives everything seen.
  std::vector<std::string> wait_for(const std::vector<std::string>& wanted) {
    wait_until([&] {
      for (auto& e : take()) seen_.push_back(e);
      std::size_t i = 0;
      for (const auto& e : seen_)
        if (i < wanted.size() && e == wanted[i]) ++i;
      return i == wanted.size();
    });
    std::vector<std::string> out;
    out.swap(seen_);
    return out;
  }

 private:
  std::shared_ptr<ControlEventQueue> queue_;
  std::vector<std::string> seen_;
};

bool holds_in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  std::size_t i = 0;
  for (const auto& e : seen)
    if (i < wanted.size() && e == wanted[i]) ++i;
  return i == wanted.size();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(WindowsInput, CoordinateOperationsUsePhysicalPixels) {
  // Whether the system gives per-monitor awareness version 2 is its own
  // affair (older Windows refuse it); when it does, send_input leaves the
  // calling thread in it.
  bool given = false;
  bool after_send = false;
  std::thread([&] {
    given = use_physical_pixels();
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    PlatformPtr p = make_windows_platform();
    (void)p->send_input(IA::wheel(0));
    after_send = AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(),
                                              DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
  }).join();
  RecordProperty("per_monitor_v2", given ? "given" : "refused");
  std::printf("Per-monitor DPI awareness v2: %s\n", given ? "given" : "refused");
  if (given) EXPECT_TRUE(after_send);
}

TEST(WindowsInput, TypesBengaliAndEmoji) {
  PlatformPtr p = make_windows_platform();
  InputWindow w;
  ASSERT_TRUE(w.bring_to_front());
  const std::string text = "আমি বাংলায় লিখি 😀👍🏽 ok!";
  type_text(*p, text);
  EXPECT_TRUE(wait_until([&] { return w.text() == text; })) << w.text();
}

TEST(WindowsInput, ChordsPressInOrderAndReleaseInReverse) {
  PlatformPtr p = make_windows_platform();
  InputWindow w;
  ASSERT_TRUE(w.bring_to_front());
  type_text(*p, "abc");
  ASSERT_TRUE(wait_until([&] { return w.text() == "abc"; })) << w.text();
  // Shift+Home selects the line, so what is typed next replaces it.
  send_all(*p, {IA::press_key(Key::of(Kind::Shift)), IA::press_key(Key::of(Kind::Home)),
                IA::release_key(Key::of(Kind::Home)), IA::release_key(Key::of(Kind::Shift))});
  type_text(*p, "z");
  ASSERT_TRUE(wait_until([&] { return w.text() == "z"; })) << w.text();
  // A character key that needs Shift presses Shift itself.
  EXPECT_EQ(key_to_virtual_keys(Key::ch(U'!')), (std::vector<std::uint16_t>{16, 49}));
  send_all(*p, {IA::press_key(Key::ch(U'!')), IA::release_key(Key::ch(U'!'))});
  ASSERT_TRUE(wait_until([&] { return w.text() == "z!"; })) << w.text();
  // Home is an extended key.
  send_all(*p, {IA::press_key(Key::of(Kind::Home)), IA::release_key(Key::of(Kind::Home))});
  type_text(*p, "<");
  EXPECT_TRUE(wait_until([&] { return w.text() == "<z!"; })) << w.text();
  EXPECT_TRUE(wait_until([&] { return !p->any_key_down(); })) << "a key stayed down";
}

TEST(WindowsInput, ClicksLandWhereAsked) {
  PlatformPtr p = make_windows_platform();
  InputWindow w;
  ASSERT_TRUE(w.bring_to_front());
  click(*p, w.screen_point(60, 70));
  click(*p, w.screen_point(120, 30), MouseButton::Right);
  click(*p, w.screen_point(10, 200), MouseButton::Middle);
  ASSERT_TRUE(wait_until([&] { return w.mouse().size() >= 6; }));
  const auto m = w.mouse();
  const std::vector<std::tuple<UINT, LONG, LONG>> want = {{WM_LBUTTONDOWN, 60, 70},  {WM_LBUTTONUP, 60, 70},
                                                          {WM_RBUTTONDOWN, 120, 30}, {WM_RBUTTONUP, 120, 30},
                                                          {WM_MBUTTONDOWN, 10, 200}, {WM_MBUTTONUP, 10, 200}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m[i].message, std::get<0>(want[i])) << i;
    EXPECT_EQ(m[i].client.x, std::get<1>(want[i])) << i;
    EXPECT_EQ(m[i].client.y, std::get<2>(want[i])) << i;
  }
}

TEST(WindowsInput, ADragEndsWhereItWasLed) {
  PlatformPtr p = make_windows_platform();
  InputWindow w;
  ASSERT_TRUE(w.bring_to_front());
  const POINT from = w.screen_point(40, 40), to = w.screen_point(180, 210);
  send_all(*p, {move_to(from)});
  settle_pointer(from);
  send_all(*p, {IA::button_down(MouseButton::Left), move_to(w.screen_point(100, 120))});
  send_all(*p, {move_to(to)});
  settle_pointer(to);
  send_all(*p, {IA::button_up(MouseButton::Left)});
  ASSERT_TRUE(wait_until([&] { return w.mouse().size() >= 2; }));
  const auto m = w.mouse();
  EXPECT_EQ(m[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(m[0].client.x, 40);
  EXPECT_EQ(m[0].client.y, 40);
  EXPECT_EQ(m[1].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(m[1].client.x, 180);
  EXPECT_EQ(m[1].client.y, 210);
}

TEST(WindowsInput, TheWheelTurnsInNotches) {
  PlatformPtr p = make_windows_platform();
  InputWindow w;
  ASSERT_TRUE(w.bring_to_front());
  send_all(*p, {move_to(w.screen_point(60, 70)), IA::wheel(-3), IA::wheel(1)});
  ASSERT_TRUE(wait_until([&] { return w.mouse().size() >= 2; }));
  const auto m = w.mouse();
  EXPECT_EQ(m[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
  EXPECT_EQ(m[0].wheel, -360);
  EXPECT_EQ(m[1].wheel, 120);
}

TEST(WindowsInput, AKeyTheLayoutLacksIsRefused) {
  PlatformPtr p = make_windows_platform();
  // A letter of another script has no key on a Latin layout.
  Done outcome = p->send_input(IA::press_key(Key::ch(U'\u0995')));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "This keyboard has no such key.");
}

class InputWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p->watch_input(queue));
    ASSERT_TRUE(w.bring_to_front());
  }
  PlatformPtr p = make_windows_platform();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  EventLog log{queue};
  InputWindow w;
};

TEST_F(InputWatchTest, SorvelsOwnInputIsNotReported) {
  type_text(*p, "own");
  click(*p, w.screen_point(60, 70));
  ASSERT_TRUE(wait_until([&] { return w.text() == "own" && w.mouse().size() >= 2; }));
  // A foreign key afterwards shows the hooks had their turn at everything before it.
  foreign_key('Q');
  const auto seen = log.wait_for({"Program: Key"});
  EXPECT_EQ(seen, (std::vector<std::string>{"Program: Key"})) << joined(seen);
  EXPECT_TRUE(p->take_primary_clicks().empty());
  EXPECT_TRUE(p->input_watch_alive());
}

TEST_F(InputWatchTest, OtherProgramsInputIsReportedAsProgram) {
  const POINT at = w.screen_point(60, 70);
  foreign_click(at);
  foreign_key(VK_ESCAPE);
  const auto seen =
      log.wait_for({"Program: Press { on_sorvel: true }", "Program: EscDown", "Program: EscUp"});
  EXPECT_TRUE(
      holds_in_order(seen, {"Program: Press { on_sorvel: true }", "Program: EscDown", "Program: EscUp"}))
      << joined(seen);
  const auto clicks = p->take_primary_clicks();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_TRUE(clicks[0].press);
  EXPECT_FALSE(clicks[1].press);
  for (const auto& c : clicks) {
    EXPECT_EQ(c.source, ClickSource::Program);
    EXPECT_EQ(c.x, at.x);
    EXPECT_EQ(c.y, at.y);
  }
}

TEST_F(InputWatchTest, ThePersonsInputIsReportedAsUser) {
  const POINT on_window = w.screen_point(60, 70);
  ASSERT_TRUE(xdotool_click(on_window));
  auto seen = log.wait_for({"User: Press { on_sorvel: true }"});
  ASSERT_TRUE(holds_in_order(seen, {"User: Press { on_sorvel: true }"})) << joined(seen);
  ASSERT_TRUE(wait_until([&] { return w.mouse().size() >= 2; }));
  EXPECT_EQ(w.mouse()[0].client.x, 60);
  // A click on another program's window.
  testing::Notepad other;
  ASSERT_NE(other.edit(), nullptr);
  ASSERT_TRUE(xdotool_click(other.middle()));
  seen = log.wait_for({"User: Press { on_sorvel: false }"});
  ASSERT_TRUE(holds_in_order(seen, {"User: Press { on_sorvel: false }"})) << joined(seen);
  ASSERT_TRUE(w.bring_to_front());
  ASSERT_TRUE(xdotool_keys(w.screen_point(60, 70), L"a Escape"));
  seen = log.wait_for({"User: Key", "User: EscDown", "User: EscUp"});
  EXPECT_TRUE(holds_in_order(seen, {"User: Key", "User: EscDown", "User: EscUp"})) << joined(seen);
  for (const auto& line : seen) EXPECT_NE(line, "Lost") << "the hooks fell behind";
}

TEST_F(InputWatchTest, ThePersonsClicksAreKeptForTheBar) {
  const POINT on_window = w.screen_point(60, 70);
  ASSERT_TRUE(xdotool_click(on_window));
  std::vector<PrimaryClick> clicks;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& c : p->take_primary_clicks()) clicks.push_back(c);
    return clicks.size() >= 2;
  }));
  EXPECT_TRUE(clicks[0].press);
  EXPECT_EQ(clicks[0].source, ClickSource::User);
  EXPECT_EQ(clicks[0].x, on_window.x);
  EXPECT_EQ(clicks[0].y, on_window.y);
  EXPECT_FALSE(clicks[1].press);
  clicks.clear();
  // On another program's window only the release is kept.
  testing::Notepad other;
  ASSERT_NE(other.edit(), nullptr);
  const POINT elsewhere = other.middle();
  ASSERT_TRUE(xdotool_click(elsewhere));
  ASSERT_TRUE(wait_until([&] {
    for (const auto& c : p->take_primary_clicks()) clicks.push_back(c);
    return !clicks.empty();
  }));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_FALSE(clicks[0].press);
  EXPECT_EQ(clicks[0].x, elsewhere.x);
  EXPECT_EQ(clicks[0].y, elsewhere.y);
}

TEST_F(InputWatchTest, ATabInTheWindowConfirmsOnce) {
  const Instant now = p->clock_now();
  EXPECT_TRUE(p->set_tab_gesture_window({now - seconds(1), now + seconds(60)}));
  // Another program's Tab is never the gesture.
  foreign_key(VK_TAB);
  auto seen = log.wait_for({"Program: Key"});
  EXPECT_TRUE(holds_in_order(seen, {"Program: Key"})) << joined(seen);
  ASSERT_TRUE(wait_until([&] { return w.text() == "\t"; })) << w.text();
  w.set_text("");
  // Shift+Tab is not the gesture either.
  ASSERT_TRUE(xdotool_keys(w.screen_point(60, 70), L"shift+Tab"));
  seen = log.wait_for({"User: Key", "User: Key"});
  EXPECT_TRUE(holds_in_order(seen, {"User: Key", "User: Key"})) << joined(seen);
  ASSERT_TRUE(wait_until([&] { return w.text() == "\t"; })) << w.text();
  w.set_text("");
  // The person's lone Tab is, and never reaches the window.
  ASSERT_TRUE(xdotool_keys(w.screen_point(60, 70), L"Tab"));
  seen = log.wait_for({"User: Tab"});
  EXPECT_TRUE(holds_in_order(seen, {"User: Tab"})) << joined(seen);
  // The window is used up: the next Tab is a key like any other.
  ASSERT_TRUE(xdotool_keys(w.screen_point(60, 70), L"Tab"));
  seen = log.wait_for({"User: Key"});
  EXPECT_TRUE(holds_in_order(seen, {"User: Key"})) << joined(seen);
  EXPECT_TRUE(wait_until([&] { return w.text().find('\t') != std::string::npos; }));
  EXPECT_EQ(w.text(), "\t") << "the gesture's Tab reached the window";
}

// A low-level mouse hook of the test's own, on a thread of its own: the
// points of the moves it sees that carry no mark of Sorvel's.
class UnmarkedMoves {
 public:
  UnmarkedMoves() {
    current_ = this;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      thread_id_ = GetCurrentThreadId();
      use_physical_pixels();
      HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, proc, GetModuleHandleW(nullptr), 0);
      SetEvent(ready);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      if (hook) UnhookWindowsHookEx(hook);
    });
    WaitForSingleObject(ready, 5000);
    CloseHandle(ready);
  }
  ~UnmarkedMoves() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    current_ = nullptr;
  }
  void forget() {
    std::lock_guard g(lock_);
    points_.clear();
  }
  bool seen_at(POINT at) const {
    std::lock_guard g(lock_);
    return std::any_of(points_.begin(), points_.end(), [&](POINT p) { return p.x == at.x && p.y == at.y; });
  }

 private:
  static LRESULT CALLBACK proc(int code, WPARAM message, LPARAM data) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if (code >= 0 && message == WM_MOUSEMOVE && m->dwExtraInfo != own_input_marker && current_) {
      std::lock_guard g(current_->lock_);
      current_->points_.push_back(m->pt);
    }
    return CallNextHookEx(nullptr, code, message, data);
  }
  static inline UnmarkedMoves* current_ = nullptr;
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  mutable std::mutex lock_;
  std::vector<POINT> points_;
};

// What the watch reported since the last call: how many moves of the
// person's, and whether another program's key came.
struct Reported {
  std::size_t persons_moves = 0;
  bool programs_key = false;
};

Reported reported(ControlEventQueue& queue) {
  std::vector<ControlEvent> events;
  queue.drain(events);
  Reported out;
  for (const ControlEvent& e : events) {
    const auto* h = std::get_if<ControlEvent::Hand>(&e.value);
    if (!h) continue;
    if (h->from == HandSource::User && h->what.kind == InputEvent::Kind::Move) ++out.persons_moves;
    if (h->from == HandSource::Program && h->what.kind == InputEvent::Kind::Key) out.programs_key = true;
  }
  return out;
}

// Sorvel's moves leave the X server's pointer where it was, and when a window
// under that pointer goes away Wine puts the pointer back there, in a record
// with neither our mark nor the injected flag. That is not the person; the
// person's own move afterwards is.
TEST_F(InputWatchTest, WinePuttingThePointerBackIsNotThePersonsMove) {
  UnmarkedMoves witness;
  const POINT rest = w.screen_point(60, 70);
  // By way of a point beside it, in case the pointer is there already.
  ASSERT_TRUE(run_xdotool(L"mousemove " + std::to_wstring(rest.x + 20) + L" " + std::to_wstring(rest.y) +
                          L" sleep 0.1 mousemove " + std::to_wstring(rest.x) + L" " +
                          std::to_wstring(rest.y)));
  ASSERT_TRUE(wait_until([&] { return witness.seen_at(rest); })) << "xdotool's move was not seen";
  Sleep(300);
  (void)reported(*queue);
  witness.forget();
  send_all(*p, {move_to(w.screen_point(120, 150)), move_to(w.screen_point(160, 200))});
  Sleep(100);
  // A window under the X server's pointer, shown and gone.
  HWND cover = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"",
                               WS_POPUP | WS_VISIBLE, rest.x - 50, rest.y - 50, 100, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(cover, nullptr);
  Sleep(300);
  DestroyWindow(cover);
  ASSERT_TRUE(wait_until([&] { return witness.seen_at(rest); }, seconds(3)))
      << "Wine did not put the pointer back, so this shows nothing";
  // A foreign key afterwards shows the hooks had their turn at everything before it.
  foreign_key(VK_SHIFT);
  std::size_t moves = 0;
  ASSERT_TRUE(wait_until([&] {
    const Reported r = reported(*queue);
    moves += r.persons_moves;
    return r.programs_key;
  }));
  EXPECT_EQ(moves, 0u) << "Wine's putting the pointer back was taken for the person's move";
  const POINT elsewhere = w.screen_point(100, 40);
  ASSERT_TRUE(
      run_xdotool(L"mousemove " + std::to_wstring(elsewhere.x) + L" " + std::to_wstring(elsewhere.y)));
  EXPECT_TRUE(wait_until([&] { return reported(*queue).persons_moves > 0; }))
      << "the person's move was not seen";
}

TEST_F(InputWatchTest, UnseenOwnInputMakesTheWatchDead) {
  EXPECT_TRUE(p->input_watch_alive());
  // Sorvel's input noted but never sent: no hook can see it.
  note_own_input();
  EXPECT_TRUE(wait_until([&] { return !p->input_watch_alive(); }, seconds(3)));
  EXPECT_FALSE(p->set_tab_gesture_window({}));
  // Input that the hooks do see clears the mark.
  send_all(*p, {IA::press_key(Key::of(Kind::Shift)), IA::release_key(Key::of(Kind::Shift))});
  EXPECT_TRUE(wait_until([&] { return p->input_watch_alive(); }, seconds(3)));
  EXPECT_TRUE(p->set_tab_gesture_window({}));
}

TEST_F(InputWatchTest, ASecondWatchFailsAndTheFirstGoesOn) {
  auto second = std::make_shared<ControlEventQueue>();
  Done again = p->watch_input(second);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "I could not start watching your mouse and keyboard.");
  foreign_key('Q');
  const auto seen = log.wait_for({"Program: Key"});
  EXPECT_TRUE(holds_in_order(seen, {"Program: Key"})) << joined(seen);
  EXPECT_EQ(second->waiting(), 0u);
  EXPECT_TRUE(p->input_watch_alive());
}

TEST(InputWatch, NotAliveBeforeItStarts) {
  PlatformPtr p = make_windows_platform();
  EXPECT_FALSE(p->input_watch_alive());
  EXPECT_FALSE(p->set_tab_gesture_window({}));
}

TEST(TalkKey, ReportsOnePressAndTheReleaseOfTheMainKey) {
  PlatformPtr p = make_windows_platform();
  auto [events, heard] = make_channel<bool>();
  ASSERT_TRUE(p->watch_talk_key(TalkKey{TalkKey::Ctrl, VK_F11}, events));
  InputWindow w;
  ASSERT_TRUE(w.bring_to_front());
  send_all(*p, {IA::press_key(Key::of(Kind::Ctrl)), IA::press_key(Key::f(11))});
  EXPECT_EQ(heard.recv_for(seconds(5)), std::optional<bool>(true));
  // A repeat of the held key is no new press; letting go of Ctrl first does
  // not end the hold.
  send_all(*p, {IA::press_key(Key::f(11)), IA::release_key(Key::of(Kind::Ctrl))});
  EXPECT_EQ(heard.recv_for(milliseconds(300)), std::nullopt);
  send_all(*p, {IA::release_key(Key::f(11))});
  EXPECT_EQ(heard.recv_for(seconds(5)), std::optional<bool>(false));
  // And again.
  send_all(*p, {IA::press_key(Key::of(Kind::Ctrl)), IA::press_key(Key::f(11)), IA::release_key(Key::f(11)),
                IA::release_key(Key::of(Kind::Ctrl))});
  EXPECT_EQ(heard.recv_for(seconds(5)), std::optional<bool>(true));
  EXPECT_EQ(heard.recv_for(seconds(5)), std::optional<bool>(false));
}

TEST(TalkKey, AHotKeyThatIsTakenIsRefused) {
  ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, VK_F10));
  PlatformPtr p = make_windows_platform();
  auto [events, heard] = make_channel<bool>();
  Done outcome = p->watch_talk_key(TalkKey{TalkKey::Ctrl | TalkKey::Alt, VK_F10}, events);
  UnregisterHotKey(nullptr, 7);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Another program is using the talk key.");
}

}  // namespace
}  // namespace sorvel
