#include "instant/matcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "instant/instant_rig.h"
#include "instant/plan_text.h"
#include "system/keys.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const OpenWindow notepad_front = window_of("1", "notepad", "Untitled - Notepad", true);
const OpenWindow notepad_back = window_of("1", "notepad", "Untitled - Notepad");
const OpenWindow chrome_front = window_of("2", "chrome", "News - Google Chrome", true);
const OpenWindow chrome_back = window_of("3", "chrome", "Mail - Google Chrome");
const OpenWindow chrome_minimized = window_of("4", "chrome", "Docs - Google Chrome", false, true);
const OpenWindow explorer_front = window_of("5", "explorer", "Downloads", true);
const OpenWindow explorer_back = window_of("6", "explorer", "Documents");
const OpenWindow excel_back = window_of("7", "EXCEL", "Budget.xlsx - Excel");
const OpenWindow frame_host = window_of("8", "ApplicationFrameHost", "Calculator");

struct Case {
  std::function<void(InstantRig&)> desk;
  const char* request;
  const char* plan;
};

void check(const Case& c) {
  InstantRig rig;
  c.desk(rig);
  EXPECT_EQ(plan_text(rig.match(c.request)), c.plan) << c.request;
}

const auto nothing = [](InstantRig& rig) { rig.no_shell(); };
const auto notepad = [](InstantRig& rig) { rig.windows({notepad_front}).apps({"notepad", "google chrome"}); };
const auto chrome = [](InstantRig& rig) { rig.windows({chrome_front, chrome_back, notepad_back}); };
const auto explorer_recent = [](InstantRig& rig) {
  rig.windows({explorer_front, explorer_back}).logged_ago(30s);
};

TEST(MatchInstant, TimerRulesComeFirstAndFallThroughWhenTheirWordsCannotBeRead) {
  const Case cases[] = {
      {nothing, "Set a timer for 10 minutes.", "timer|after|600|"},
      {nothing, "set a timer for later", "none"},
      {nothing, "set a 5 minute timer", "timer|after|300|"},
      {nothing, "start a timer for an hour and 30 minutes", "timer|after|5400|"},
      {nothing, "Remind me to call mum in 20 minutes", "timer|after|1200|call mum"},
      {nothing, "remind me in 5 minutes to stretch", "timer|after|300|stretch"},
      {nothing, "remind me to check in at the hotel at 3 pm", "timer|at|3:00|pm|today|check in at the hotel"},
      {nothing, "remind me to stretch at 7 tomorrow", "timer|at|7:00|-|tomorrow|stretch"},
      {nothing, "remind me tomorrow at 8:30 am to call", "timer|at|8:30|am|tomorrow|call"},
      {nothing, "remind me to stretch", "none"},
      {nothing, "remind me in 5 minutes", "none"},
      {nothing, "cancel my reminders", "timer|cancel"},
      {nothing, "how much time is left?", "timer|left"},
      // A timer is read before the line-break test; nothing else is.
      {nothing, "set a timer for\n5 minutes", "timer|after|300|"},
      {notepad, "open\nnotepad", "none"},
  };
  for (const Case& c : cases) check(c);
}

TEST(MatchInstant, TypeQuitAndPressClaimRequestsThatNoLaterRuleSees) {
  const Case cases[] = {
      {notepad, "Type \"Hello World\"", "type|Hello World"},
      {notepad, "TYPE 'It''s'", "type|It''s"},
      {notepad, "type \"\"", "none"},
      {notepad, "type in the search box cats", "none"},
      {notepad, "type meet me then", "none"},
      {notepad, "type Dear Sir", "type|Dear Sir"},
      {notepad, "type", "none"},
      // "type open notepad" would open it if a later rule saw it.
      {notepad, "type open notepad", "type|open notepad"},
      {[](InstantRig& rig) {
         rig.windows({chrome_back, notepad_front, chrome_front});
       },
       "quit chrome", "quit|3,2|Google Chrome"},
      {[](InstantRig& rig) {
         rig.windows({explorer_front, explorer_back});
       },
       "quit explorer", "none"},
      {[](InstantRig& rig) { rig.apps({"notepad"}); }, "quit notepad", "none"},
      {nothing, "press ctrl + shift + esc", "keys|ctrl+shift+esc"},
      {nothing, "press f05", "keys|f05"},
      {nothing, "press alt+f13", "none"},
      {nothing, "press control c", "none"},
      {nothing, "press mod+c", "none"},
      {nothing, "press ctrl++", "none"},
  };
  for (const Case& c : cases) check(c);
}

TEST(MatchInstant, KeyWordsWindowsAndOpenApps) {
  const Case cases[] = {
      {notepad, "undo", "keys|ctrl+z"},
      {notepad, "zoom in", "keys|ctrl+="},
      {notepad, "scroll down", "scroll|-5"},
      {notepad, "restore them", "none"},
      {chrome, "close it", "keys|ctrl+w"},
      {notepad, "close it", "window|close|1|the window"},
      {nothing, "close it", "none"},
      {notepad, "minimize everything", "keys|win+d"},
      {chrome, "minimize notepad", "window|minimize|1|Notepad"},
      {chrome, "maximise my chrome window", "window|maximize|2|Google Chrome"},
      {[](InstantRig& rig) { rig.windows({chrome_front}).no_shell(); }, "minimize notepad", "none"},
      {[](InstantRig& rig) {
         rig.windows({frame_host, notepad_front, notepad_back});
       },
       "what's open", "say|You have Calculator, Notepad open."},
      {nothing, "what is open", "say|Nothing is open."},
      {[](InstantRig& rig) { rig.windows({chrome_minimized}); }, "open chrome",
       "window|show|4|Google Chrome"},
      {chrome, "open chrome", "window|show|2|Google Chrome|in front"},
      {nothing, "open example.com", "open|Example.com|site|https://example.com"},
      {nothing, "open news.example.com/today",
       "open|News.example.com/today|site|https://news.example.com/today"},
      {nothing, "open example.xyz", "none"},
      {[](InstantRig& rig) { rig.apps({"example.xyz"}); }, "open example.xyz",
       "open|Example.xyz|entry|id.example.xyz"},
      {nothing, "open my.file.txt", "none"},
      {nothing, "open .com", "none"},
      {nothing, "go to youtube", "open|Youtube|site|https://www.youtube.com/"},
      {[](InstantRig& rig) { rig.apps({"spotify"}); }, "launch spotfy", "open|Spotify|entry|id.spotify"},
      {[](InstantRig& rig) {
         rig.apps({"notepad", "notepat"});
       },
       "open notepaf", "none"},
      {[](InstantRig& rig) { rig.apps({"vlc media player"}); }, "open vlc", "none"},
      {explorer_recent, "open it", "files|open"},
      {[](InstantRig& rig) { rig.apps({"calculator"}); }, "i need a calculator",
       "open|Calculator|entry|id.calculator"},
      {nothing, "i need a calculator", "none"},
      {[](InstantRig& rig) { rig.windows({frame_host}); }, "i need a calculator", "window|show|8|Calculator"},
  };
  for (const Case& c : cases) check(c);
}

TEST(MatchInstant, FileWordsNeedExplorerOrTheDesktopAndUndoNeedsARecentAction) {
  const Case cases[] = {
      {[](InstantRig& rig) { rig.windows({explorer_front}).logged_ago(599s); }, "undo", "files|undo"},
      {[](InstantRig& rig) { rig.windows({explorer_front}).logged_ago(600s); }, "undo", "keys|ctrl+z"},
      {[](InstantRig& rig) { rig.windows({explorer_front}).logged_ago(-5s); }, "undo", "files|undo"},
      {[](InstantRig& rig) { rig.windows({notepad_front}).logged_ago(30s); }, "undo", "keys|ctrl+z"},
      {[](InstantRig& rig) { rig.windows({explorer_front}); }, "undo", "keys|ctrl+z"},
      {[](InstantRig& rig) { rig.windows({explorer_back}).logged_ago(1s); }, "bring them back", "files|undo"},
      {[](InstantRig& rig) { rig.windows({explorer_back}).no_shell().logged_ago(1s); }, "bring them back",
       "none"},
      {[](InstantRig& rig) { rig.windows({explorer_back}); }, "zip these", "files|zip"},
      {notepad, "zip these", "none"},
      {notepad, "open downloads", "files|place|downloads"},
      {nothing, "show desktop", "keys|win+d"},
      {nothing, "show my desktop", "files|place|desktop"},
      {[](InstantRig& rig) { rig.windows({explorer_front}); }, "copy", "keys|ctrl+c"},
      {[](InstantRig& rig) { rig.windows({explorer_front}); }, "Rename this to Q3 Report.",
       "files|rename|Q3 Report"},
  };
  for (const Case& c : cases) check(c);
}

TEST(MatchInstant, WebSearchesAndBengaliRequests) {
  const Case cases[] = {
      {nothing, "search for budget in excel",
       "open|a search for budget in excel|site|https://www.google.com/search?q=budget+in+excel"},
      {[](InstantRig& rig) { rig.windows({excel_back}); }, "search for budget in excel", "none"},
      {[](InstantRig& rig) { rig.apps({"excel"}); }, "search for budget in excel", "none"},
      {nothing, "ক্রোম বন্ধ করো", "none"},
      {chrome, "ক্রোম বন্ধ করো", "window|close|2|Google Chrome"},
      {nothing, "৫ মিনিটের টাইমার দাও", "timer|after|300|"},
      {[](InstantRig& rig) { rig.windows({notepad_front}); }, "কী খোলা আছে", "say|You have Notepad open."},
      {nothing, "ডেস্কটপ দেখাও", "keys|win+d"},
      {notepad, "লেখো Hello, World!", "type|Hello, World!"},
  };
  for (const Case& c : cases) check(c);
}

TEST(MatchInstant, ReadsTheDesktopOnceAndHoldsTheLogLockWhileMatching) {
  InstantRig rig;
  rig.windows({notepad_front}).apps({"notepad"});
  int readings = 0;
  bool lock_free = true;
  rig.fake->on_clock_read = [&](int) {
    ++readings;
    // The clock is read before the lock is taken, never under it.
    std::thread([&] {
      std::unique_lock try_lock(rig.instant->file_actions_lock, std::try_to_lock);
      lock_free = lock_free && try_lock.owns_lock();
    }).join();
  };
  EXPECT_EQ(plan_text(rig.match("open notepad")), "window|show|1|Notepad|in front");
  EXPECT_EQ(readings, 1);
  EXPECT_TRUE(lock_free);
  // A timer needs nothing of the desktop.
  readings = 0;
  EXPECT_EQ(plan_text(rig.match("set a timer for 1 second")), "timer|after|1|");
  EXPECT_EQ(readings, 0);
  // While another holder keeps the log, the match waits for it.
  std::unique_lock held(rig.instant->file_actions_lock);
  std::atomic<bool> done{false};
  std::thread matcher([&] {
    (void)rig.match("open notepad");
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);
  held.unlock();
  matcher.join();
  EXPECT_TRUE(done);
}

TEST(MatchInstant, AStartMenuListStillBeingFilledCountsAsEmpty) {
  InstantRig rig;
  rig.no_shell();
  EXPECT_EQ(plan_text(rig.match("open notepad")), "none");
  (void)rig.instant->start_apps->fill(fail("The Start menu could not be read."));
  EXPECT_EQ(plan_text(rig.match("open notepad")), "none");
}

TEST(MatchInstant, EveryKeysTextIsAChord) {
  InstantRig rig;
  rig.windows({chrome_front});
  const char* requests[] = {"copy",
                            "paste",
                            "cut",
                            "undo",
                            "redo",
                            "select all",
                            "save",
                            "new tab",
                            "close tab",
                            "reopen tab",
                            "next tab",
                            "previous tab",
                            "refresh",
                            "reload",
                            "go back",
                            "go forward",
                            "zoom in",
                            "zoom out",
                            "show desktop",
                            "switch window",
                            "close it",
                            "minimize all",
                            "press f05",
                            "press escape",
                            "press pageup+pagedown",
                            "press win + backspace",
                            "press home+end+delete+space+enter+tab+up+down+left+right+a+1"};
  for (const char* request : requests) {
    const std::optional<InstantPlan> plan = rig.match(request);
    ASSERT_TRUE(plan && std::holds_alternative<instant_plan::Keys>(*plan)) << request;
    const std::string& keys = std::get<instant_plan::Keys>(*plan).keys;
    EXPECT_TRUE(parse_key_chord(keys).has_value()) << request << ": " << keys;
  }
}

TEST(SplitChainedRequest, OpensAnOpenWindowOrAnExactStartMenuAppFirst) {
  const std::vector<OpenWindow> windows = {chrome_back, notepad_front};
  const std::vector<StartApp> apps = {start_app("calculator"), start_app("spotify")};
  const auto step_text = [&](const char* request) -> std::string {
    const std::optional<FirstStep> step = split_chained_request(request, windows, apps);
    if (!step) return "none";
    return std::visit(
        Overload{[&](const action::Window& w) { return "window " + w.id + " " + step->label; },
                 [&](const action::Open& o) { return "open " + o.target.text + " " + step->label; },
                 [](const auto&) { return std::string("other"); }},
        step->action);
  };
  const std::pair<const char*, const char*> cases[] = {
      {"open chrome and then search for flights", "window 3 Google Chrome"},
      {"Please open the calculator app and then add 2 and 2", "open calculator Calculator"},
      {"launch notepad then write a shopping list", "window 1 Notepad"},
      {"launch notepad", "none"},
      {"open youtube and play music", "none"},
      {"search for cats and open chrome", "none"},
      {"open chrome and", "none"},
      {"start spotfy and play jazz", "none"},
      {"start spotify and play jazz", "open spotify Spotify"},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(step_text(request), expected) << request;
}

}  // namespace
}  // namespace sorvel::testing
