#include "hands/behind_look.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "addon_line.h"
#include "base64.h"
#include "hands/behind_chrome.h"
#include "live/control_fixture.h"
#include "support/golden_files.h"
#include "support/scripted_addon.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const json ok_begin = {{"ok", json::object()}};

// A Background turn whose hands reach a scripted add-on over the real line.
class BackgroundLook : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  std::shared_ptr<Hands> hands =
      hands_for_turn(std::make_shared<Hands>(shared, link, 1024), std::make_shared<AddonLink>(shared));
  ScriptedAddon addon{*hands->addon_link};
  std::uint64_t turn = 0;

  void SetUp() override {
    turn = start();
    ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
    addon.connect();
    addon.answer("begin", ok_begin);
    fake->on_sleep = [this](Duration) { addon.settle(); };
  }
  void TearDown() override { fake->on_sleep = nullptr; }

  AddonAnswer ask(std::string_view word, json arguments = json::object()) {
    return ask_addon(control, *hands->addon_link, turn, word, std::move(arguments));
  }
  std::string look_text(std::optional<std::uint32_t> longest = std::nullopt) {
    auto page = see_chrome_page(*hands, turn, longest, true);
    if (!page) return "failed: " + page.error().sentence.value_or("(turn over)");
    return text_only_look_result("", *page).text;
  }
};

TEST(AddonAnswers, EachRefusalBecomesItsSentenceAndTheRestNoAnswer) {
  using K = AddonAnswer::Kind;
  struct Case {
    json message;
    K kind;
    std::optional<std::string> sentence;
  };
  const Case cases[] = {
      {{{"no", "none"}}, K::SaidNo, std::string(page_text::no_page)},
      {{{"no", "not web"}}, K::SaidNo, "Only http and https pages can be used."},
      {{{"no", "changed"}}, K::SaidNo, "The page changed just before, so it was not done. Look again."},
      {{{"no", "unknown"}}, K::SaidNo, "The add-on does not know that action."},
      {{{"no", "no page"}}, K::SaidNo, "There is no page to go to in that direction."},
      {{{"no", "other tab"}},
       K::SaidNo,
       "The person opened another tab in Sorvel's window, so it is theirs now."},
      {{{"no", "unreadable"}}, K::SaidNo, "The page could not be read. Look again."},
      {{{"no", "not opened: net::ERR NAME\tNOT RESOLVED"}},
       K::SaidNo,
       "The page did not open: net::ERRNAMENOTRESOLVED."},
      // Non-ASCII is dropped like spaces; 70 kept characters are cut to 60.
      {{{"no", "not opened: Zürich " + std::string(70, 'x')}},
       K::SaidNo,
       "The page did not open: Zrich" + std::string(55, 'x') + "."},
      {{{"no", "None"}}, K::NoAnswer, std::nullopt},
      {{{"no", "over"}}, K::NoAnswer, std::nullopt},
      {{{"no", "net::ERR_FAILED"}}, K::NoAnswer, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.dump());
    const AddonAnswer a = read_addon_answer(c.message);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.sentence, c.sentence);
  }
  EXPECT_EQ(read_addon_answer(json{{"ok", {{"a", 1}}}}).value, (json{{"a", 1}}));
  const AddonAnswer bare = read_addon_answer(json{{"number", 1}});
  EXPECT_EQ(bare.kind, K::Answered);
  EXPECT_TRUE(bare.value.is_null());
}

TEST_F(BackgroundLook, RequestsAreCompactSortedAndNumberedUnderTheTurn) {
  addon.answer("at", json{{"ok", {{"url", "u"}}}});
  fake->advance(7s);
  const AddonAnswer a = ask("at", json{{"y", 2}, {"x", 1}, {"do", "ignored"}});
  EXPECT_EQ(a.kind, AddonAnswer::Kind::Answered);
  EXPECT_EQ(a.value, (json{{"url", "u"}}));
  EXPECT_EQ(state().last_addon_request, Instant(7s));
  EXPECT_EQ(ask("at").kind, AddonAnswer::Kind::Answered);
  EXPECT_EQ(addon.lines(),
            (std::vector<std::string>{
                fmt::format("{{\"do\":\"at\",\"number\":1,\"work\":{},\"x\":1,\"y\":2}}", turn),
                fmt::format("{{\"do\":\"at\",\"number\":2,\"work\":{}}}", turn)}));
}

TEST_F(BackgroundLook, SilenceIsNoAnswerAfterThirtySeconds) {
  addon.answer("see", std::nullopt);
  const Instant asked = fake->clock_now();
  EXPECT_EQ(ask("see").kind, AddonAnswer::Kind::NoAnswer);
  EXPECT_GE(fake->clock_now() - asked, 30s);
  EXPECT_LT(fake->clock_now() - asked, 30s + 10ms);
  // An answer with its number as text is no answer to it either.
  addon.answer("see", json{{"number", "3"}, {"ok", json::object()}});
  EXPECT_EQ(ask("see").kind, AddonAnswer::Kind::NoAnswer);
  // The turn goes on: nothing told the add-on to end.
  EXPECT_EQ(addon.words(), (std::vector<std::string>{"see", "see"}));
  EXPECT_EQ(look_text(), "failed: " + std::string(page_text::no_answer));
}

TEST_F(BackgroundLook, ATurnStoppedWhileWaitingEndsTheWorkAndSaysNothing) {
  addon.answer("see", std::nullopt);
  ASSERT_TRUE(wait_for_chrome(*hands, turn));
  fake->on_sleep = [this](Duration now) {
    addon.settle();
    if (now >= 2s) control.live_stop_all();
  };
  auto page = see_chrome_page(*hands, turn, std::nullopt, true);
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().turn_over());
  fake->on_sleep = nullptr;
  ASSERT_TRUE(addon.wait_for_lines(3));
  EXPECT_EQ(addon.lines().back(), fmt::format("{{\"do\":\"end\",\"work\":{}}}", turn));
}

TEST_F(BackgroundLook, OutsideBackgroundNothingIsSent) {
  const std::uint64_t other = [&] {
    control.live_stop_all();
    return start();
  }();
  const AddonAnswer a = ask_addon(control, *hands->addon_link, other, "see", json::object());
  EXPECT_EQ(a.kind, AddonAnswer::Kind::Ended);
  EXPECT_EQ(a.sentence, std::string(page_text::not_background));
  // A turn that is over is ended quietly.
  EXPECT_EQ(ask("see").sentence, std::nullopt);
  EXPECT_TRUE(addon.lines().empty());
}

TEST_F(BackgroundLook, LooksReadAsTheirGoldenTexts) {
  const auto golden = golden_file("page_looks.json");
  ASSERT_TRUE(golden);
  for (const json& c : json::parse(*golden)) {
    SCOPED_TRACE(c["what"].get<std::string>());
    control.change([](ControlChange& ch) { ch.fields.picture_counter = 0; });
    addon.answer("see", json{{"ok", c["see"]}});
    auto page = see_chrome_page(*hands, turn, 1568, true);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->has_value());
    const ToolResult result = text_only_look_result("", *page);
    EXPECT_EQ(result.text, c["text"].get<std::string>());
    EXPECT_EQ(result.pictures.size(), c["picture"].get<bool>() ? 1u : 0u);
    EXPECT_FALSE(result.is_error);
  }
  EXPECT_EQ(json::parse(addon.lines().back()),
            (json{{"do", "see"}, {"longest", 1568}, {"number", 7}, {"things", true}, {"work", turn}}));
  EXPECT_EQ(std::ranges::count(addon.words(), std::string("begin")), 1);
}

TEST_F(BackgroundLook, NoPageIsAnAnswerAndOtherRefusalsFailTheLook) {
  addon.answer("see", json{{"no", "none"}});
  auto page = see_chrome_page(*hands, turn, std::nullopt, false);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_value());
  const ToolResult none = text_only_look_result("Done in 1.0 s. ", *page);
  EXPECT_EQ(none.text, "Done in 1.0 s. " + std::string(page_text::no_page));
  EXPECT_FALSE(none.is_error);
  addon.answer("see", json{{"no", "unreadable"}});
  EXPECT_EQ(look_text(), "failed: The page could not be read. Look again.");
  EXPECT_EQ(json::parse(addon.lines()[1]),
            (json{{"do", "see"}, {"longest", nullptr}, {"number", 2}, {"things", false}, {"work", turn}}));
}

TEST_F(BackgroundLook, PagePicturesShareTheScreenNumberingAndKeepTheNewestSixteen) {
  control.change([](ControlChange& c) { c.fields.picture_counter = 4; });
  addon.answer("see", json{{"ok", {{"url", "http://127.0.0.1:8080/shop"}, {"title", "Shop"}}}});
  EXPECT_TRUE(look_text().starts_with(
      "Picture 5 shows Sorvel's own Chrome window: \"http://127.0.0.1:8080/shop\", title \"Shop\"."));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(see_chrome_page(*hands, turn, std::nullopt, false));
  std::lock_guard g(hands->page_pictures->lock);
  ASSERT_EQ(hands->page_pictures->pictures.size(), 16u);
  EXPECT_EQ(hands->page_pictures->pictures.front().number, 6u);
  EXPECT_EQ(hands->page_pictures->pictures.back().number, 21u);
  EXPECT_EQ(hands->page_pictures->pictures.back().monitor.rect, (ScreenRect{0, 0, 1, 1}));
  EXPECT_EQ(hands->last_picture.load(), 21u);
  // Screen acts look in the ControlState's list, where no page picture goes.
  EXPECT_TRUE(state().pictures.empty());
}

TEST(PageThings, NumbersRoundHalfAwayFromZeroAndUnknownsBecomeText) {
  const UiElement odd = read_page_thing(json{{"kind", "menuitem"}, {"x", 10.5}, {"y", -10.5}, {"w", 3e12}});
  EXPECT_EQ(odd.kind, "text");
  EXPECT_EQ(odd.rect, (ScreenRect{11, -11, 2147483647, 0}));
  const UiElement link = read_page_thing(json{{"kind", "link"}, {"name", "Go"}, {"address", "/next"}});
  EXPECT_EQ(link, (UiElement{"link", "Go", ScreenRect{}, std::string("/next"), std::nullopt}));
  EXPECT_EQ(read_page_thing(json{{"kind", "item"}}).kind, "list item");
  EXPECT_EQ(read_page_thing(json("button")),
            (UiElement{"text", "", ScreenRect{}, std::nullopt, std::nullopt}));
}

TEST(PageSite, IsTheHostWithoutWwwOrAUserPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.shop.example/cart?x=1#top", "shop.example"},
      {"www.example.org", "example.org"},
      {"http://127.0.0.1:8080/shop", "127.0.0.1:8080"},
      {"https://bank.example@other.example/login", "other.example"},
      {"https://www./", ""},
      {"", ""},
  };
  for (const auto& [address, site] : cases) EXPECT_EQ(page_site(address), site) << address;
  EXPECT_EQ(page_site("https://" + std::string(70, 'a') + ".example/"), std::string(60, 'a'));
}

TEST(ElementHints, ReadTheFoundRecordInOrder) {
  const std::string frame(page_text::in_frame), file(page_text::file_chooser), unnamed(page_text::no_name),
      program(page_text::other_program);
  struct Case {
    json found;
    std::string asked;
    bool risky;
    std::string outcome;  // a refusal, "go", or the question
  };
  const json send = {{"names", {"Send"}}};
  const Case cases[] = {
      {{{"frame", true}, {"file", true}, {"names", {"Up"}}}, "", false, frame},
      {{{"file", true}, {"names", {"Upload"}}}, "Upload", false, file},
      {{{"names", {"  ", 7, ""}}}, "", false, unnamed},
      {json::array(), "", false, unnamed},
      {{{"names", {"Mail us"}}, {"address", "MAILTO:a@b.example"}}, "", false, program},
      {{{"names", {"Call"}}, {"address", "tel:123"}}, "", false, program},
      {{{"names", {"Run"}}, {"address", "javascript:void(0)"}}, "", false, "go"},
      {{{"names", {"Blob"}}, {"address", "blob:https://a/1"}}, "", false, "go"},
      {{{"names", {"Next"}}, {"address", "next/page"}}, "", false, "go"},
      {{{"names", {" Save draft ", "Editor"}}}, "drafts", false, "go"},
      {{{"names", {"Go"}}}, "Go on", false, "go"},
      {{{"names", {"Save draft"}}},
       "Cancel",
       false,
       "The page calls that \"Save draft\", not \"Cancel\". Look again."},
      {{{"names", {"Save"}}}, "!!", false, "go"},
      {send, "", false, "Click \"Send\""},
      {{{"names", {"Open", "Delete all"}}}, "open", false, "Click \"Delete all\""},
      {{{"names", {"Open"}}}, "open", true, "Click \"Open\""},
      {{{"names", {"Open"}}}, "open and pay", false, "Click \"Open\""},
      {{{"names", {"Sender"}}}, "sender", false, "go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found.dump() + " as " + c.asked);
    const auto leave = page_element_hint(c.found, c.asked, c.risky);
    if (!leave)
      EXPECT_EQ(leave.error(), c.outcome);
    else
      EXPECT_EQ(leave->question.value_or("go"), c.outcome);
  }
  EXPECT_EQ(read_names_list(json{{"names", {" a ", 1, "", "b"}}}), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace sorvel::testing

namespace sorvel::testing {
namespace {

// Chrome away when the turn begins.
class ChromeWait : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  std::shared_ptr<AddonLink> line = std::make_shared<AddonLink>(shared);
  std::shared_ptr<Hands> hands = hands_for_turn(std::make_shared<Hands>(shared, link, 1024), line);
  ScriptedAddon addon{*line};
  std::uint64_t turn = 0;
  std::optional<Duration> connect_at;

  void SetUp() override {
    turn = start();
    ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
    addon.answer("begin", ok_begin);
    fake->on_sleep = [this](Duration now) {
      if (connect_at && now >= *connect_at) {
        connect_at.reset();
        addon.connect();
      }
      addon.settle();
    };
  }
  void TearDown() override { fake->on_sleep = nullptr; }
};

TEST_F(ChromeWait, StartsChromeOnceAndGoesOnWhenTheAddonComes) {
  fake->chrome_result = fail("Chrome is not installed.");
  connect_at = 3s;
  ASSERT_TRUE(wait_for_chrome(*hands, turn));
  EXPECT_EQ(fake->chrome_starts, 1);
  EXPECT_GE(fake->clock_now(), 3s);
  EXPECT_LT(fake->clock_now(), 4s);
  EXPECT_NE(view->snapshot().shown_text.value_or("").find("Waiting for Chrome"), std::string::npos);
  ASSERT_TRUE(wait_for_chrome(*hands, turn));
  EXPECT_EQ(addon.lines(),
            std::vector<std::string>{fmt::format("{{\"do\":\"begin\",\"number\":1,\"work\":{}}}", turn)});
  // The next turn's hands begin their own work.
  control.live_stop_all();
  turn = start();
  ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
  hands = hands_for_turn(hands, line);
  ASSERT_TRUE(wait_for_chrome(*hands, turn));
  EXPECT_EQ(json::parse(addon.lines().back())["work"], turn);
  EXPECT_EQ(fake->chrome_starts, 1);
}

TEST_F(ChromeWait, GivesUpAfterFortySeconds) {
  EXPECT_EQ(wait_for_chrome(*hands, turn), turn_over());
  EXPECT_GE(fake->clock_now(), 40s);
  EXPECT_LT(fake->clock_now(), 41s);
  EXPECT_EQ(answer(), std::string(chrome_text::no_addon));
  EXPECT_NE(phase(), ControlPhase::Working);
}

TEST_F(ChromeWait, TheirWindowInFrontOrASilentBeginEndsTheTurn) {
  const std::pair<ScriptedAddon::Answer, std::string_view> cases[] = {
      {json{{"ok", {{"front", true}}}}, chrome_text::in_front},
      {json{{"no", "unknown"}}, chrome_text::no_addon},
      {std::nullopt, chrome_text::no_addon},
  };
  addon.connect();
  for (const auto& [begin, shown] : cases) {
    SCOPED_TRACE(shown);
    if (phase() != ControlPhase::Working) {
      turn = start();
      ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
    }
    addon.clear();
    addon.answer("begin", begin);
    EXPECT_EQ(wait_for_chrome(*hands, turn), turn_over());
    EXPECT_EQ(answer(), std::string(shown));
    ASSERT_TRUE(addon.wait_for_lines(2));
    EXPECT_EQ(addon.words(), (std::vector<std::string>{"begin", "end"}));
  }
}

}  // namespace
}  // namespace sorvel::testing
