#include "instant/timers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "live/control_fixture.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using At = timer_command::At;
using Entries = std::vector<TimerEntry>;

constexpr std::uint64_t now_s = 1'800'000'000;

TEST(DurationWords, HoursMinutesAndSecondsThatAreThere) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, ""},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {90, "1 minute 30 seconds"},
      {3600, "1 hour"},
      {3661, "1 hour 1 minute 1 second"},
      {7200, "2 hours"},
      {7260, "2 hours 1 minute"},
      {86400, "24 hours"},
  };
  for (const auto& [seconds, words] : cases) EXPECT_EQ(duration_words(seconds), words) << seconds;
}

TEST(TimerLine, ParsesOnlyADecimalDueTimeBeforeTheFirstTab) {
  const std::pair<const char*, std::optional<TimerEntry>> cases[] = {
      {"100\ttea", TimerEntry{"tea", 100}},
      {"+120\ttea", TimerEntry{"tea", 120}},
      {"200\t", TimerEntry{"", 200}},
      {"300\ta\tb", TimerEntry{"a\tb", 300}},  // only the first tab parts
      {"18446744073709551615\tlast", TimerEntry{"last", 18446744073709551615u}},
      {"18446744073709551616\ttoo big", std::nullopt},
      {"1 20\ta blank inside", std::nullopt},
      {" 120\ta blank before", std::nullopt},
      {"-5\ta minus", std::nullopt},
      {"++5\ttwo plus signs", std::nullopt},
      {"+\tno digits", std::nullopt},
      {"\tno number", std::nullopt},
      {"12a\tnot a number", std::nullopt},
      {"300 no tab", std::nullopt},
  };
  for (const auto& [line, entry] : cases) EXPECT_EQ(parse_timer_line(line), entry) << line;

  TimerLines lines = read_timer_lines("100\ttea\r\n200\t\n\nx\tno\n400\tlast");
  EXPECT_EQ(lines.entries, (Entries{{"tea", 100}, {"", 200}, {"last", 400}}));
  EXPECT_TRUE(lines.dropped);
  EXPECT_FALSE(read_timer_lines("100\ttea\n\n  \n").dropped);  // blank lines hold nothing
}

// A store over the fake platform with its data folder in a temporary folder.
class Timers : public ::testing::Test {
 public:
  TempFolder data{"timers"};
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<TimerStore> store;

  void SetUp() override {
    fake->roaming_dir = data.path();
    fake->unix_seconds = now_s;
    store = fresh_store();
  }
  std::shared_ptr<TimerStore> fresh_store() {
    auto s = std::make_shared<TimerStore>(fake);
    EXPECT_EQ(load_timers(*s), std::nullopt);
    return s;
  }
  fs::path file(const char* name = "timers.txt") const { return data.path() / name; }
  Entries entries() {
    std::lock_guard g(store->lock);
    return store->entries;
  }
  std::string command(const TimerCommand& c) { return run_timer_command(*store, c); }
};

TEST_F(Timers, EachCommandRepliesAndKeepsTheFile) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> clock;
    TimerCommand command;
    std::string reply;
    std::optional<TimerEntry> added;  // its due as seconds from now
  } cases[] = {
      {"a plain timer", 0, timer_command::After{90, ""}, "Timer set for 1 minute 30 seconds.",
       TimerEntry{"Your 1 minute 30 seconds timer is done.", 90}},
      {"a reminder after a time", 0, timer_command::After{3600, "stretch"}, "I will remind you in 1 hour.",
       TimerEntry{"Reminder: stretch.", 3600}},
      {"at 7 from 20:00", 20 * 3600, At{7, 0, At::Half::NotSaid, false, "tea"},
       "I will remind you at 7:00 AM tomorrow.", TimerEntry{"Reminder: tea.", 11 * 3600}},
      {"at 7 from 06:00", 6 * 3600, At{7, 0, At::Half::NotSaid, false, "tea"},
       "I will remind you at 7:00 AM.", TimerEntry{"Reminder: tea.", 3600}},
      {"3 pm at exactly 15:00:00", 15 * 3600, At{3, 0, At::Half::Pm, false, "call"},
       "I will remind you at 3:00 PM tomorrow.", TimerEntry{"Reminder: call.", 86400}},
      {"tomorrow at 7, never 19:00", 6 * 3600, At{7, 0, At::Half::NotSaid, true, "run"},
       "I will remind you at 7:00 AM tomorrow.", TimerEntry{"Reminder: run.", 25 * 3600}},
      {"12 means noon or midnight", 11 * 3600, At{12, 5, At::Half::NotSaid, false, "eat"},
       "I will remind you at 12:05 PM.", TimerEntry{"Reminder: eat.", 3900}},
      {"hour 0 shows as 12", 23 * 3600, At{0, 30, At::Half::NotSaid, false, "sleep"},
       "I will remind you at 12:30 AM tomorrow.", TimerEntry{"Reminder: sleep.", 5400}},
      {"17 is one hour", 18 * 3600, At{17, 0, At::Half::NotSaid, false, ""},
       "I will remind you at 5:00 PM tomorrow.", TimerEntry{"Reminder: .", 23 * 3600}},
      {"9 am a second before", 9 * 3600 - 1, At{9, 0, At::Half::Am, false, "go"},
       "I will remind you at 9:00 AM.", TimerEntry{"Reminder: go.", 1}},
      {"no local clock", std::nullopt, At{7, 0, At::Half::NotSaid, false, "tea"},
       "Clock times are not built on this system yet.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->time_of_day = c.clock;
    const Entries before = entries();
    EXPECT_EQ(command(c.command), c.reply);
    Entries expected = before;
    if (c.added) expected.push_back(TimerEntry{c.added->text, now_s + c.added->due});
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(file_text(file()), expected.empty() ? "<missing>" : timer_lines_text(expected, {}));
  }
}

TEST_F(Timers, TimeLeftAndCancelAllCountEveryEntry) {
  EXPECT_EQ(command(timer_command::TimeLeft{}), "There is no timer.");
  EXPECT_EQ(command(timer_command::CancelAll{}), "There is no timer.");
  EXPECT_EQ(file_text(file()), "");

  add_timer(*store, 300, "a");
  add_timer(*store, 125, "b");
  EXPECT_EQ(command(timer_command::TimeLeft{}), "2 minutes 5 seconds left.");
  fake->unix_seconds += 125;  // due this very second
  EXPECT_EQ(command(timer_command::TimeLeft{}), "1 second left.");
  fake->unix_seconds += 10;  // overdue, not yet said
  EXPECT_EQ(command(timer_command::TimeLeft{}), "1 second left.");
  add_timer(*store, 5, "c");
  EXPECT_EQ(command(timer_command::CancelAll{}), "Cancelled 3 timers.");
  EXPECT_EQ(file_text(file()), "");
  add_timer(*store, 5, "d");
  EXPECT_EQ(command(timer_command::CancelAll{}), "Cancelled the timer.");
}

TEST_F(Timers, ATextIsWrittenOnOneLineAndReadsBackWhole) {
  add_timer(*store, 60, "milk\tand\r\nbread");
  add_timer(*store, 0, "");
  EXPECT_EQ(file_text(file()), fmt::format("{}\tmilk and  bread\n{}\t\n", now_s + 60, now_s));
  store = fresh_store();
  EXPECT_EQ(entries(), (Entries{{"milk and  bread", now_s + 60}, {"", now_s}}));
}

TEST_F(Timers, WithoutADataFolderTimersLiveInMemory) {
  fake->roaming_dir.reset();
  store = fresh_store();
  EXPECT_EQ(command(timer_command::After{60, ""}), "Timer set for 1 minute.");
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(Timers, AFileWithALineThatDoesNotReadIsKeptAsideOnce) {
  const std::string theirs = "100\tfirst\n-4\tbroken\n200\tsecond\n";
  put_file(file(), theirs);
  store = fresh_store();
  EXPECT_EQ(entries(), (Entries{{"first", 100}, {"second", 200}}));
  EXPECT_EQ(file_text(file()), theirs);  // nothing moves before a write
  add_timer(*store, 10, "third");
  EXPECT_EQ(file_text(file("timers.broken.txt")), theirs);
  EXPECT_EQ(file_text(file()),
            timer_lines_text({{"first", 100}, {"second", 200}, {"third", now_s + 10}}, {}));
  add_timer(*store, 20, "fourth");
  EXPECT_FALSE(fs::exists(file("timers.broken 2.txt")));

  put_file(file(), theirs);
  store = fresh_store();
  (void)command(timer_command::CancelAll{});
  EXPECT_EQ(file_text(file("timers.broken 2.txt")), theirs);
  EXPECT_EQ(file_text(file("timers.broken.txt")), theirs);
  EXPECT_EQ(file_text(file()), "");
}

TEST_F(Timers, AnUnreadableFileIsNeverWrittenOver) {
  // A folder in the file's place cannot be read, also by root.
  fs::create_directories(file());
  store = std::make_shared<TimerStore>(fake);
  const std::optional<std::string> said = load_timers(*store);
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->starts_with("I could not read timers.txt now (")) << *said;
  EXPECT_EQ(command(timer_command::After{60, ""}), "Timer set for 1 minute.");
  EXPECT_EQ(command(timer_command::TimeLeft{}), "1 minute left.");
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_TRUE(fs::is_empty(file()));

  // Once it reads, its entries come first and this run's follow.
  fs::remove(file());
  put_file(file(), "100\tfrom the file\n");
  add_timer(*store, 30, "later");
  EXPECT_EQ(
      entries(),
      (Entries{{"from the file", 100}, {"Your 1 minute timer is done.", now_s + 60}, {"later", now_s + 30}}));
  EXPECT_EQ(file_text(file()), timer_lines_text(entries(), {}));
  EXPECT_FALSE(fs::exists(file("timers.broken.txt")));
}

// The timers thread over one ControlState, LiveView and store, a pass at a
// time or as a whole thread whose passes the fake's sleep hook drives.
class TimersThread : public ControlFixture {
 public:
  TempFolder data{"timers"};
  std::shared_ptr<TimerStore> store;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

  void SetUp() override {
    fake->roaming_dir = data.path();
    fake->unix_seconds = now_s;
    store = loaded();
  }
  std::shared_ptr<TimerStore> loaded() {
    auto s = std::make_shared<TimerStore>(fake);
    EXPECT_EQ(load_timers(*s), std::nullopt);
    return s;
  }
  void due_ago(std::uint64_t seconds, std::string text) {
    std::lock_guard g(store->lock);
    store->entries.push_back(TimerEntry{std::move(text), now_s - seconds});
    save_timers(*store);
  }
  void pass() { timers_pass(*fake, control, link, *store); }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const SaidLine& line : said->said_lines_since(0))
      if (line.kind == SaidLineKind::Note) out.push_back(line.text);
    return out;
  }
  std::optional<std::string> shown() const {
    return view->with([](const LiveViewFields& f) { return f.shown_text; });
  }
  // The shown text leaves the window, as the UI loop lets it go.
  void text_gone() {
    view->with([](LiveViewFields& f) {
      f.shown_text.reset();
      f.shown_is_said = false;
    });
  }
  std::string timers_file() const { return file_text(data.path() / "timers.txt"); }
};

TEST_F(TimersThread, NothingIsSaidWhileSorvelIsBusy) {
  const std::pair<From, bool> cases[] = {
      {From::Ready, true},    {From::Paused, true},      {From::Stopped, true}, {From::Listening, false},
      {From::Working, false}, {From::Confirming, false}, {From::Typing, false},
  };
  for (const auto& [from, says] : cases) {
    SCOPED_TRACE(static_cast<int>(from));
    ControlRig rig;
    rig.fake->unix_seconds = now_s;
    rig.reach(from);
    TimerStore one(rig.fake);
    one.entries.push_back(TimerEntry{"Your 1 minute timer is done.", now_s});
    timers_pass(*rig.fake, rig.control, rig.link, one);
    EXPECT_EQ(rig.fake->beeps, says ? 1 : 0);
    EXPECT_EQ(one.entries.empty(), says);
    EXPECT_EQ(rig.view->with([](const LiveViewFields& f) { return f.shown_text; }),
              says ? std::optional<std::string>("Your 1 minute timer is done.") : std::nullopt);
  }
}

TEST_F(TimersThread, OneMessageAPassEachAfterTheLastLeftTheWindow) {
  due_ago(5, "Your 1 minute timer is done.");
  due_ago(1, "Reminder: tea.");
  add_timer(*store, 600, "Your 10 minutes timer is done.");
  link.say_and_show("Opened Notepad.");  // a held answer holds the first message too
  pass();
  EXPECT_EQ(fake->beeps, 0);
  text_gone();
  link.show_text("Listening");  // a text that is not held does not
  pass();
  EXPECT_EQ(fake->beeps, 1);
  EXPECT_EQ(notes(), (std::vector<std::string>{"Your 1 minute timer is done."}));
  EXPECT_EQ(shown(), "Your 1 minute timer is done.");
  // Said and shown, it leaves the file; the one still waiting stays in it.
  EXPECT_EQ(
      timers_file(),
      timer_lines_text({{"Your 10 minutes timer is done.", now_s + 600}, {"Reminder: tea.", now_s - 1}}, {}));
  pass();
  EXPECT_EQ(fake->beeps, 1);
  text_gone();
  pass();
  EXPECT_EQ(notes(), (std::vector<std::string>{"Your 1 minute timer is done.", "Reminder: tea."}));
  EXPECT_EQ(timers_file(), timer_lines_text({{"Your 10 minutes timer is done.", now_s + 600}}, {}));
  text_gone();
  pass();
  EXPECT_EQ(fake->beeps, 2);
}

TEST_F(TimersThread, AMessageMoreThanAMinuteLateSaysSo) {
  due_ago(61, "Reminder: a.");
  due_ago(60, "Reminder: b.");
  for (int i = 0; i < 2; ++i) {
    pass();
    text_gone();
  }
  EXPECT_EQ(notes(), (std::vector<std::string>{"This is late, I was closed or the PC slept. Reminder: a.",
                                               "Reminder: b."}));
}

TEST_F(TimersThread, AMessageNotSaidWhenTheRunEndsIsSaidLateByTheNext) {
  due_ago(0, "Reminder: a.");
  due_ago(0, "Reminder: b.");
  pass();
  EXPECT_EQ(timers_file(), timer_lines_text({{"Reminder: b.", now_s}}, {}));
  // The run ends with b waiting; the next one starts two minutes later.
  fake->unix_seconds += 120;
  ControlRig next;
  next.fake->roaming_dir = data.path();
  next.fake->unix_seconds = fake->unix_seconds;
  TimerStore again(next.fake);
  ASSERT_EQ(load_timers(again), std::nullopt);
  timers_pass(*next.fake, next.control, next.link, again);
  EXPECT_EQ(next.view->with([](const LiveViewFields& f) { return f.shown_text; }),
            "This is late, I was closed or the PC slept. Reminder: b.");
  EXPECT_EQ(timers_file(), "");
}

TEST_F(TimersThread, TheThreadPassesEvery250MsAndEndsAtTheStopFlag) {
  due_ago(0, "Your 1 second timer is done.");
  int passes = 0;
  fake->on_sleep = [&](Duration) {
    if (++passes == 3) stop->store(true);
  };
  timers_thread(fake, std::shared_ptr<ControlState>(std::shared_ptr<void>(), &control), link, store, stop);
  EXPECT_EQ(fake->sleeps, (std::vector<Duration>{250ms, 250ms, 250ms}));
  EXPECT_EQ(fake->beeps, 1);

  // Raised before it starts, it ends before a pass.
  due_ago(0, "Reminder: never.");
  text_gone();
  timers_thread(fake, std::shared_ptr<ControlState>(std::shared_ptr<void>(), &control), link, store, stop);
  EXPECT_EQ(fake->beeps, 1);
  EXPECT_EQ(fake->sleeps.size(), 3u);
}

TEST_F(TimersThread, TheBrainWorkerAddsAndCancelsWhileTheThreadFires) {
  // Every pass ends with the window free again, so each one may say one.
  fake->on_sleep = [this](Duration) {
    text_gone();
    std::this_thread::sleep_for(200us);
  };
  std::thread thread(timers_thread, PlatformPtr(fake),
                     std::shared_ptr<ControlState>(std::shared_ptr<void>(), &control), link, store, stop);
  std::size_t added = 0;
  std::size_t cancelled = 0;
  for (int i = 0; i < 150; ++i) {
    add_timer(*store, i % 3 == 0 ? 1000 : 0, fmt::format("Reminder: {}.", i));
    ++added;
    if (i % 50 == 49) {
      const std::string reply = run_timer_command(*store, timer_command::CancelAll{});
      if (reply == "Cancelled the timer.")
        cancelled += 1;
      else if (reply != "There is no timer.")
        cancelled += std::stoul(reply.substr(std::string("Cancelled ").size()));
    }
    if (i % 7 == 0) std::this_thread::sleep_for(100us);
  }
  stop->store(true);
  thread.join();
  std::lock_guard g(store->lock);
  // None lost or said twice, and the file holds the list and the waiting ones.
  EXPECT_EQ(static_cast<std::size_t>(fake->beeps) + cancelled + store->entries.size() + store->waiting.size(),
            added);
  EXPECT_EQ(timers_file(), timer_lines_text(store->entries, store->waiting));
}

}  // namespace
}  // namespace sorvel::testing
