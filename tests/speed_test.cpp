#include "speed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const std::string header = std::string(task_times_header) + "\n";
// 2025-03-07 14:05:09 UTC.
constexpr std::uint64_t moment = 1741356309;

TEST(TaskTimesLine, EachColumnAsTheReportReadsIt) {
  struct Case {
    TaskTimes row;
    std::string line;
  } cases[] = {
      {TaskTimes{std::nullopt, 1s + 200ms, std::nullopt, std::nullopt, "memory", "remember that x",
                 "finished", 0},
       "2025-03-07 14:05:09,memory,\"remember that x\",,1.2,0,finished,,,\n"},
      {TaskTimes{1280, 1s + 950ms, 3400ms, 1999999ns, "claude quick>clever", "open it", "stopped", 7},
       "2025-03-07 14:05:09,claude quick>clever,\"open it\",3.4,2.0,7,stopped,1280,1,\n"},
      {TaskTimes{std::nullopt, 0s, std::nullopt, std::nullopt, "instant", "=1+1", "finished", 0},
       "2025-03-07 14:05:09,instant,\"'=1+1\",,0.0,0,finished,,,\n"},
      {TaskTimes{std::nullopt, 0s, std::nullopt, std::nullopt, "instant", "a=b\r\nsay \"hi\"", "finished", 0},
       "2025-03-07 14:05:09,instant,\"a=b  say \"\"hi\"\"\",,0.0,0,finished,,,\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(task_times_line(c.row, moment), c.line);
  for (const char* lead : {"-x", "+x", "@x"})
    EXPECT_NE(task_times_line(TaskTimes{.request = lead}, moment).find(std::string("\"'") + lead),
              std::string::npos);
  EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00:00");
  EXPECT_EQ(utc_time_text(951782400), "2000-02-29 00:00:00");
}

TEST(WriteTaskTimes, TheFileKeepsOneHeaderAndSetsOtherFilesAside) {
  const std::string row = "2025-03-07 14:05:09,memory,\"r\",,0.0,0,finished,,,\n";
  const std::string aside = "task-times-before-2025-03-07-14-05-09.csv";
  struct Case {
    std::optional<std::string> before;  // none: no file
    std::string after;
    std::optional<std::string> set_aside;
  } cases[] = {
      {std::nullopt, header + row, std::nullopt},
      {std::string(task_times_header) + "\r\nold\n", std::string(task_times_header) + "\r\nold\n" + row,
       std::nullopt},
      {"", header + row, ""},
      {"time,brain,request\nold\n", header + row, "time,brain,request\nold\n"},
      {"\xff\xfe bad\nold\n", "\xff\xfe bad\nold\n" + row, std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder data("times");
    FakePlatform platform;
    platform.roaming_dir = data.path() / "Sorvel";
    platform.unix_seconds = moment;
    if (c.before) {
      std::filesystem::create_directories(*platform.roaming_dir);
      put_file(*platform.roaming_dir / "task-times.csv", *c.before);
    }
    write_task_times(platform, TaskTimes{.brain = "memory", .request = "r", .ended = "finished"});
    EXPECT_EQ(file_text(*platform.roaming_dir / "task-times.csv"), c.after);
    const auto set_aside = *platform.roaming_dir / aside;
    EXPECT_EQ(std::filesystem::exists(set_aside), c.set_aside.has_value());
    if (c.set_aside) EXPECT_EQ(file_text(set_aside), *c.set_aside);
  }
}

TEST(WriteTaskTimes, AMarkedHeaderIsStillOurs) {
  TempFolder data("times");
  FakePlatform platform;
  platform.roaming_dir = data.path();
  platform.unix_seconds = moment;
  const std::string saved = "\xEF\xBB\xBF" + std::string(task_times_header) + "\r\nold\r\n";
  put_file(data.path() / "task-times.csv", saved);
  write_task_times(platform, TaskTimes{.brain = "memory", .request = "r", .ended = "finished"});
  EXPECT_EQ(file_text(data.path() / "task-times.csv"),
            saved + "2025-03-07 14:05:09,memory,\"r\",,0.0,0,finished,,,\n");
  EXPECT_EQ(task_times_files(data.path()).size(), 1u);
}

TEST(WriteTaskTimes, RowsThatFindTheFileBusyGoOutInOrderLater) {
  TempFolder data("times");
  FakePlatform platform;
  platform.roaming_dir = data.path();
  platform.unix_seconds = moment;
  const auto file = data.path() / "task-times.csv";
  // A folder in the file's place fails every append, as a held file does.
  std::filesystem::create_directories(file);
  write_task_times(platform, TaskTimes{.brain = "instant", .request = "one", .ended = "finished"});
  write_task_times(platform, TaskTimes{.brain = "instant", .request = "two", .ended = "finished"});
  EXPECT_EQ(task_times_waiting(), 2u);
  std::filesystem::remove(file);
  platform.unix_seconds = moment + 1;
  write_task_times(platform, TaskTimes{.brain = "instant", .request = "three", .ended = "finished"});
  EXPECT_EQ(task_times_waiting(), 0u);
  EXPECT_EQ(file_text(file), header +
                                 "2025-03-07 14:05:09,instant,\"one\",,0.0,0,finished,,,\n"
                                 "2025-03-07 14:05:09,instant,\"two\",,0.0,0,finished,,,\n"
                                 "2025-03-07 14:05:10,instant,\"three\",,0.0,0,finished,,,\n");

  // Only the newest rows are kept, and the end of the run writes them.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  for (int i = 0; i < 1005; ++i) {
    const std::string request = std::to_string(i);
    write_task_times(platform, TaskTimes{.brain = "instant", .request = request, .ended = "finished"});
  }
  EXPECT_EQ(task_times_waiting(), 1000u);
  std::filesystem::remove(file);
  flush_task_times(platform);
  const std::string text = file_text(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001);
  EXPECT_NE(text.find("\"5\""), std::string::npos);
  EXPECT_EQ(text.find("\"4\""), std::string::npos);
  EXPECT_LT(text.find("\"5\""), text.find("\"1004\""));
}

TEST(TimesReadersTest, CsvFieldsNumbersAndMarks) {
  EXPECT_EQ(split_csv_fields(""), std::vector<std::string>{""});
  EXPECT_EQ(split_csv_fields("a,\"b,\"\"c\"\"\",x\"y\"z,"),
            (std::vector<std::string>{"a", "b,\"c\"", "xyz", ""}));
  EXPECT_EQ(split_csv_fields("\"open\"ed,\"unclosed, still"),
            (std::vector<std::string>{"opened", "unclosed, still"}));

  const TimesColumns columns{0, 1, 2, 3, 4, 5, 6, 7, 8};
  const TimesRow row = parse_times_row(" t , b ,\"'=x\", 1.5 ,abc,,ended,3, YES ", columns);
  EXPECT_EQ(row.time, "t");
  EXPECT_EQ(row.brain, "b");
  EXPECT_EQ(row.request, "=x");
  EXPECT_EQ(row.first_action, 1.5f);
  EXPECT_EQ(row.all, std::nullopt);
  EXPECT_EQ(row.replies, std::nullopt);
  EXPECT_EQ(row.list, 3.0f);
  EXPECT_EQ(row.correct, Correct::Yes);
  EXPECT_EQ(parse_times_row("t,b,r", columns).correct, Correct::NotStated);

  struct Mark {
    const char* word;
    Correct correct;
  } marks[] = {{"Y", Correct::Yes},      {"TRUE", Correct::Yes},        {"OK", Correct::Yes},
               {"\u2713", Correct::Yes}, {"\u2705", Correct::Yes},      {"N", Correct::No},
               {"\u2717", Correct::No},  {"no", Correct::No},           {"\u274C", Correct::No},
               {"0", Correct::No},       {"maybe", Correct::NotStated}, {"", Correct::NotStated}};
  for (const Mark& m : marks)
    EXPECT_EQ(parse_times_row(std::string("t,b,r,,,,,,") + m.word, columns).correct, m.correct) << m.word;
}

TEST(TimesReadersTest, EveryFileIsReadByItsOwnHeader) {
  TempFolder data("times");
  put_file(data.path() / "task-times-before-2024-01-01-00-00-00.csv",
           "time (UTC),brain,request,all (s),ended\n2024-01-01 00:00:00,local,\"old\",1.5,finished\n\n");
  put_file(data.path() / "task-times-before-2024-06-01-00-00-00.csv", "time,brain,all (s)\n2024,local,3\n");
  put_file(data.path() / "task-times.csv",
           "\xEF\xBB\xBF" + header + "2025-01-01 00:00:00,claude,\"bad \xff\",,2.0,1,finished,,,\n");
  put_file(data.path() / "task-times-other.txt", header + "x,y,z\n");
  put_file(data.path() / "Task-Times.csv", header + "x,y,z\n");

  std::vector<std::filesystem::path> files = task_times_files(data.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.back().filename(), "task-times.csv");
  const std::vector<TimesRow> rows = read_times_rows(files);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].request, "old");
  EXPECT_EQ(rows[0].all, 1.5f);
  EXPECT_EQ(rows[0].ended, "finished");
  EXPECT_EQ(rows[0].replies, std::nullopt);
  EXPECT_EQ(rows[0].correct, Correct::NotStated);
  EXPECT_EQ(rows[1].time, "2025-01-01 00:00:00");
  EXPECT_EQ(rows[1].request, "bad \uFFFD");
  EXPECT_EQ(rows[1].replies, 1.0f);
  EXPECT_TRUE(task_times_files(data.path() / "none").empty());
}

TEST(TimesReadersTest, HandTimesLines) {
  const HandTimes hand = parse_hand_times(
      "# 1,99\n"
      "1,30\r\n"
      "  +2 , 12.5 \n"
      "3,0\n4,abc\n5,-2\n13,7\n0,7\n-1,7\nx,7\n"
      "6,10\n6,11\n"
      "12,,first words\n"
      "12,40,\"crop, this picture\"\n"
      "12,50,\n");
  EXPECT_EQ(hand.seconds, (std::map<std::uint64_t, float>{{1, 30.0f}, {2, 12.5f}, {6, 11.0f}, {12, 50.0f}}));
  EXPECT_EQ(hand.own_task, "crop, this picture");
  const HandTimes words_only = parse_hand_times("12,,crop this picture to a square\n");
  EXPECT_TRUE(words_only.seconds.empty());
  EXPECT_EQ(words_only.own_task, "crop this picture to a square");
}

TEST(TimesReportTest, MatchForms) {
  struct Case {
    const char* text;
    const char* form;
  } cases[] = {
      {"Hey Sorvel, open my downloads folder!", "open my downloads folder"},
      {"Sorvel, scroll down", "scroll down"},
      {"sorvel Sorvel scroll down", "sorvel scroll down"},
      {"hey sorvel sorvel scroll down", "scroll down"},
      {"Open youtube.com", "open youtube com"},
      {"Open Calculator and work out 48\u00D737", "open calculator and work out 48 37"},
      {"\u0985\u09AE\u09BF, \u00C9T\u00C9", "\u0985\u09AE\u09BF \u00E9t\u00E9"},
      {"  ...  ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(match_form(c.text), c.form) << c.text;
}

std::string report_of(const std::string& hand, const std::string& times,
                      std::optional<std::string> since = {}) {
  return times_report(parse_hand_times(hand), times_rows_of_text(header + times), since);
}

const std::string brain_head =
    "| Brain | Tries | First action (s) | Whole (s) | Replies | List of things (ms) |\n"
    "|---|---|---|---|---|---|\n";
const std::string task_head =
    "| # | By hand (s) | Brain | Tries | First action (s) | Whole (s) | Replies | Correct | Faster than by "
    "hand |\n"
    "|---|---|---|---|---|---|---|---|---|\n";

TEST(TimesReportTest, GroupsByTaskAndBrainWithAndWithoutASplit) {
  const std::string hand = "5,16\n12,40,crop this picture to a square\n";
  const std::string times =
      "2025-01-01 10:00:00,codex,\"Scroll down\",,5.0,1,finished,,,\n"
      "2025-02-28 23:59:59,claude,\"Hey Sorvel, open my downloads folder!\",2.0,9.0,3,finished,,41,yes\n"
      "2025-03-01 00:00:00,claude,\"open my downloads folder\",1.0,8.0,2,finished,,20,n\n"
      "2025-03-02 10:00:00,claude,\"Open my Downloads folder\",0.1,30.0,1,stopped,,1,\n"
      "2025-03-02 11:00:00,local,\"Crop this picture to a square.\",,20.0,0,finished,,,\u2713\n"
      "2025-03-02 12:00:00,instant,\"'=1+1\",,0.2,0,finished,,,\n";
  EXPECT_EQ(report_of(hand, times),
            "## Test tasks\n\nTimes are middle values of finished tries.\n\n" + task_head +
                "| 5 | 16.0 | claude | 3 (2 finished) | 1.5 | 8.5 | 2.5 | 1/2 | 1.9\u00D7 |\n"
                "| 7 | \u2013 | codex | 1 (1 finished) | \u2013 | 5.0 | 1.0 | not marked | \u2013 |\n"
                "| 12 | 40.0 | local | 1 (1 finished) | \u2013 | 20.0 | 0.0 | 1/1 | 2.0\u00D7 |\n"
                "\nNot tried yet: 1, 2, 3, 4, 6, 8, 9, 10, 11.\n"
                "\n## Every request, by brain\n\n" +
                brain_head +
                "| claude | 3 (2 finished) | 1.5 | 8.5 | 2.5 | 30 |\n"
                "| codex | 1 (1 finished) | \u2013 | 5.0 | 1.0 | \u2013 |\n"
                "| instant | 1 (1 finished) | \u2013 | 0.2 | 0.0 | \u2013 |\n"
                "| local | 1 (1 finished) | \u2013 | 20.0 | 0.0 | \u2013 |\n");
  EXPECT_EQ(
      report_of(hand, times, "2025-03-01"),
      "## Test tasks\n\nBefore 2025-03-01 \u2192 from 2025-03-01 on. Times are middle values of finished "
      "tries.\n\n"
      "| # | By hand (s) | Brain | Tries | First action (s) | Whole (s) | Replies | Correct | Faster than by "
      "hand | "
      "Change |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n"
      "| 5 | 16.0 | claude | 2 (1 finished) | 1.0 | 9.0 \u2192 8.0 | 2.0 | 0/1 | 2.0\u00D7 | **faster** |\n"
      "| 7 | \u2013 | codex | 0 (0 finished) | \u2013 | 5.0 \u2192 \u2013 | \u2013 | not marked | \u2013 | "
      "not tried "
      "again |\n"
      "| 12 | 40.0 | local | 1 (1 finished) | \u2013 | \u2013 \u2192 20.0 | 0.0 | 1/1 | 2.0\u00D7 | new |\n"
      "\nNot tried yet: 1, 2, 3, 4, 6, 8, 9, 10, 11.\n"
      "\n## Every request, by brain\n\n"
      "| Brain | Tries | First action (s) | Whole (s) | Replies | List of things (ms) | Change |\n"
      "|---|---|---|---|---|---|---|\n"
      "| claude | 2 (1 finished) | 1.0 | 9.0 \u2192 8.0 | 2.0 | 20 | **faster** |\n"
      "| codex | 0 (0 finished) | \u2013 | 5.0 \u2192 \u2013 | \u2013 | \u2013 | not tried again |\n"
      "| instant | 1 (1 finished) | \u2013 | \u2013 \u2192 0.2 | 0.0 | \u2013 | new |\n"
      "| local | 1 (1 finished) | \u2013 | \u2013 \u2192 20.0 | 0.0 | \u2013 | new |\n");
}

TEST(TimesReportTest, MiddleValuesAndChangeWords) {
  struct Case {
    std::vector<const char*> before, after;
    std::string whole, change;
  } cases[] = {
      {{}, {"10.0", "20.0"}, "\u2013 \u2192 15.0", "new"},
      {{}, {"10.0", "30.0", "20.0"}, "\u2013 \u2192 20.0", "new"},
      {{"9.0"}, {"8.2"}, "9.0 \u2192 8.2", "same"},
      {{"9.0"}, {"10.0"}, "9.0 \u2192 10.0", "**slower**"},
      {{"9.0"}, {"9.9"}, "9.0 \u2192 9.9", "same"},
      // Faster means under nine tenths of the time before.
      {{"100.0"}, {"89.9"}, "100.0 \u2192 89.9", "**faster**"},
      {{"100.0"}, {"90.0"}, "100.0 \u2192 90.0", "same"},
      {{"100.0"}, {"90.1"}, "100.0 \u2192 90.1", "same"},
      {{"-1.0", "NaN", "3.0"}, {}, "3.0 \u2192 \u2013", "not tried again"},
  };
  for (const Case& c : cases) {
    std::string times;
    for (const char* t : c.before) times += fmt::format("2025-02-01 00:00:00,b,\"x\",,{},0,finished,,,\n", t);
    for (const char* t : c.after) times += fmt::format("2025-03-01 00:00:00,b,\"x\",,{},0,finished,,,\n", t);
    const std::string report = report_of("", times, "2025-03-01");
    EXPECT_NE(report.find(" | " + c.whole + " | "), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with(" | " + c.change + " |\n")) << report;
  }
}

TEST(TimesCommandTest, FirstRunMakesHandTimesAndLaterRunsReadIt) {
  TempFolder data("times");
  FakePlatform platform;
  platform.roaming_dir = data.path() / "Sorvel";
  const auto hand = *platform.roaming_dir / "hand-times.csv";
  const std::string empty_report =
      "## Test tasks\n\nTimes are middle values of finished tries.\n\n" + task_head +
      "\nNot tried yet: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.\n"
      "No times by hand yet: write them in hand-times.csv in Sorvel's folder.\n"
      "\n## Every request, by brain\n\n" +
      brain_head + "\nNo task times yet: use Sorvel, and each request is written down.\n";
  Result<std::string> first = times_command(platform, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Made " + path_to_utf8(hand) +
                        " for your times by hand. Fill it in and run this again.\n\n" + empty_report);
  const std::string made = file_text(hand);
  EXPECT_EQ(made.size(), 234u);
  EXPECT_TRUE(made.ends_with("\n11,\n12,\n"));
  EXPECT_EQ(times_command(platform, {}), empty_report);

  put_file(hand, "1,30\n");
  put_file(
      *platform.roaming_dir / "task-times.csv",
      header +
          "2025-01-01 00:00:00,claude,\"Open Notepad and type hello from Sorvel\",,12.0,1,finished,,,\n");
  Result<std::string> filled = times_command(platform, {"--since", "2025-01-01"});
  ASSERT_TRUE(filled);
  EXPECT_NE(
      filled->find("| 1 | 30.0 | claude | 1 (1 finished) | \u2013 | \u2013 \u2192 12.0 | 1.0 | not marked | "
                   "2.5\u00D7 | new |\n"),
      std::string::npos)
      << *filled;
  EXPECT_EQ(file_text(hand), "1,30\n");
}

TEST(TimesCommandTest, ItRefusesOnlyWrongWordsAndAMissingFolder) {
  TempFolder data("times");
  FakePlatform platform;
  platform.roaming_dir = data.path();
  const std::string usage = "Use: sorvel times [--since YYYY-MM-DD]";
  const std::vector<std::vector<std::string>> wrong = {{"--since"},
                                                       {"--since", "2025-3-01"},
                                                       {"--since", "2025-03-1"},
                                                       {"--since", "2025-03-01", "x"},
                                                       {"-s", "2025-03-01"},
                                                       {"--since", "2025/03/01"},
                                                       {"--since", "20a5-03-01"},
                                                       {"now"}};
  for (const auto& words : wrong) EXPECT_EQ(times_command(platform, words), fail(usage)) << words.size();
  EXPECT_TRUE(times_command(platform, {"--since", "2025-13-99"}));

  FakePlatform nowhere;
  EXPECT_EQ(times_command(nowhere, {}), fail("I cannot find Sorvel's folder."));

  // A hand-times.csv that exists but cannot be read is left as it is.
  TempFolder held("times");
  FakePlatform blocked;
  blocked.roaming_dir = held.path();
  std::filesystem::create_directories(held.path() / "hand-times.csv");
  Result<std::string> report = times_command(blocked, {});
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->starts_with(
      "I could not read hand-times.csv, so your times by hand are left out.\n\n## Test tasks\n"))
      << *report;
  EXPECT_TRUE(std::filesystem::is_directory(held.path() / "hand-times.csv"));
}

}  // namespace
}  // namespace sorvel::testing
