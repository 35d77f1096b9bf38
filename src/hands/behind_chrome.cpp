#include "hands/behind_chrome.h"

#include <fmt/format.h>

#include <cstdlib>

#include "addon_line.h"
#include "base64.h"
#include "hands/behind.h"
#include "hands/behind_look.h"
#include "hands/captions.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration connect_wait = 40s;
constexpr Duration connect_poll = 100ms;
constexpr Duration settle_time = 200ms;
constexpr Duration settle_poll = 80ms;

bool begun(Hands& hands) {
  std::lock_guard g(hands.page_pictures->lock);
  return hands.page_pictures->begun;
}

// The turn cannot go on without the add-on; the person sees why.
HandsDone end_with(Hands& hands, std::uint64_t turn, std::string_view answer) {
  if (hands.control->live_finish_turn(turn, answer)) hands.live_link.set_answer(answer);
  return turn_over();
}

}  // namespace

HandsDone wait_for_chrome(Hands& hands, std::uint64_t turn) {
  if (begun(hands)) return {};
  if (!hands.addon_link) return refuse(std::string(page_text::not_background));
  AddonLink& link = *hands.addon_link;
  const Platform& platform = *hands.control->platform();
  if (!link.addon_connected()) {
    hands.live_link.show_status(working_caption(StepCounter{}, chrome_text::waiting));
    // Chrome may already be starting or not be installed; either way the
    // wait below tells.
    (void)platform.start_chrome();
    const Instant deadline = platform.clock_now() + connect_wait;
    while (!link.addon_connected()) {
      if (platform.clock_now() >= deadline) return end_with(hands, turn, chrome_text::no_addon);
      if (auto going = wait_in_turn(*hands.control, turn, connect_poll); !going) return going;
    }
  }
  link.begin_work(turn);
  const AddonAnswer answer = ask_addon(*hands.control, link, turn, "begin", nlohmann::json::object());
  std::string_view sentence;
  switch (answer.kind) {
    case AddonAnswer::Kind::Ended:
      return std::unexpected(HandsError{answer.sentence});
    case AddonAnswer::Kind::SaidNo:
    case AddonAnswer::Kind::NoAnswer:
      sentence = chrome_text::no_addon;
      break;
    case AddonAnswer::Kind::Answered:
      if (answer.value.is_object()) {
        auto front = answer.value.find("front");
        if (front != answer.value.end() && *front == true) sentence = chrome_text::in_front;
      }
      break;
  }
  if (!sentence.empty()) {
    end_addon_work(link);
    return end_with(hands, turn, sentence);
  }
  std::lock_guard g(hands.page_pictures->lock);
  hands.page_pictures->begun = true;
  return {};
}

bool same_page_picture(const RgbaPicture& a, const RgbaPicture& b) {
  constexpr int slack = 8;
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  // A steady page comes back byte for byte; only a page that moved needs
  // the slow look at each byte.
  if (a.pixels == b.pixels) return true;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    if (std::abs(int{a.pixels[i]} - int{b.pixels[i]}) > slack) return false;
  return true;
}

std::optional<RgbaPicture> read_exact_picture(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto text = value.find("picture");
  if (text == value.end() || !text->is_string()) return std::nullopt;
  std::optional<std::string> png = base64_decode(text->get_ref<const std::string&>());
  if (!png) return std::nullopt;
  return decode_png(*png);
}

HandsResult<PageSnapshot> exact_page_picture(ControlState& control, AddonLink& link, std::uint64_t turn) {
  const AddonAnswer answer = ask_addon(control, link, turn, "exact", nlohmann::json::object());
  switch (answer.kind) {
    case AddonAnswer::Kind::Ended:
      return std::unexpected(HandsError{answer.sentence});
    case AddonAnswer::Kind::SaidNo:
      return refuse(*answer.sentence);
    case AddonAnswer::Kind::NoAnswer:
      return refuse(std::string(page_text::no_answer));
    case AddonAnswer::Kind::Answered:
      break;
  }
  const nlohmann::json& v = answer.value;
  std::optional<RgbaPicture> picture = read_exact_picture(v);
  if (!picture) return refuse(std::string(chrome_text::not_seen));
  PageSnapshot snapshot;
  if (auto url = v.find("url"); url != v.end() && url->is_string())
    snapshot.address = url->get<std::string>();
  snapshot.picture = std::move(*picture);
  return snapshot;
}

HandsDone confirm_on_page(Hands& hands, std::uint64_t turn, std::string_view question) {
  ControlState& control = *hands.control;
  if (!hands.addon_link) return refuse(std::string(page_text::not_background));
  auto before = exact_page_picture(control, *hands.addon_link, turn);
  if (!before) return std::unexpected(before.error());
  hands.live_link.say(chrome_text::need_ok);
  const std::string asked = fmt::format("{} on {}", question, page_site(before->address));
  Result<ConfirmOutcome> confirmed = ask_confirm(control, turn, asked, 0, 0);
  if (!confirmed) return refuse(confirmed.error());
  if (*confirmed != ConfirmOutcome::Confirmed) return turn_over();
  const Platform& platform = *control.platform();
  // A page still settling from the moment of the answer (a closing menu, a
  // caret) gets a little time; a page that keeps moving is not the one the
  // person said yes to.
  const Instant deadline = platform.clock_now() + settle_time;
  for (;;) {
    auto now = exact_page_picture(control, *hands.addon_link, turn);
    if (!now) return std::unexpected(now.error());
    if (now->address != before->address) return refuse(std::string(chrome_text::moved));
    if (same_page_picture(now->picture, before->picture)) return turn_still_current(control, turn);
    if (platform.clock_now() >= deadline) return refuse(std::string(chrome_text::moved));
    if (auto going = wait_in_turn(control, turn, settle_poll); !going) return going;
  }
}

}  // namespace sorvel
