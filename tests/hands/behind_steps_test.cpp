#include "hands/behind_steps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "addon_line.h"
#include "hands/behind_acts.h"
#include "hands/behind_chrome.h"
#include "hands/behind_look.h"
#include "hands/executor.h"
#include "live/control_fixture.h"
#include "support/scripted_addon.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Answers = std::vector<ScriptedAddon::Answer>;

const std::string shop = "https://shop.example/cart";

json button(const std::string& name, int x, int y) {
  return json{{"kind", "button"}, {"name", name}, {"x", x}, {"y", y}, {"w", 100}, {"h", 40}};
}
json page_with(const std::string& title, json things) {
  return json{
      {"ok",
       {{"url", shop}, {"title", title}, {"width", 1000}, {"height", 500}, {"things", std::move(things)}}}};
}
json at_names(std::vector<std::string> names) {
  return json{{"ok", {{"url", shop}, {"found", {{"names", std::move(names)}}}}}};
}

const json field_focus = {{"ok", {{"url", shop}, {"found", {{"field", true}, {"names", {"Code"}}}}}}};

// A Background turn whose bar window answers; the add-on answers from the
// table each test fills, and every step list goes through the executor as a
// brain's call would.
class BackgroundSteps : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  std::shared_ptr<Hands> hands =
      hands_for_turn(std::make_shared<Hands>(shared, link, 1024), std::make_shared<AddonLink>(shared));
  ScriptedAddon addon{*hands->addon_link};
  std::uint64_t turn = 0;

  void SetUp() override {
    view->with([&](LiveViewFields& f) { f.heartbeat = fake->clock_now(); });
    turn = start();
    ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
    addon.connect();
    for (const char* word : {"begin", "click", "key", "type", "open"})
      addon.answer(word, json{{"ok", json::object()}});
    addon.answer("focus", field_focus);
    fake->on_sleep = [this](Duration now) {
      view->with([&](LiveViewFields& f) { f.heartbeat = now; });
      addon.settle();
    };
    ASSERT_TRUE(wait_for_chrome(*hands, turn));
    addon.clear();
  }
  void TearDown() override { fake->on_sleep = nullptr; }

  HandsResult<ToolResult> steps(json list) {
    return run_tool_call(*hands, turn,
                         parse_tool_call("act", {{"action", "steps"}, {"steps", std::move(list)}}));
  }
  // The requests, each its "do" word and its point when it has one.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const std::string& line : addon.lines()) {
      const json r = json::parse(line);
      std::string word = r.value("do", "");
      if (r.contains("x")) word += fmt::format(" {},{}", r["x"].dump(), r["y"].dump());
      if (r.contains("longest") && !r["longest"].is_null()) word += " picture";
      out.push_back(word);
    }
    return out;
  }
  std::string picture_line(int n) {
    return fmt::format(
        "Picture {0} itself was not sent. Act on the list with picture {0}; look only when you need to see.",
        n);
  }
};

TEST_F(BackgroundSteps, AllStepsRunOnThePageAsItIsAfterEach) {
  const json cart = json::array({button("Add to cart", 100, 200)});
  addon.answers("see", Answers{page_with("Cart", cart), page_with("Cart", cart), page_with("Paid", cart)});
  addon.answer("at", at_names({"Add to cart"}));
  auto result = steps(json::array({{{"action", "click"}, {"name", "Add to cart"}},
                                   {{"action", "type"}, {"text", "1234"}, {"expect", "paid"}}}));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_error);
  EXPECT_TRUE(result->pictures.empty());
  EXPECT_TRUE(result->text.starts_with(
      "All 2 steps done in 0.0 s. Picture 3 shows Sorvel's own Chrome window: \"https://shop.example/cart\", "
      "title \"Paid\"."))
      << result->text;
  EXPECT_TRUE(result->text.ends_with(picture_line(3))) << result->text;
  // The thing's middle is 150,220 of the 1000 by 500 page: first to see
  // that nothing covers it, then the act's own reading before the click,
  // whose point came back through a fraction of the page (a pixel short).
  EXPECT_EQ(sent(), (std::vector<std::string>{"see", "at 150,220", "at 150,219", "click 150,219", "see",
                                              "focus", "type", "see"}));
  EXPECT_EQ(view->snapshot().shown_text, "\u2713 All 2 steps done in 0.0 s");
}

TEST_F(BackgroundSteps, AClickByNameGoesOnAfterThreeTriesUnderACover) {
  const json cart = json::array({button("Add to cart", 100, 200)});
  addon.answers("see", Answers{page_with("Cart", cart), page_with("Cart", cart), page_with("Cart", cart),
                               page_with("Cart", json::array({button("Add to cart", 300, 100)})),
                               page_with("Cart", cart)});
  addon.answers("at", Answers{at_names({"Cookies"}), at_names({"Cookies"}), at_names({"Cookies"}),
                              at_names({"Add to cart"})});
  const Instant before = fake->clock_now();
  auto result = steps(json::array({{{"action", "click"}, {"name", "Add to cart"}}}));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_error) << result->text;
  EXPECT_GE(fake->clock_now() - before, 450ms);
  // The last page seen has the thing at 300,100: the click goes to its
  // middle there.
  EXPECT_EQ(sent(), (std::vector<std::string>{"see", "at 150,220", "see", "at 150,220", "see", "at 150,220",
                                              "see", "at 349,119", "click 349,119", "see"}));
}

TEST_F(BackgroundSteps, AFailedStepEndsTheListWithWhatIsSeenNow) {
  const json cart = page_with("Cart", json::array({button("Pay", 0, 0)}));
  struct Case {
    const char* what;
    json steps;
    Answers see;
    Answers at;
    std::string text;  // how the answer begins
    bool error;
    std::vector<std::string> sent;  // empty: not counted
  };
  const json keys_a = {{"action", "keys"}, {"keys", "a"}};
  const json by_name = {{"action", "click"}, {"name", "Pay"}};
  const Case cases[] = {
      {"the second of three",
       json::array({keys_a, {{"action", "keys"}, {"keys", "ctrl+c"}}, keys_a}),
       {cart},
       {},
       "Step 1 done. Step 2 not done: " + std::string(act_page_text::browser_key) +
           " The steps after it were not done. Picture 2 shows Sorvel's own Chrome window",
       true,
       {"focus", "key", "see", "see picture"}},
      {"a name the page lacks",
       json::array({{{"action", "click"}, {"name", "Checkout"}}}),
       {cart},
       {},
       "Step 1 not done: Nothing named \"Checkout\" was clear in the list. The steps after it were not "
       "done. Picture 4 shows",
       true,
       {"see", "see picture"}},
      {"no page open",
       json::array({by_name}),
       {json{{"no", "none"}}},
       {},
       "Step 1 not done: " + std::string(page_text::no_page) + " The steps after it were not done. " +
           std::string(page_text::no_page),
       true,
       {"see", "see picture"}},
      {"the page cannot tell what is on top",
       json::array({by_name}),
       {cart},
       {json{{"no", "unreadable"}}},
       "Not done. The page could not be read. Look again.",
       true,
       {"see", "at 50,20"}},
      {"the page unseen after a step",
       json::array({keys_a, keys_a}),
       {json{{"no", "unreadable"}}},
       {},
       "Steps 1 to 1 done, but I could not see the result, so the rest were not done. Do not do them again: "
       "look first.",
       false,
       {"focus", "key", "see"}},
      {"a check that never holds",
       json::array({{{"action", "keys"}, {"keys", "a"}, {"expect", "Receipt"}}, keys_a}),
       {cart},
       {},
       "Steps 1 to 1 done, but the check of step 1 failed: \"Receipt\" is not in the title, the address or "
       "the list. The steps after it were not done. Picture",
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    addon.answers("see", c.see);
    addon.answers("at", c.at);
    addon.clear();
    auto result = steps(c.steps);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->is_error, c.error);
    EXPECT_TRUE(result->text.starts_with(c.text)) << result->text;
    if (!c.sent.empty()) EXPECT_EQ(sent(), c.sent);
  }
  // The check was tried again every 0.3 s for 3 s, each time on a new look.
  const std::vector<std::string> last = sent();
  EXPECT_GE(std::count(last.begin(), last.end(), "see"), 9);
  EXPECT_EQ(view->snapshot().shown_text, "\u2717 1/2 Did not see \"Receipt\"");
}

}  // namespace
}  // namespace sorvel::testing
