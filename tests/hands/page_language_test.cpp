#include "hands/page_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

using nlohmann::json;

std::string refusal(const json& line) {
  auto r = parse_drawing(line);
  return r ? std::string("(accepted)") : r.error();
}

TEST(ParseDrawing, ReadsEveryKind) {
  const std::vector<std::pair<std::string, DrawingPart>> cases = {
      {"PAGE 0 0 800 600 ##ffffff", drawing::Page{0, 0, 800, 600, "ffffff"}},
      {"Page 3000 0 1440 900 #F4F6FA extra", drawing::Page{3000, 0, 1440, 900, "F4F6FA"}},
      {"colours ##1B1F2E   f4f6fa", drawing::Colours{{"1B1F2E", "f4f6fa"}}},
      {"colors #000000", drawing::Colours{{"000000"}}},
      {"box 40 40 400 200 #3366FF 12", drawing::Box{40, 40, 400, 200, "3366FF", 12, false}},
      {"box -50 -50 100 100 #000000", drawing::Box{-50, -50, 100, 100, "000000", 0, false}},
      {"box 0 0 10 10 #000000 4 extra", drawing::Box{0, 0, 10, 10, "000000", 4, false}},
      {"box 24 96 220 1 #FFFFFF", drawing::Box{24, 96, 220, 1, "FFFFFF", 0, false}},
      {"oval 500 40 120 120 #F2F2F2", drawing::Box{500, 40, 120, 120, "F2F2F2", 0, true}},
      // A run of white space separates words.
      {"box 10  20 30 40 #000000", drawing::Box{10, 20, 30, 40, "000000", 0, false}},
      {"box 1e3 +5 .5 5. #000000", drawing::Box{1000, 5, 0.5f, 5, "000000", 0, false}},
      {"box -20000 0 1 1 #000000", drawing::Box{-20000, 0, 1, 1, "000000", 0, false}},
      {"text 40 300 32 #1B1F2E bold Welcome  back",
       drawing::Text{40, 300, 32, "1B1F2E", true, "Welcome  back"}},
      {"text 10 20 16 #000000 bold   Title", drawing::Text{10, 20, 16, "000000", true, "Title"}},
      {"text 10 20 16 #000000 bold", drawing::Text{10, 20, 16, "000000", false, "bold"}},
      {"text 10 20 16 #000000 bold ", drawing::Text{10, 20, 16, "000000", false, "bold"}},
      {"text 10 20 16 #000000 Bold Title", drawing::Text{10, 20, 16, "000000", false, "Bold Title"}},
      {"svg 600 300   <svg width=\"48\" height=\"48px\" viewBox=\"0 0 48 48\"><path/></svg>",
       drawing::Svg{600, 300, 48, 48,
                    "<svg width=\"48\" height=\"48px\" viewBox=\"0 0 48 48\"><path/></svg>"}},
  };
  for (const auto& [line, part] : cases) {
    auto got = parse_drawing(json(line));
    ASSERT_TRUE(got) << line << ": " << got.error();
    EXPECT_EQ(*got, part) << line;
  }
}

TEST(ParseDrawing, RefusesWithOneSentence) {
  const std::string no_kind = "A part begins with page, colours, box, oval, text or svg, not \"";
  const std::vector<std::pair<json, std::string>> cases = {
      {12, "it is not a short line."},
      {json::object(), "it is not a short line."},
      {"", no_kind + "\"."},
      {"Circle 1 2", no_kind + "circle\"."},
      {"page 0 0 800 600", "\"\" is not a colour such as #1B1F2E."},
      {"page 3000 0 1440", "It needs a number for its height."},
      {"page 0 0 0 600 #FFFFFF", "The width and height must be more than 0."},
      {"box 24 96 220 0.05 #FFFFFF", "The width and height must be more than 0."},
      {"box 0 0 30000 40 #000000", "It needs a number for its width."},
      {"box 0 0 20000.5 40 #000000", "It needs a number for its width."},
      {"box inf 0 1 1 #000000", "It needs a number for its left."},
      {"box nan 0 1 1 #000000", "It needs a number for its left."},
      {"box 12px 0 1 1 #000000", "It needs a number for its left."},
      {"box 0 0 10 10 #000000 round", "After the colour comes only how round the corners are."},
      {"box 0 0 10 10 #000000 -2", "After the colour comes only how round the corners are."},
      {"colours", "Give 1 to 24 colours."},
      {"colours #FFF", "\"#FFF\" is not a colour such as #1B1F2E."},
      {"colours #1234567", "\"#1234567\" is not a colour such as #1B1F2E."},
      {"colours #12345G", "\"#12345G\" is not a colour such as #1B1F2E."},
      {"text 10 20 0 #000000 Hi", "The text size must be 1 to 1000."},
      {"text 48 120 30000 #1B1F2E Hi", "It needs a number for its size."},
      {"text 48 x 20 #1B1F2E Hi", "It needs a number for its middle."},
      {"text 48 120 20 #1B1F2E", "Its words come last."},
      {"svg 1 2 <SVG width=\"4\" height=\"4\">", "After the left and top comes the code, from <svg on."},
      {"svg 1 2 <svg viewBox=\"0 0 4 4\">", "The svg tag needs a width in page pixels."},
      {"svg 1 2 <svg width=\"0\" height=\"4\">", "The svg tag needs a width in page pixels."},
      {"svg 1 2 <svg width='4' height='4'>", "The svg tag needs a width in page pixels."},
      {"svg 1 2 <svg stroke-width=\"4\" height=\"4\">", "The svg tag needs a width in page pixels."},
      {"svg 1 2 <svg width=\"4\">", "The svg tag needs a height in page pixels."},
      {"svg 1 2 <svg width=\"4\" height=\"4\"", "The svg tag needs a width in page pixels."},
      {"svg 1", "It needs a number for its top."},
  };
  for (const auto& [line, sentence] : cases) EXPECT_EQ(refusal(line), sentence) << line.dump();
  std::string line = "colours";
  for (int i = 0; i < 25; ++i) line += " #000000";
  EXPECT_EQ(refusal(line), "Give 1 to 24 colours.");
}

TEST(SvgTagNumber, ReadsTheStartTagOnly) {
  EXPECT_EQ(svg_tag_number("<svg width=\"560px\">", "width"), 560.0f);
  EXPECT_EQ(svg_tag_number("<svg width=\"560pxpx\">", "width"), 560.0f);
  EXPECT_EQ(svg_tag_number("<svg><rect width=\"5\"/></svg>", "width"), std::nullopt);
  EXPECT_EQ(svg_tag_number("<svg width=\"20001\">", "width"), std::nullopt);
  EXPECT_EQ(svg_tag_number("<svg width=\"0.1\">", "width"), 0.1f);
}

TEST(NextDrawingWord, SkipsTheWhiteSpaceAfterIt) {
  std::string_view rest = "one \u00a0 two";
  EXPECT_EQ(next_drawing_word(rest), "one");
  EXPECT_EQ(rest, "two");
  EXPECT_EQ(next_drawing_word(rest), "two");
  EXPECT_EQ(rest, "");
  EXPECT_EQ(next_drawing_word(rest), "");
}

}  // namespace
}  // namespace sorvel
