#include "app_run/ui_loop.h"

#include <gtest/gtest.h>

#include "settings.h"
#include "support/captured_console.h"
#include "support/fake_platform.h"
#include "support/fixed_font_stack.h"
#include "support/recording_rasteriser.h"
#include "support/temp_folder.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;

class CountedSignal final : public InstanceSignal {
 public:
  bool poll() override {
    ++polls;
    return polls == fire_at;
  }
  int polls = 0;
  int fire_at = -1;
};

class UiLoopTest : public ::testing::Test {
 protected:
  UiLoopTest()
      : platform(std::make_shared<FakePlatform>()),
        live(platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
             std::make_shared<SaidLog>()),
        control(std::make_shared<ControlState>(platform, live, nullptr, false)),
        ui(nullptr, std::nullopt, platform, control, live) {
    parts.mode = AppMode{AppMode::Tag::Start, ""};
    parts.instance = &signal;
    parts.quit = make_flag();
    parts.console = &console;
    auto [tx, rx] = make_channel<Request>();
    own.emplace(std::move(tx));
    requests = std::move(rx);
    parts.own_sender = &own;
  }

  std::shared_ptr<PageServer> browser_page() {
    auto page = std::make_shared<PageServer>(live);
    page->platform = platform;
    page->watch.last_counted = platform->clock_now();
    parts.page = page;
    parts.page_window = PageWindowOutcome::Browser;
    return page;
  }

  std::shared_ptr<FakePlatform> platform;
  LiveLink live;
  std::shared_ptr<ControlState> control;
  UiState ui;
  CountedSignal signal;
  testing::CapturedConsole console;
  std::optional<Sender<Request>> own;
  Receiver<Request> requests;
  UiLoopParts parts;
};

TEST_F(UiLoopTest, TheQuitFlagEndsTheLoopAfterTheFrameWasDrawn) {
  parts.quit->store(true);
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::Quit);
  // The frame stamped the heartbeat before the loop looked at the flag.
  EXPECT_TRUE(live.view()->snapshot().heartbeat.has_value());
}

TEST_F(UiLoopTest, ALaterToggleEndsTheLoopAtItsPass) {
  signal.fire_at = 5;
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::InstanceSignal);
  EXPECT_EQ(signal.polls, 5);
  // Four 16 ms pauses: the first pass does not pause.
  EXPECT_EQ(platform->sleeps, std::vector<Duration>(4, Duration(16ms)));
}

TEST_F(UiLoopTest, FastFramesPauseEightMilliseconds) {
  ui.fast_frames = true;
  signal.fire_at = 3;
  run_ui_loop(ui, parts);
  EXPECT_EQ(platform->sleeps, std::vector<Duration>(2, Duration(8ms)));
}

TEST_F(UiLoopTest, TrayStopStopsTheWorkAndTrayQuitEndsTheLoop) {
  auto [tx, rx] = make_channel<WindowEvent>();
  parts.window_events = &rx;
  tx.send(WindowEvent::Stop);
  tx.send(WindowEvent::Quit);
  ASSERT_TRUE(control->live_may_start(false, WatchMode::Any, true));
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::WindowQuit);
  EXPECT_EQ(control->live_phase(), ControlPhase::Stopped);
}

TEST_F(UiLoopTest, TheBarsQuickPanelAskIsPostedToANativePageWindow) {
  parts.page_window = PageWindowOutcome::Native;
  ui.quick_asked = true;
  signal.fire_at = 2;
  run_ui_loop(ui, parts);
  EXPECT_EQ(platform->posted_commands, std::vector<AppWindowCommand>{0});
  EXPECT_FALSE(ui.quick_asked);
}

TEST_F(UiLoopTest, PageSilenceCountsAtMostOneSecondAPass) {
  auto page = browser_page();
  // A sleeping PC: ten seconds pass between two counts.
  for (int i = 0; i < 119; ++i) {
    platform->advance(10s);
    ASSERT_FALSE(count_page_silence(*page)) << i;
  }
  EXPECT_EQ(page->watch.page_silence, Duration(119s));
  // A clock that goes back counts nothing.
  page->watch.last_counted = platform->clock_now() + 5s;
  EXPECT_FALSE(count_page_silence(*page));
  EXPECT_EQ(page->watch.page_silence, Duration(119s));
  platform->advance(10s);
  EXPECT_TRUE(count_page_silence(*page));
}

TEST_F(UiLoopTest, TwoMinutesOfPageSilenceCloseTheApp) {
  auto page = browser_page();
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::PageSilence);
  EXPECT_EQ(console.out_text, "The app window was closed, so Sorvel closes too.\n");
  EXPECT_GE(platform->clock_now(), Duration(120s));
}

TEST_F(UiLoopTest, APollingPageKeepsTheAppRunning) {
  auto page = browser_page();
  int passes = 0;
  platform->on_sleep = [&](Duration) {
    if (++passes % 1000 == 0) {  // the page's state poll, every 16 s
      std::lock_guard g(page->watch_lock);
      page->watch.page_silence = Duration(0);
    }
  };
  signal.fire_at = 20000;  // more than five minutes of passes
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::InstanceSignal);
  EXPECT_EQ(console.out_text, "");
}

TEST_F(UiLoopTest, DoSendsItsTextAfterOneSecondAndEndsWhenTheWorkerIsDone) {
  parts.mode = AppMode{AppMode::Tag::Do, "what time is it"};
  parts.brain_finished = make_flag();
  std::optional<Duration> sent_at;
  int typed = 0;
  platform->on_sleep = [&](Duration now) {
    Request text;
    while (requests.try_recv(text) == TryRecv::Item) {
      EXPECT_EQ(text, Request::typed("what time is it"));
      EXPECT_FALSE(sent_at.has_value()) << "sent twice";
      sent_at = now;
    }
    // A text typed into the bar after the request went is dropped.
    if (sent_at && typed++ == 0) ui.pending_text = "typed later";
    if (sent_at && now > *sent_at + 2s) parts.brain_finished->store(true);
  };
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::DoFinished);
  ASSERT_TRUE(sent_at.has_value());
  EXPECT_GE(*sent_at, Duration(1s));
  // Seen at the pause after the pass that sent it.
  EXPECT_LE(*sent_at, Duration(1s) + Duration(32ms));
  EXPECT_FALSE(own.has_value());
  EXPECT_EQ(platform->sleeps.back(), Duration(500ms));
  Request left;
  EXPECT_EQ(requests.try_recv(left), TryRecv::Closed);
}

TEST_F(UiLoopTest, ALongFirstFrameLeavesAFreshHeartbeatForTheDoRequest) {
  // The first frame makes the windows and takes over a second; the request
  // goes out right after it, and the window watchdog must not take the
  // frame's start for the last sign of life.
  parts.mode = AppMode{AppMode::Tag::Do, "hello"};
  parts.brain_finished = make_flag();
  bool jumped = false;
  platform->on_clock_read = [&](int) {
    if (!jumped && live.view()->snapshot().heartbeat) {
      jumped = true;
      platform->now += 1200ms;
    }
  };
  std::optional<bool> answering_when_sent;
  platform->on_sleep = [&](Duration) {
    Request text;
    if (!answering_when_sent && requests.try_recv(text) == TryRecv::Item) {
      answering_when_sent = live.window_age();
      parts.brain_finished->store(true);
    }
  };
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::DoFinished);
  ASSERT_TRUE(answering_when_sent.has_value());
  EXPECT_TRUE(*answering_when_sent);
}

TEST_F(UiLoopTest, TheFirstFrameDrawsTextAndEveryFaceBeforeTheDoRequestLeaves) {
  // Under Wine the first text drawn and each face's first drawing take long
  // enough that a frame paying for them during the request is taken for a
  // window that stopped answering.
  testing::RecordingRasteriser raster;
  ScopedRasteriser use(raster);
  ui.text.emplace(std::make_unique<testing::FixedFontStack>(), "Segoe UI");
  parts.mode = AppMode{AppMode::Tag::Do, "hello"};
  parts.brain_finished = make_flag();
  struct Drawn {
    std::uint64_t glyphs = 0;
    std::size_t faces = 0;
  };
  const auto drawn = [&] {
    Drawn d{ui.text->glyphs_rendered(), 0};
    for (const testing::RasterCall& call : raster.calls)
      if (call.kind == testing::RasterCall::Kind::Fill && call.canvas_width == 124 &&
          call.canvas_height == 120)
        ++d.faces;
    return d;
  };
  std::optional<Drawn> after_first, when_sent;
  platform->on_sleep = [&](Duration) {
    if (!after_first) after_first = drawn();
    Request text;
    if (!when_sent && requests.try_recv(text) == TryRecv::Item) {
      when_sent = drawn();
      parts.brain_finished->store(true);
    }
  };
  EXPECT_EQ(run_ui_loop(ui, parts), UiLoopEnd::DoFinished);
  ASSERT_TRUE(after_first && when_sent);
  EXPECT_GT(after_first->glyphs, 0u);
  EXPECT_GE(after_first->faces, static_cast<std::size_t>(mood_count));
  // Once: later frames of this window-less loop draw nothing more.
  EXPECT_EQ(when_sent->glyphs, after_first->glyphs);
  EXPECT_EQ(when_sent->faces, after_first->faces);
}

TEST_F(UiLoopTest, TypedTextsGoOutOnTheOwnSender) {
  ui.pending_text = "open notepad";
  signal.fire_at = 2;
  run_ui_loop(ui, parts);
  Request text;
  ASSERT_EQ(requests.try_recv(text), TryRecv::Item);
  EXPECT_EQ(text, Request::typed("open notepad"));
  EXPECT_FALSE(ui.pending_text.has_value());
}

TEST_F(UiLoopTest, AMovedFacesPlaceIsStoredAsXSpaceY) {
  testing::TempFolder data("ui-loop");
  platform->roaming_dir = data.path();
  ui.face_x = -40;
  ui.face_y = 700;
  ASSERT_TRUE(save_window_place(ui));
  EXPECT_EQ(read_setting(*platform, "place"), "-40 700");
}

TEST_F(UiLoopTest, DemoClicksOnBarButtonsAreReportedByName) {
  // Stop at x 10, Close at x 40, the face at x 70, nothing elsewhere.
  HitTest hit = [](std::int32_t x, std::int32_t) -> std::uint8_t {
    if (x == 10) return 0;
    if (x == 40) return 4;
    if (x == 70) return 5;
    return 255;
  };
  auto press = [](std::int32_t x, bool down, ClickSource from = ClickSource::User) {
    return PrimaryClick{x, 0, from, down};
  };
  demo_clicks(ui,
              {press(10, true), press(10, false),  // Stop
               press(10, true), press(99, false),  // released elsewhere
               press(99, false),                   // a release alone
               press(70, true), press(70, false),  // the face is no button
               press(99, true), press(10, false),  // a press on nothing
               press(10, true, ClickSource::Program), press(10, false, ClickSource::Program)},
              hit, &console);
  EXPECT_EQ(console.out_text, "You pressed Stop.\n");
  EXPECT_FALSE(ui.quit_asked);
  demo_clicks(ui, {press(40, true), press(40, false)}, hit, &console);
  EXPECT_EQ(console.out_text, "You pressed Stop.\nYou pressed Close.\n");
  EXPECT_TRUE(ui.quit_asked);
}

TEST(DemoSample, EachOfTheTenShowsForFourSecondsInTurn) {
  EXPECT_EQ(demo_sample_at(Duration(0)), 0u);
  EXPECT_EQ(demo_sample_at(Duration(3999ms)), 0u);
  EXPECT_EQ(demo_sample_at(Duration(4s)), 1u);
  EXPECT_EQ(demo_sample_at(Duration(36s)), 9u);
  EXPECT_EQ(demo_sample_at(Duration(39999ms)), 9u);
  EXPECT_EQ(demo_sample_at(Duration(40s)), 0u);
}

}  // namespace
}  // namespace sorvel
