// Requests done by the hands with no brain, on the real desktop (Wine): a
// direct "click cancel" on the Cancel button of another process's window,
// and kept steps typed into notepad. Wine's UI Automation lists no things of
// a window, so for the click the test platform answers the front window's
// controls from the stand-in's real buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include "app_run/records.h"
#include "brain/instant_entry.h"
#include "brain/replay.h"
#include "brain/sessions.h"
#include "instant/words.h"
#include "live.h"
#include "support/temp_folder.h"
#include "system/windows/open_windows.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"
#include "windows/forwarding_platform.h"
#include "windows/input_window.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// A request context over the platform with the hands' input watch running.
struct DesktopContext {
  explicit DesktopContext(PlatformPtr p) : platform(std::move(p)) {
    ok = platform->watch_input(queue).has_value();
    context.control = std::make_shared<ControlState>(platform, link, queue, true);
    context.door = std::make_shared<DoorState>(context.control, link);
    context.platform = platform;
    context.said_log = said;
    context.history = std::make_shared<HistoryStore>();
    context.routines = std::make_shared<RoutineStore>();
  }
  PlatformPtr platform;
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  std::shared_ptr<SaidLog> said = std::make_shared<SaidLog>();
  LiveLink link{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(), said};
  RequestContext context;
  BrainSessions sessions;
  bool ok = false;
};

TEST(DirectEntryOnTheDesktop, ClickCancelClicksTheCancelButton) {
  testing::TempFolder folder{"direct"};
  testing::ButtonsWindow buttons(folder.path() / "clicks.txt", RECT{100, 100, 520, 240});
  ASSERT_NE(buttons.window(), nullptr);
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == buttons.window(); }, 10s));
  auto platform = std::make_shared<testing::ButtonsPlatform>(make_windows_platform());
  platform->know(buttons);
  DesktopContext desk(platform);
  ASSERT_TRUE(desk.ok);

  const std::string request = "click cancel";
  ASSERT_TRUE(run_direct_request(desk.context, desk.sessions, request,
                                 DirectAction{instant_words(request), {"cancel"}}));
  EXPECT_TRUE(wait_until([&] { return buttons.log().find(" Cancel\n") != std::string::npos; }, 10s))
      << buttons.log();
  EXPECT_EQ(buttons.log().find(" OK\n"), std::string::npos) << buttons.log();
  const std::vector<HistoryRecord> history = copy_history(*desk.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].brain, "direct");
  EXPECT_EQ(history[0].how, "finished");
  EXPECT_EQ(history[0].answer, "Opened \"Cancel\".");
}

TEST(ReplayOnTheDesktop, KeptStepsTypeIntoNotepad) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
  DesktopContext desk(make_windows_platform());
  ASSERT_TRUE(desk.ok);
  const std::string id = window_id_of(notepad.window());
  ASSERT_TRUE(desk.platform->window_action(WindowAction::Show, id));
  ASSERT_TRUE(wait_until([&] {
    auto front = desk.platform->front_window();
    return front && front->id == id;
  }));
  const Routine routine{"notepad",
                        "type the list",
                        {{{"action", "keys"}, {"keys", "h"}},
                         {{"action", "keys"}, {"keys", "i"}},
                         {{"action", "keys"}, {"keys", "shift+1"}}}};

  EXPECT_EQ(replay_saved_steps(desk.context, desk.sessions, "type the list", routine), std::nullopt);
  EXPECT_TRUE(wait_until([&] { return notepad.text() == "hi!"; })) << notepad.text();
  const std::vector<HistoryRecord> history = copy_history(*desk.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].brain, "saved steps");
  EXPECT_EQ(history[0].how, "finished");
}

}  // namespace
}  // namespace sorvel
