#include "system/open_windows.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

TEST(WindowId, ReadBackByTheOneRule) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> handle;
  } cases[] = {
      {"132456", 132456},
      {"+123", 123},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},  // one past 64 bits
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-123", std::nullopt},
      {"++1", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"0x10", std::nullopt},
      {"١٢", std::nullopt},  // digits of another script are not decimal digits here
  };
  for (const Case& c : cases) EXPECT_EQ(parse_window_id(c.text), c.handle) << '"' << c.text << '"';
  EXPECT_EQ(window_id_text(132456), "132456");
  EXPECT_EQ(window_id_text(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(parse_window_id(window_id_text(4242)), 4242u);
}

TEST(AppName, LastComponentCutAtTheLastDot) {
  struct Case {
    const char* path;
    const char* app;
  } cases[] = {
      {"C:\\Windows\\System32\\notepad.exe", "notepad"},
      {"C:\\Tools\\my.app.exe", "my.app"},
      {"C:\\Tools\\noext", "noext"},
      {"C:\\Tools\\.hidden", ".hidden"},
      {"C:\\Tools\\..", ".."},
      {"C:\\Tools\\trailing.", "trailing"},
      {"C:\\dotted.dir\\plain", "plain"},
      {"\\\\?\\C:\\Program Files\\Sorvel\\sorvel.exe", "sorvel"},
      {"C:/mixed/slashes.exe", "slashes"},
      {"C:\\Tools\\", ""},
      {"", ""},
      {"C:\\Apps\\পাঠ.exe", "পাঠ"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_name_from_image_path(c.path), c.app) << c.path;
}

TEST(OpenWindowList, WhichWindowsAreListed) {
  struct Case {
    const char* what;
    WindowLook look;
    bool listed;
  } cases[] = {
      {"plain top-level window", {true, false, false, false, false}, true},
      {"hidden", {false, false, true, false, false}, false},
      {"cloaked", {true, true, true, false, false}, false},
      {"tool window", {true, false, false, true, false}, false},
      {"owned window", {true, false, false, false, true}, false},
      {"owned app window", {true, false, true, false, true}, true},
      {"tool window marked as app window", {true, false, true, true, false}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(listed_kind(c.look), c.listed) << c.what;

  EXPECT_TRUE(listed_title("Untitled - Notepad"));
  EXPECT_TRUE(listed_title("Sorvel notes.txt - Notepad"));  // only begins with the word
  EXPECT_FALSE(listed_title("Sorvel"));
  EXPECT_FALSE(listed_title("Program Manager"));
  EXPECT_FALSE(listed_title(""));
}

ForegroundFacts browser() {
  ForegroundFacts f;
  f.exists = true;
  f.class_name = "Chrome_WidgetWin_1";
  f.title = "Mail - Browser";
  f.app = "chrome";
  f.process_id = 4000;
  return f;
}

TEST(DesktopInFront, EachForegroundRule) {
  auto with = [](auto change) {
    ForegroundFacts f = browser();
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    ForegroundFacts front;
    bool keeps;         // the flag stays as it was
    bool sets = false;  // else: the flag's new value
  } cases[] = {
      {"no foreground window", ForegroundFacts{}, true},
      {"taskbar", with([](auto& f) { f.class_name = "Shell_TrayWnd"; }), true},
      {"second taskbar", with([](auto& f) { f.class_name = "Shell_SecondaryTrayWnd"; }), true},
      {"desktop", with([](auto& f) { f.class_name = "Progman"; }), false, true},
      {"desktop worker", with([](auto& f) { f.class_name = "WorkerW"; }), false, true},
      {"Sorvel's bar by title", with([](auto& f) { f.title = "Sorvel"; }), true},
      {"Sorvel's process by name", with([](auto& f) { f.app = "SORVEL-dev"; }), true},
      {"no process id", with([](auto& f) { f.process_id = 0; }), false, false},
      {"own process", with([](auto& f) { f.own_process = true; }), true},
      {"child of Sorvel", with([](auto& f) { f.in_child_job = true; }), true},
      {"another app", browser(), false, false},
      // The desktop rule comes before the Sorvel rules.
      {"desktop window titled Sorvel", with([](auto& f) {
         f.class_name = "Progman";
         f.title = "Sorvel";
       }),
       false, true},
  };
  for (const Case& c : cases) {
    for (bool before : {false, true}) {
      const bool expected = c.keeps ? before : c.sets;
      EXPECT_EQ(next_desktop_in_front(before, c.front), expected) << c.what << " (was " << before << ")";
    }
  }
}

std::vector<OpenWindow> windows(std::initializer_list<bool> minimized) {
  std::vector<OpenWindow> out;
  int n = 0;
  for (bool m : minimized) out.push_back(OpenWindow{std::to_string(++n), "w", "app", m, false});
  return out;
}

std::vector<bool> fronts(const std::vector<OpenWindow>& list) {
  std::vector<bool> out;
  for (const auto& w : list) out.push_back(w.in_front);
  return out;
}

TEST(DesktopInFront, FirstWindowNotMinimizedIsInFrontUnlessTheDesktopIs) {
  auto list = windows({true, false, false});
  mark_window_in_front(list, false);
  EXPECT_EQ(fronts(list), (std::vector<bool>{false, true, false}));

  list = windows({false, false});
  mark_window_in_front(list, true);
  EXPECT_EQ(fronts(list), (std::vector<bool>{false, false}));

  list = windows({true, true});
  mark_window_in_front(list, false);
  EXPECT_EQ(fronts(list), (std::vector<bool>{false, false}));

  // The person clicked the desktop, then Sorvel's bar, then a browser.
  bool desktop = next_desktop_in_front(false, [] {
    ForegroundFacts f = browser();
    f.class_name = "Progman";
    return f;
  }());
  ForegroundFacts bar = browser();
  bar.own_process = true;
  desktop = next_desktop_in_front(desktop, bar);
  EXPECT_TRUE(desktop);
  desktop = next_desktop_in_front(desktop, browser());
  EXPECT_FALSE(desktop);
}

// A window that answers the foreground question from a script of looks.
class ScriptedWindow final : public WindowActivation {
 public:
  bool is_minimized = false;
  int comes_to_front_at_look = -1;  // -1: never
  int looks = 0, restores = 0, asks = 0, switches = 0, pauses = 0, switched_at_look = 0;
  bool minimized() override { return is_minimized; }
  void restore() override { ++restores; }
  bool in_front() override { return looks++ == comes_to_front_at_look; }
  void ask_foreground() override { ++asks; }
  void switch_to() override {
    ++switches;
    switched_at_look = looks - 1;
  }
  void pause() override { ++pauses; }
};

TEST(BringToFront, GivesUpAfterTwentyLooksWithOneSwitch) {
  ScriptedWindow w;
  EXPECT_FALSE(bring_to_front(w));
  EXPECT_EQ(w.asks, 1);
  EXPECT_EQ(w.looks, 21);   // the first question, then twenty looks
  EXPECT_EQ(w.pauses, 20);  // 20 × 10 ms at most
  EXPECT_EQ(w.switches, 1);
  EXPECT_EQ(w.switched_at_look, 6);  // right after the sixth look
  EXPECT_EQ(w.restores, 0);
}

TEST(BringToFront, StopsAsSoonAsTheWindowIsInFront) {
  ScriptedWindow already;
  already.comes_to_front_at_look = 0;
  EXPECT_TRUE(bring_to_front(already));
  EXPECT_EQ(already.asks, 0);

  ScriptedWindow minimized;
  minimized.is_minimized = true;
  minimized.comes_to_front_at_look = 3;
  EXPECT_TRUE(bring_to_front(minimized));
  EXPECT_EQ(minimized.restores, 1);
  EXPECT_EQ(minimized.asks, 1);
  EXPECT_EQ(minimized.pauses, 2);
  EXPECT_EQ(minimized.switches, 0);

  // In front at the sixth look: no switch is needed; at the seventh, the
  // switch after the sixth brought it.
  for (auto [at, switches] : {std::pair{6, 0}, {7, 1}, {20, 1}}) {
    ScriptedWindow late;
    late.comes_to_front_at_look = at;
    EXPECT_TRUE(bring_to_front(late)) << at;
    EXPECT_EQ(late.switches, switches) << at;
  }
  ScriptedWindow too_late;
  too_late.comes_to_front_at_look = 21;
  EXPECT_FALSE(bring_to_front(too_late));
}

}  // namespace
}  // namespace sorvel
