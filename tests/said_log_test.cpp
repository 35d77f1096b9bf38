#include "said_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> texts(const std::vector<SaidLine>& lines) {
  std::vector<std::string> out;
  for (const SaidLine& l : lines) out.push_back(l.text);
  return out;
}

TEST(SaidLog, RepeatsAndBlanks) {
  SaidLog log;
  log.push_said_line(SaidLineKind::Note, "  \n ");
  log.push_said_line(SaidLineKind::Note, "Saved.");
  log.push_said_line(SaidLineKind::Note, " Saved. ");  // same after trimming: skipped
  log.push_said_line(SaidLineKind::Sorvel, "Done.", 2s);
  log.push_said_line(SaidLineKind::Sorvel, "Done.", 2s);         // a timed line is always added
  log.push_said_line(SaidLineKind::You, "Done.");                // another kind
  log.push_said_line(SaidLineKind::Note, "Saved.");              // separated by other lines
  log.push_said_line(SaidLineKind::Note, "\u3000Saved.\u00A0");  // Unicode white space
  const auto lines = log.said_lines_since(0);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"Saved.", "Done.", "Done.", "Done.", "Saved."}));
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].number, i + 1);  // no number spent on skips
  EXPECT_EQ(lines[1].took, Duration(2s));
  EXPECT_EQ(lines[3].kind, SaidLineKind::You);
  EXPECT_FALSE(lines[3].took);
}

TEST(SaidLog, RingKeepsTheNewest200) {
  SaidLog log;
  for (int i = 1; i <= 201; ++i) log.push_said_line(SaidLineKind::Sorvel, "line " + std::to_string(i));
  const auto all = log.said_lines_since(0);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().number, 2u);
  EXPECT_EQ(all.back().number, 201u);
  EXPECT_EQ(all.back().text, "line 201");
  EXPECT_EQ(log.said_lines_since(199).size(), 2u);
  EXPECT_TRUE(log.said_lines_since(201).empty());
  EXPECT_TRUE(log.said_lines_since(5000).empty());
}

TEST(SaidLog, NewsGiveTheLinesAboveTheKnownOneAndTheSpanKept) {
  SaidLog log;
  SaidLinesNews news = log.said_lines_news(0);
  EXPECT_TRUE(news.lines.empty());
  EXPECT_EQ(news.oldest, 0u);
  EXPECT_EQ(news.newest, 0u);
  for (int i = 1; i <= 203; ++i) log.push_said_line(SaidLineKind::Note, "line " + std::to_string(i));
  struct Case {
    std::uint64_t known;
    std::size_t lines;
    std::uint64_t first;
  };
  for (const Case& c : {Case{0, 200, 4}, {4, 199, 5}, {200, 3, 201}, {203, 0, 0}, {900, 0, 0}}) {
    SCOPED_TRACE(c.known);
    news = log.said_lines_news(c.known);
    EXPECT_EQ(news.oldest, 4u);
    EXPECT_EQ(news.newest, 203u);
    ASSERT_EQ(news.lines.size(), c.lines);
    if (c.lines == 0) continue;
    EXPECT_EQ(news.lines.front().number, c.first);
    EXPECT_EQ(news.lines.back().text, "line 203");
    EXPECT_EQ(news.lines, log.said_lines_since(c.known));
  }
}

TEST(SaidLog, OpenRequestRisesEveryTime) {
  SaidLog log;
  EXPECT_EQ(log.open_request().number, 0u);
  EXPECT_EQ(log.open_request().place, "");
  log.set_current_how("way");
  log.set_current_how("way");
  EXPECT_EQ(log.open_request().number, 2u);
  log.open_page_place("voice");
  EXPECT_EQ(log.open_request().number, 3u);
  EXPECT_EQ(log.open_request().place, "voice");
  EXPECT_TRUE(log.said_lines_since(0).empty());  // independent of the lines
}

TEST(SaidLog, PageFormsOfKindAndTime) {
  EXPECT_EQ(said_line_kind_text(SaidLineKind::You), "you");
  EXPECT_EQ(said_line_kind_text(SaidLineKind::Sorvel), "sorvel");
  EXPECT_EQ(said_line_kind_text(SaidLineKind::Note), "note");
  EXPECT_EQ(said_line_kind_text(SaidLineKind::Keep), "keep");
  EXPECT_EQ(said_took_ms(Duration(1'999'999'999)), 1999u);
  EXPECT_EQ(said_took_ms(Duration(0)), 0u);
}

}  // namespace
}  // namespace sorvel
