#include "hands/behind_acts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "addon_line.h"
#include "base64.h"
#include "hands/behind_chrome.h"
#include "hands/behind_look.h"
#include "live/control_fixture.h"
#include "png_decode.h"
#include "support/png_fixture.h"
#include "support/scripted_addon.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const json ok_empty = {{"ok", json::object()}};
const std::string shop = "https://www.shop.example/cart";

json exact_of(const std::string& url, std::uint8_t shade) {
  const std::string png = make_png(4, 3, flat_rgba(4, 3, shade));
  return json{{"ok", {{"picture", base64_encode(png)}, {"url", url}}}};
}

// A Background turn on a page seen once (picture 1, 1000 by 500), the bar
// window answering, the person answering each question as `answer` says.
class BackgroundActs : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  std::shared_ptr<Hands> hands =
      hands_for_turn(std::make_shared<Hands>(shared, link, 1024), std::make_shared<AddonLink>(shared));
  ScriptedAddon addon{*hands->addon_link};
  std::uint64_t turn = 0;
  std::vector<std::string> questions;
  bool confirm = true;
  std::uint64_t answered = 0;

  void SetUp() override {
    view->with([&](LiveViewFields& f) { f.heartbeat = fake->clock_now(); });
    turn = start();
    ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
    addon.connect();
    for (const char* word : {"begin", "hover", "scroll", "click", "key", "history", "reload", "type", "open"})
      addon.answer(word, ok_empty);
    addon.answer("see", json{{"ok", {{"url", shop}, {"title", "Cart"}, {"width", 1000}, {"height", 500}}}});
    addon.answer("exact", exact_of(shop, 10));
    fake->on_sleep = [this](Duration now) {
      view->with([&](LiveViewFields& f) { f.heartbeat = now; });
      addon.settle();
      const auto shown = view->snapshot().question;
      const ControlFields f = state();
      if (shown && f.phase == ControlPhase::Confirming && f.question_number != answered) {
        questions.push_back(shown->text);
        const std::uint64_t id = answered = f.question_number;
        control.live_user_answer(confirm ? ClickPress::confirm(id) : ClickPress::cancel(id));
      }
    };
    ASSERT_TRUE(see_chrome_page(*hands, turn, std::nullopt, true));
    addon.clear();
  }
  void TearDown() override { fake->on_sleep = nullptr; }

  // The requests since the page was seen, without their numbers.
  json requests() {
    json out = json::array();
    for (const std::string& line : addon.lines()) {
      json r = json::parse(line);
      r.erase("number");
      if (r.value("work", 0u) == turn) r.erase("work");
      out.push_back(r);
    }
    return out;
  }
  std::string act(const Action& a, const std::string& reason = "") {
    HandsDone done = background_act(*hands, turn, 1, a, reason, StepCounter{});
    if (done) return "done";
    return done.error().sentence.value_or("(turn over)");
  }
};

action::Click click_at(float x, float y, std::string name) {
  action::Click c;
  c.at = ScreenPoint{x, y};
  c.name = std::move(name);
  return c;
}

TEST(PageKeys, OnlyThePagesOwnKeysPass) {
  using P = PageKeyPress;
  struct Case {
    const char* keys;
    std::optional<PageKeyPress> key;
  };
  const Case cases[] = {
      {"ctrl+a", P{P::Kind::Key, "a", 2}},
      {"ctrl+z", P{P::Kind::Key, "z", 2}},
      {"shift+tab", P{P::Kind::Key, "Tab", 8}},
      {"ctrl+shift+end", P{P::Kind::Key, "End", 10}},
      {"pagedown", P{P::Kind::Key, "PageDown", 0}},
      {"space", P{P::Kind::Key, " ", 0}},
      {"shift+7", P{P::Kind::Key, "7", 8}},
      {"alt+left", P{P::Kind::Back, "", 0}},
      {"alt+right", P{P::Kind::Forward, "", 0}},
      {"f5", P{P::Kind::Reload, "", 0}},
      {"ctrl+r", P{P::Kind::Reload, "", 0}},
      {"ctrl+c", std::nullopt},
      {"ctrl+v", std::nullopt},
      {"ctrl+l", std::nullopt},
      {"alt+f4", std::nullopt},
      {"f12", std::nullopt},
      {"win", std::nullopt},
      {"ctrl+shift+tab", std::nullopt},
      {"ctrl+shift+z", std::nullopt},
      {"shift+f5", std::nullopt},
      {"alt+shift+left", std::nullopt},
      {"a+b", std::nullopt},
      {"ctrl", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Result<KeyChord> chord = parse_key_chord(c.keys);
    ASSERT_TRUE(chord) << chord.error();
    EXPECT_EQ(page_key_name(*chord), c.key);
  }
}

TEST_F(BackgroundActs, EachActSendsItsRequestsOrRefuses) {
  const json in_field = {{"url", shop},
                         {"found", {{"field", true}, {"names", {"Search"}}, {"hints", "type=search"}}}};
  const json in_password = {
      {"url", shop}, {"found", {{"field", true}, {"frame", true}, {"hints", "type=password; name=pw"}}}};
  const json on_send = {{"url", shop}, {"found", {{"names", {"Send"}}}}};
  const json on_nameless = {{"url", shop}, {"found", {{"names", json::array()}}}};
  const json at_buy = {{"url", shop}, {"found", {{"names", {"Add to cart"}}}}};
  auto key_of = [](const json& focus, const char* key, int modifiers) {
    return json{{"do", "key"},
                {"key", key},
                {"modifiers", modifiers},
                {"url", focus["url"]},
                {"found", focus["found"]}};
  };
  const json focus = {{"do", "focus"}};
  const std::string site = " on shop.example";
  struct Case {
    const char* what;
    Action action;
    std::string reason;
    std::vector<std::pair<std::string, json>> answers;
    std::string outcome;
    json sent;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"page key with Ctrl",
       action::Keys{"Ctrl+A"},
       "",
       {{"focus", {{"ok", in_field}}}},
       "done",
       {focus, key_of(in_field, "a", 2)},
       {}},
      {"shift tab in a password field",
       action::Keys{"Shift+Tab"},
       "",
       {{"focus", {{"ok", in_password}}}},
       "done",
       {focus, key_of(in_password, "Tab", 8)},
       {}},
      {"escape in a frame",
       action::Keys{"Escape"},
       "",
       {{"focus", {{"ok", in_password}}}},
       "done",
       {focus, key_of(in_password, "Escape", 0)},
       {}},
      {"enter in a frame",
       action::Keys{"Enter"},
       "",
       {{"focus", {{"ok", in_password}}}},
       std::string(page_text::in_frame),
       {focus},
       {}},
      {"enter in a password field",
       action::Keys{"Enter"},
       "",
       {{"focus", {{"ok", {{"url", shop}, {"found", {{"field", true}, {"hints", "type=password"}}}}}}}},
       std::string(act_page_text::secret_field),
       {focus},
       {}},
      {"back checks nothing",
       action::Keys{"Alt+Left"},
       "",
       {{"focus", {{"ok", in_password}}}},
       "done",
       {focus, {{"do", "history"}, {"by", -1}}},
       {}},
      {"reload",
       action::Keys{"F5"},
       "",
       {{"focus", {{"ok", in_password}}}},
       "done",
       {focus, {{"do", "reload"}}},
       {}},
      {"browser shortcut",
       action::Keys{"Ctrl+L"},
       "",
       {},
       std::string(act_page_text::browser_key),
       json::array(),
       {}},
      {"enter on a send button",
       action::Keys{"Enter"},
       "",
       {{"focus", {{"ok", on_send}}}},
       "done",
       {focus, {{"do", "exact"}}, {{"do", "exact"}}, key_of(on_send, "Enter", 0)},
       {"Click \"Send\" with Enter" + site}},
      {"space on a nameless thing",
       action::Keys{"Space"},
       "",
       {{"focus", {{"ok", on_nameless}}}},
       std::string(page_text::no_name),
       {focus},
       {}},
      {"backspace in a field",
       action::Keys{"Backspace"},
       "",
       {{"focus", {{"ok", in_field}}}},
       "done",
       {focus, {{"do", "exact"}}, {{"do", "exact"}}, key_of(in_field, "Backspace", 0)},
       {"Press Backspace" + site}},
      {"enter in a field",
       action::Keys{"Enter"},
       "",
       {{"focus", {{"ok", in_field}}}},
       "done",
       {focus, key_of(in_field, "Enter", 0)},
       {}},
      {"shift enter in a field",
       action::Keys{"Shift+Enter"},
       "",
       {{"focus", {{"ok", in_field}}}},
       "done",
       {focus, {{"do", "exact"}}, {{"do", "exact"}}, key_of(in_field, "Enter", 8)},
       {"Press Shift+Enter" + site}},
      {"typing a shell word",
       action::Type{"rm -rf x"},
       "",
       {{"focus", {{"ok", in_field}}}},
       "done",
       {focus,
        {{"do", "exact"}},
        {{"do", "exact"}},
        {{"do", "type"}, {"text", "rm -rf x"}, {"url", shop}, {"found", in_field["found"]}}},
       {"Type \"rm -rf x\"" + site}},
      {"two lines off a mail page",
       action::Paste{"a\nb"},
       "",
       {{"focus", {{"ok", in_field}}}},
       "done",
       {focus, {{"do", "type"}, {"text", "a\nb"}, {"url", shop}, {"found", in_field["found"]}}},
       {}},
      {"two lines on a mail page",
       action::Type{"a\nb"},
       "",
       {{"focus", {{"ok", {{"url", "https://mail.example/"}, {"found", in_field["found"]}}}}}},
       "done",
       {focus,
        {{"do", "exact"}},
        {{"do", "exact"}},
        {{"do", "type"}, {"text", "a\nb"}, {"url", "https://mail.example/"}, {"found", in_field["found"]}}},
       {"Type \"a\nb\"" + site}},
      {"typing with no field",
       action::Type{"hi"},
       "",
       {{"focus", {{"ok", {{"url", shop}, {"found", nullptr}}}}}},
       std::string(act_page_text::no_field),
       {focus},
       {}},
      {"click",
       click_at(0.5f, 0.999f, "cart"),
       "",
       {{"at", {{"ok", at_buy}}}},
       "done",
       {{{"do", "at"}, {"x", 500}, {"y", 499}},
        {{"do", "click"},
         {"x", 500},
         {"y", 499},
         {"button", "left"},
         {"times", 1},
         {"url", shop},
         {"found", at_buy["found"]}}},
       {}},
      {"click after the page moved",
       click_at(0.1f, 0.1f, "cart"),
       "",
       {{"at", {{"ok", {{"url", "https://other.example/"}, {"found", at_buy["found"]}}}}}},
       std::string(act_page_text::page_changed),
       {{{"do", "at"}, {"x", 100}, {"y", 50}}},
       {}},
      {"click on another name",
       click_at(0.1f, 0.1f, "Checkout"),
       "",
       {{"at", {{"ok", at_buy}}}},
       "The page calls that \"Add to cart\", not \"Checkout\". Look again.",
       {{{"do", "at"}, {"x", 100}, {"y", 50}}},
       {}},
      {"risky scroll",
       action::Scroll{ScreenPoint{0.2f, 0.2f}, -3},
       "delete the old rows",
       {},
       "done",
       {{{"do", "exact"}}, {{"do", "exact"}}, {{"do", "scroll"}, {"x", 200}, {"y", 100}, {"steps", -3}}},
       {"delete the old rows" + site}},
      {"move",
       action::Move{ScreenPoint{0.0f, 0.0f}},
       "",
       {},
       "done",
       {{{"do", "hover"}, {"x", 0}, {"y", 0}}},
       {}},
      {"open a checkout",
       action::Open{OpenTarget{OpenTarget::Kind::Website, "https://shop.example/checkout"}},
       "",
       {},
       "done",
       {{{"do", "open"}, {"url", "https://shop.example/checkout"}}},
       {"Open https://shop.example/checkout"}},
      {"refused open",
       action::Open{OpenTarget{OpenTarget::Kind::Website, "https://a.example/"}},
       "",
       {{"open", {{"no", "not opened: net::ERR_NAME_NOT_RESOLVED"}}}},
       "The page did not open: net::ERR_NAME_NOT_RESOLVED.",
       {{{"do", "open"}, {"url", "https://a.example/"}}},
       {}},
      {"open an app",
       action::Open{OpenTarget{OpenTarget::Kind::App, "notepad"}},
       "",
       {},
       std::string(act_page_text::web_only),
       json::array(),
       {}},
      {"drag",
       action::Drag{ScreenPoint{0.1f, 0.1f}, ScreenPoint{0.2f, 0.2f}, "x"},
       "",
       {},
       std::string(act_page_text::web_only),
       json::array(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    addon.clear();
    questions.clear();
    for (const auto& [word, answer] : c.answers) addon.answer(word, answer);
    EXPECT_EQ(act(c.action, c.reason), c.outcome);
    EXPECT_EQ(requests(), c.sent);
    EXPECT_EQ(questions, c.asked);
    for (const auto& [word, answer] : c.answers) addon.answer(word, ok_empty);
    // Each case starts afresh: the repeat guard counts acts in a row.
    control.change([](ControlChange& ch) {
      ch.fields.repeat_count = 0;
      ch.fields.repeat_summary.reset();
    });
  }
  EXPECT_TRUE(turn_first_action_time(*hands).has_value());
}

TEST_F(BackgroundActs, PicturesThatAreNotThereSendNothing) {
  const auto c = click_at(0.5f, 0.5f, "x");
  EXPECT_EQ(background_act(*hands, turn, 9, c, "", StepCounter{}).error().sentence,
            "That picture is too old. Look again.");
  EXPECT_EQ(background_act(*hands, turn, std::nullopt, c, "", StepCounter{}).error().sentence, "Look first.");
  action::Click held = c;
  held.held = {Key::of(Key::Kind::Shift)};
  EXPECT_EQ(act(held), std::string(act_page_text::held_click));
  EXPECT_TRUE(addon.lines().empty());
}

TEST_F(BackgroundActs, AnUnansweredActEndsTheTurnWithItsAnswer) {
  addon.answer("at", json{{"ok", {{"url", shop}, {"found", {{"names", {"Cart"}}}}}}});
  addon.answer("click", std::nullopt);
  EXPECT_EQ(act(click_at(0.5f, 0.5f, "cart")), "(turn over)");
  EXPECT_EQ(answer(), std::string(act_page_text::unsure));
  ASSERT_TRUE(addon.wait_for_lines(3));
  EXPECT_EQ(requests().back(), (json{{"do", "end"}}));
  EXPECT_NE(phase(), ControlPhase::Working);
}

TEST_F(BackgroundActs, CaptionsShowTheStepAndAtMostThirtyAreKept) {
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(act(action::Move{ScreenPoint{0.1f * (i % 5), 0.5f}}), "done");
    control.change([](ControlChange& ch) {
      ch.fields.repeat_count = 0;
      ch.fields.repeat_summary.reset();
    });
  }
  EXPECT_EQ(turn_done_steps(*hands).size(), 30u);
  addon.answer("hover", json{{"no", "changed"}});
  EXPECT_EQ(act(action::Move{ScreenPoint{0.5f, 0.5f}}),
            "The page changed just before, so it was not done. Look again.");
  const std::string shown = view->snapshot().shown_text.value_or("");
  EXPECT_NE(shown.find("The page changed just before"), std::string::npos) << shown;
  EXPECT_EQ(view->snapshot().detail, "shop.example");
}

class PageConfirm : public BackgroundActs {};

TEST_F(PageConfirm, GivesTheOkOnlyForThePageThatWasAsked) {
  struct Case {
    const char* what;
    std::vector<ScriptedAddon::Answer> exact;
    bool confirm;
    std::string outcome;
  };
  const Case cases[] = {
      {"steady", {exact_of(shop, 10)}, true, "done"},
      {"within the slack", {exact_of(shop, 10), exact_of(shop, 18)}, true, "done"},
      {"settles within 200 ms",
       {exact_of(shop, 10), exact_of(shop, 90), exact_of(shop, 60), exact_of(shop, 10)},
       true,
       "done"},
      {"keeps moving",
       {exact_of(shop, 10), exact_of(shop, 90), exact_of(shop, 60), exact_of(shop, 30), exact_of(shop, 90)},
       true,
       std::string(chrome_text::moved)},
      {"went elsewhere",
       {exact_of(shop, 10), exact_of("https://shop.example/paid", 10)},
       true,
       std::string(chrome_text::moved)},
      {"no answer", {std::nullopt}, true, std::string(page_text::no_answer)},
      {"no picture",
       {json{{"ok", {{"url", shop}, {"picture", base64_encode("not a png")}}}}},
       true,
       std::string(chrome_text::not_seen)},
      {"cancelled", {exact_of(shop, 10)}, false, "(turn over)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (phase() != ControlPhase::Working) {
      turn = start();
      ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
    }
    questions.clear();
    confirm = c.confirm;
    addon.answers("exact", c.exact);
    HandsDone done = confirm_on_page(*hands, turn, "Click \"Pay\"");
    EXPECT_EQ(done ? std::string("done") : done.error().sentence.value_or("(turn over)"), c.outcome);
    if (c.outcome != page_text::no_answer && c.outcome != chrome_text::not_seen)
      EXPECT_EQ(questions, std::vector<std::string>{"Click \"Pay\" on shop.example"});
  }
}

TEST(PngReading, ReadsEveryFilterAndRefusesDamage) {
  // The wider picture's rows run past one run of the zlib check's sums; the
  // tallest one's rows come out of zlib in more than one batch.
  for (const auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{5, 3}, {700, 9}, {301, 900}}) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(i * 37 + 11 + i / 997);
    for (std::uint8_t filter = 0; filter <= 4; ++filter) {
      const auto read = decode_png(make_png(width, height, pixels, filter));
      ASSERT_TRUE(read) << width << " " << int{filter};
      EXPECT_EQ(read->width, width);
      EXPECT_EQ(read->height, height);
      EXPECT_EQ(read->pixels, pixels) << width << " " << int{filter};
    }
    // Grey, grey with alpha and RGB come back as RGBA: grey on all three
    // colours, an opaque alpha where there is none.
    for (const std::uint8_t colour_type : {0, 4, 2}) {
      std::vector<std::uint8_t> expected = pixels;
      for (std::size_t i = 0; i < expected.size(); i += 4) {
        if (colour_type != 2) expected[i + 1] = expected[i + 2] = expected[i];
        if (colour_type != 4) expected[i + 3] = 255;
      }
      for (std::uint8_t filter = 0; filter <= 4; ++filter) {
        const auto read = decode_png(make_png(width, height, pixels, filter, colour_type));
        ASSERT_TRUE(read) << width << " " << int{filter} << " " << int{colour_type};
        EXPECT_EQ(read->pixels, expected) << width << " " << int{filter} << " " << int{colour_type};
      }
    }
  }
  std::vector<std::uint8_t> pixels(5 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::string png = make_png(5, 3, pixels);
  // A wrong zlib check with every chunk's own check right: only the former
  // tells. The IDAT chunk follows the signature and IHDR (33 bytes).
  {
    const std::size_t length = (std::size_t{static_cast<std::uint8_t>(png[33])} << 24) |
                               (std::size_t{static_cast<std::uint8_t>(png[34])} << 16) |
                               (std::size_t{static_cast<std::uint8_t>(png[35])} << 8) |
                               static_cast<std::uint8_t>(png[36]);
    std::string packed = png.substr(41, length);
    packed.back() ^= 1;
    std::string wrong_check = png.substr(0, 33);
    testing::png_chunk(wrong_check, "IDAT", packed);
    testing::png_chunk(wrong_check, "IEND", "");
    EXPECT_FALSE(decode_png(wrong_check));
  }
  EXPECT_FALSE(decode_png(png.substr(0, png.size() - 5)));
  png[45] ^= 1;  // inside the packed pixels: the chunk's check fails
  EXPECT_FALSE(decode_png(png));
  EXPECT_FALSE(decode_png(""));
  EXPECT_FALSE(decode_png("\x89PNG\r\n\x1a\n"));
}

}  // namespace
}  // namespace sorvel::testing
