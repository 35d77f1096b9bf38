#include "hands/behind_steps.h"

#include <fmt/format.h>

#include <algorithm>

#include "hands/behind_acts.h"
#include "hands/behind_look.h"
#include "hands/captions.h"
#include "hands/steps.h"
#include "hands/words.h"
#include "text.h"

namespace sorvel {

using nlohmann::json;

namespace {

using namespace std::chrono_literals;

constexpr Duration expect_limit = 3s;
constexpr Duration expect_poll = 300ms;
constexpr Duration covered_wait = 150ms;
constexpr int covered_tries = 3;

// None: no page is open in Sorvel's window.
using Page = std::optional<PageSight>;

HandsResult<Page> see_page(Hands& hands, std::uint64_t turn, bool with_picture) {
  std::optional<std::uint32_t> longest;
  if (with_picture) longest = hands.picture_side.load();
  return see_chrome_page(hands, turn, longest, true);
}

std::int32_t middle(std::int32_t from, std::int32_t size) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{from} + size / 2, INT32_MIN, INT32_MAX));
}

// Whether what the page has at the thing's middle answers to its name: a
// banner or a dialog over it would be clicked instead.
HandsResult<bool> thing_on_top(Hands& hands, std::uint64_t turn, const UiElement& thing) {
  auto at = ask_page(
      hands, turn, "at",
      json{{"x", middle(thing.rect.x, thing.rect.width)}, {"y", middle(thing.rect.y, thing.rect.height)}});
  if (!at) return std::unexpected(at.error());
  if (!at->is_object()) return false;
  auto found = at->find("found");
  if (found == at->end()) return false;
  const std::vector<std::string> names = read_names_list(*found);
  return std::ranges::any_of(names, [&](const std::string& n) { return !shares_no_word(n, thing.name); });
}

struct ByName {
  Page page;
  Result<action::Click> click;
};

// The page to click on and the click, or why the step cannot be done; the
// outer error ends the whole call.
HandsResult<ByName> click_by_name(Hands& hands, std::uint64_t turn, const ClickByName& named,
                                  std::optional<Page> last) {
  Page page;
  if (last) {
    page = std::move(*last);
  } else {
    auto seen = see_page(hands, turn, false);
    if (!seen) return std::unexpected(seen.error());
    page = std::move(*seen);
  }
  for (int tries = 0; page;) {
    Result<std::size_t> found = find_thing_by_name(named.name, page->things.things);
    if (!found) break;
    auto on_top = thing_on_top(hands, turn, page->things.things[*found]);
    if (!on_top) return std::unexpected(on_top.error());
    if (*on_top) break;
    if (auto w = wait_in_turn(*hands.control, turn, covered_wait); !w) return std::unexpected(w.error());
    page.reset();
    auto seen = see_page(hands, turn, false);
    if (!seen) return std::unexpected(seen.error());
    page = std::move(*seen);
    if (++tries == covered_tries) break;
  }
  if (!page) return ByName{std::nullopt, fail(std::string(page_text::no_page))};
  Result<std::size_t> found = find_thing_by_name(named.name, page->things.things);
  if (!found) return ByName{std::move(page), fail(found.error())};
  const UiElement& thing = page->things.things[*found];
  const ScreenRect& view = page->record.monitor.rect;
  action::Click click;
  for (std::string_view piece : split_white_space(thing.name))
    click.name += (click.name.empty() ? "" : " ") + std::string(piece);
  click.at = ScreenPoint{
      static_cast<float>(std::int64_t{middle(thing.rect.x, thing.rect.width)} - view.x) / view.width,
      static_cast<float>(std::int64_t{middle(thing.rect.y, thing.rect.height)} - view.y) / view.height};
  click.button = named.button;
  click.times = named.times;
  return ByName{std::move(page), std::move(click)};
}

bool expect_on_page(std::string_view expect, const Page& page) {
  return page && expect_holds(expect, page->record, page->things);
}

}  // namespace

HandsResult<ToolResult> run_background_steps(Hands& hands, std::uint64_t turn, std::vector<Step> steps,
                                             std::optional<std::uint64_t> picture) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  const Instant start = platform.clock_now();
  const std::size_t n = steps.size();
  if (n == 0) return tool_text_result("There were no steps.");

  std::optional<Page> last;
  for (std::size_t k = 1; k <= n; ++k) {
    const StepCounter counter{true, k, n};
    Step& step = steps[k - 1];
    if (k > 1)
      if (auto c = claim_hands(control, turn); !c) return std::unexpected(c.error());

    HandsDone done;
    if (const auto* named = std::get_if<ClickByName>(&step.action)) {
      auto by_name = click_by_name(hands, turn, *named, std::move(last));
      if (!by_name) return std::unexpected(by_name.error());
      if (!by_name->click) {
        if (by_name->page) hands.live_link.show_status(failed_caption(counter, by_name->click.error()));
        done = refuse(by_name->click.error());
      } else {
        done =
            background_act(hands, turn, by_name->page->record.number, *by_name->click, step.reason, counter);
      }
    } else {
      done = background_act(hands, turn, picture, std::get<Action>(step.action), step.reason, counter);
    }
    last.reset();

    if (!done) {
      if (done.error().turn_over()) return std::unexpected(done.error());
      auto seen = see_page(hands, turn, true);
      if (!seen) return std::unexpected(seen.error());
      ToolResult result = text_only_look_result(
          done_prefix(k) + fmt::format("Step {} not done: {} The steps after it were not done. ", k,
                                       *done.error().sentence),
          *seen);
      result.is_error = true;
      return result;
    }

    auto seen = see_page(hands, turn, false);
    if (!seen) {
      if (seen.error().turn_over()) return std::unexpected(seen.error());
      return tool_text_result(
          fmt::format("Steps 1 to {} done, but I could not see the result, so the rest were not done. Do not "
                      "do them again: look first.",
                      k));
    }
    Page page = std::move(*seen);
    if (step.expect) {
      const Instant deadline = platform.clock_now() + expect_limit;
      while (!expect_on_page(*step.expect, page)) {
        if (platform.clock_now() >= deadline) {
          const std::string q = quote_text(*step.expect);
          hands.live_link.show_status(failed_caption(counter, "Did not see " + q));
          ToolResult result = text_only_look_result(
              fmt::format("Steps 1 to {0} done, but the check of step {0} failed: {1} is not in the title, "
                          "the address or the list. The steps after it were not done. ",
                          k, q),
              page);
          result.is_error = true;
          return result;
        }
        hands.live_link.show_status(waiting_for_caption(counter, *step.expect));
        if (auto w = wait_in_turn(control, turn, expect_poll); !w) return std::unexpected(w.error());
        auto again = see_page(hands, turn, false);
        if (!again) return std::unexpected(again.error());
        page = std::move(*again);
      }
    }
    last = std::move(page);
  }

  const std::string t = seconds_since(platform, start);
  if (n > 1)
    hands.live_link.show_status(done_caption(StepCounter{}, fmt::format("All {} steps done in {} s", n, t)));
  return text_only_look_result(fmt::format("All {} steps done in {} s. ", n, t), *last);
}

}  // namespace sorvel
