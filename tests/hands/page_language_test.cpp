#include "hands/page_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hands/design.h"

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

// An svg is pasted into a design app that draws it, and would fetch what it
// names: it may hold only drawing, linking only to names inside itself.
TEST(ParseDrawing, TakesOnlySvgThatDrawsAndLinksOnlyInside) {
  const std::string root =
      R"~(svg 10 20 <svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="40" viewBox="0 0 40 40">)~";
  const std::string only =
      "The svg may hold only rect, circle, ellipse, line, polyline, polygon, path, g, text, tspan, defs, "
      "linearGradient, radialGradient, stop and clipPath, with links only to #names inside it, so not ";
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {R"~(<image href="https://x.example/a.png" width="4" height="4"/>)~", "<image>."},
      {R"~(<rect width="4" height="4" fill="url(https://x.example/p.svg#a)"/>)~",
       "a link to https://x.example/p.svg#a."},
      {R"~(<rect fill="url( '//x.example/p' )"/>)~", "a link to //x.example/p."},
      {R"~(<rect style="stroke: #000; fill: url(https://x.example/p)"/>)~", "a link to https://x.example/p."},
      {R"~(<rect style="fill: u\72l(https://x.example/p)"/>)~", "a backslash."},
      {R"~(<rect fill="&#117;rl(http://x.example/p)"/>)~", "a link to http://x.example/p."},
      {R"~(<rect style="fill: image-set('https://x.example/p' 1x)"/>)~", "image-set()."},
      {R"~(<rect style="background: #fff"/>)~", "the style background."},
      {R"~(<rect fill="url(#a"/>)~", "a link to #a."},
      {R"~(<defs><linearGradient id="g" href="https://x.example/g.svg#g"/></defs>)~",
       "a link to https://x.example/g.svg#g."},
      {R"~(<defs><radialGradient id="g" xlink:href="javascript:alert(1)"/></defs>)~",
       "a link to javascript:alert(1)."},
      {R"~(<defs><linearGradient id="g"><stop offset="0" onload="alert(1)"/></linearGradient></defs>)~",
       "the attribute onload."},
      {R"~(<rect width="4" height="4" onclick="fetch('https://x.example')"/>)~", "the attribute onclick."},
      {R"~(<foreignObject width="4" height="4"><iframe src="https://x.example"/></foreignObject>)~",
       "<foreignObject>."},
      {R"~(<script>fetch("https://x.example")</script>)~", "<script>."},
      {R"~(<use href="https://x.example/icons.svg#a"/>)~", "<use>."},
      {R"~(<use href="#a"/>)~", "<use>."},
      {R"~(<style>@import url(https://x.example/a.css);</style>)~", "<style>."},
      {R"~(<a href="https://x.example"><rect width="4" height="4"/></a>)~", "<a>."},
      {R"~(<filter id="f"><feImage href="https://x.example/a.png"/></filter>)~", "<filter>."},
      {R"~(<svg width="4" height="4"/>)~", "<svg>."},
      {R"~(<svg:image href="https://x.example/a.png"/>)~", "<svg:image>."},
      {R"~(<rect width="4" ev:event="click"/>)~", "the attribute ev:event."},
      {R"~(<!DOCTYPE svg [<!ENTITY e SYSTEM "https://x.example/e">]><text>&e;</text>)~",
       "a declaration (<!...>)."},
      {R"~(<!-- a note --><rect/>)~", "a declaration (<!...>)."},
      {R"~(<text><![CDATA[x]]></text>)~", "a declaration (<!...>)."},
      {R"~(<?xml-stylesheet href="https://x.example/a.css"?>)~", "a processing instruction (<?...?>)."},
      {R"~(<text>&e;</text>)~", "the entity &e;."},
      {R"~(<text fill="&xxe;">a</text>)~", "the entity &xxe;."},
      {R"~(<rect width=4 height="4"/>)~", "broken markup."},
      {R"~(<g><rect width="4" height="4"></g>)~", "broken markup."},
      {R"~(<rect width="4" width="5"/>)~", "broken markup."},
      {R"~(<rect/>)~", "broken markup."},  // the svg never closes
  };
  for (const auto& [inside, what] : hostile) {
    SCOPED_TRACE(inside);
    const std::string line = root + inside + (inside == "<rect/>" ? "" : "</svg>");
    EXPECT_EQ(refusal(line), only + what);
  }
  const std::vector<std::pair<std::string, std::string>> whole = {
      {R"~(svg 0 0 <svg width="4" height="4"></svg><image href="https://x.example/a.png"/>)~",
       "markup after the svg."},
      {R"~(svg 0 0 <svg width="4" height="4" xmlns="https://x.example/ns"></svg>)~",
       "the namespace https://x.example/ns."},
      {R"~(svg 0 0 <svg width="4" height="4" onload="alert(1)"></svg>)~", "the attribute onload."},
  };
  for (const auto& [line, what] : whole) EXPECT_EQ(refusal(line), only + what) << line;

  const std::vector<std::string> good = {
      R"~(<rect id="Page" width="40" height="40" fill="#F4F6FA"/>)~",
      R"~(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1" gradientUnits="objectBoundingBox">)~"
      R"~(<stop offset="0" stop-color="#fff"/><stop offset="1" style="stop-color: rgb(0, 0, 255); stop-opacity: .5"/>)~"
      R"~(</linearGradient><radialGradient id="r" xlink:href="#g" cx=".5" fr="0"/></defs>)~"
      R"~(<rect width="40" height="40" rx="8" fill="url(#g)" stroke="URL(&quot;#r&quot;)"/>)~",
      R"~(<defs><clipPath id="c"><circle cx="20" cy="20" r="18"/></clipPath></defs>)~"
      R"~(<g id="Sales chart" clip-path="url( '#c' )" transform="translate(2 2) rotate(45, 20, 20) scale(.5)">)~"
      R"~(<path d="M0 0L40 40Z" stroke="#1B1F2E" stroke-width="2" fill="none"/></g>)~",
      R"~(<text x="4" y="30" font-family="'Inter', sans-serif" font-size="14" font-weight="600" fill="#8A8F98">)~"
      R"~(Sales &amp; costs &#8364; &#x20AC; &lt;3 &gt; &quot;&apos;</text><text><tspan x="1" dy="1.2em">a</tspan></text>)~",
      "\n  <ellipse cx='5' cy='5' rx='4' ry='2' opacity='0.5'/>\r\n\t<line x1=\"0\" y1=\"0\" x2=\"4\" "
      "y2=\"4\"/>"
      R"~(<polyline points="0,0 4,4"/><polygon points="0,0 4,0 4,4" fill-rule="evenodd"/>)~",
  };
  for (const std::string& inside : good) EXPECT_EQ(refusal(root + inside + "</svg>"), "(accepted)") << inside;
  // The design tool's own layers pass the same check.
  EXPECT_EQ(refusal("svg 0 0 " + colour_sheet_svg(drawing::Colours{{"1B1F2E", "f4f6fa"}})), "(accepted)");
  EXPECT_EQ(refusal("svg 0 0 " + page_svg(drawing::Page{0, 0, 1440, 900, "F4F6FA"})), "(accepted)");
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
