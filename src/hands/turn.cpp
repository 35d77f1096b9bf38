#include "hands/turn.h"

#include "addon_line.h"
#include "hands/behind_look.h"
#include "hands/design.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration idle_after = 300ms;
constexpr Duration idle_wait_limit = 2500ms;
constexpr Duration idle_poll = 10ms;
constexpr Duration wait_slice = 8ms;

bool working(const ControlFields& f, std::uint64_t turn) {
  return f.turn == turn && f.phase == ControlPhase::Working;
}

// A turn asked to hand back ends at its next use of the hands.
bool hand_back(ControlChange& c, std::uint64_t turn) {
  if (!c.fields.handback_requested) return false;
  c.fields.superseded_turn = turn;
  c.end_turn(ControlPhase::Ready);
  return true;
}

}  // namespace

Hands::Hands(std::shared_ptr<ControlState> control, LiveLink live_link, std::uint32_t picture_side)
    : live_link(std::move(live_link)),
      picture_side(picture_side),
      design(shared_design_keep()),
      control(std::move(control)) {}

HandsDone turn_still_current(ControlState& control, std::uint64_t turn) {
  const bool current = control.change([&](ControlChange& c) { return working(c.fields, turn); });
  if (!current) return turn_over();
  return {};
}

HandsDone claim_hands(ControlState& control, std::uint64_t turn) {
  const bool go_on = control.change([&](ControlChange& c) {
    ControlFields& f = c.fields;
    if (!working(f, turn)) return false;
    if (hand_back(c, turn)) return false;
    if (!f.show_only && !f.background) f.watch_mode = WatchMode::KeysAndClicks;
    return true;
  });
  if (!go_on) return turn_over();
  return {};
}

HandsDone wait_in_turn(ControlState& control, std::uint64_t turn, Duration duration) {
  const Platform& platform = *control.platform();
  const Instant deadline = platform.clock_now() + duration;
  for (;;) {
    if (auto current = turn_still_current(control, turn); !current) return current;
    const Instant now = platform.clock_now();
    if (now >= deadline) return {};
    platform.sleep(std::min(deadline - now, wait_slice));
  }
}

HandsDone check_mode_allows_hands(ControlState& control, std::uint64_t turn) {
  const Platform& platform = *control.platform();
  const Instant start = platform.clock_now();
  enum class Seen : std::uint8_t { Over, Idle, Busy };
  for (;;) {
    const Instant now = platform.clock_now();
    const Seen seen = control.change([&](ControlChange& c) {
      ControlFields& f = c.fields;
      if (!working(f, turn) || hand_back(c, turn)) return Seen::Over;
      // A stamp later than now is not idleness: the clocks disagree.
      const bool idle = !f.recent_input_stamp ||
                        (*f.recent_input_stamp <= now && now - *f.recent_input_stamp >= idle_after);
      return idle ? Seen::Idle : Seen::Busy;
    });
    if (seen == Seen::Over) return turn_over();
    if (seen == Seen::Idle && !platform.any_key_down()) break;
    if (platform.clock_now() - start >= idle_wait_limit) break;
    platform.sleep(idle_poll);
  }
  return control.change([&](ControlChange& c) -> HandsDone {
    ControlFields& f = c.fields;
    if (!working(f, turn)) return turn_over();
    if (f.answer_only) return refuse(std::string(control_text::answer_only));
    if (f.show_only) return refuse(std::string(control_text::show_only));
    if (f.background) return refuse(std::string(control_text::background));
    f.recent_moves.clear();
    // From here on the person's own key or click takes the computer back at
    // once, also in the middle of this action.
    f.watch_mode = WatchMode::KeysAndClicks;
    return {};
  });
}

HandsResult<PictureRecord> check_picture_age(ControlState& control, std::uint64_t turn,
                                             std::uint64_t picture) {
  return control.change([&](ControlChange& c) -> HandsResult<PictureRecord> {
    if (!working(c.fields, turn)) return turn_over();
    for (const PictureRecord& record : c.fields.pictures)
      if (record.number == picture) return record;
    return refuse(std::string(hands_text::too_old));
  });
}

void record_done_action(Hands& hands, const Action& action, const std::optional<std::string>& app_before,
                        const std::optional<std::string>& window_before,
                        const std::optional<PictureRecord>& picture_after) {
  std::lock_guard g(hands.recording_lock);
  if (!hands.recording) return;
  nlohmann::ordered_json record;
  const bool kept = std::visit(Overload{
                                   [](const action::Look&) { return false; },
                                   [&](const action::Click& a) {
                                     if (!a.held.empty()) return false;
                                     record["action"] = "click";
                                     record["name"] = a.name;
                                     if (a.button == MouseButton::Right) record["button"] = "right";
                                     if (a.button == MouseButton::Middle) record["button"] = "middle";
                                     if (a.times > 1) record["times"] = a.times;
                                     return true;
                                   },
                                   [&](const action::Keys& a) {
                                     record["action"] = "keys";
                                     record["keys"] = a.keys;
                                     return true;
                                   },
                                   [&](const action::Wait& a) {
                                     record["action"] = "wait";
                                     record["ms"] = a.ms;
                                     return true;
                                   },
                                   [&](const action::Open& a) {
                                     if (a.target.kind == OpenTarget::Kind::Entry) return false;
                                     record["action"] =
                                         a.target.kind == OpenTarget::Kind::Website ? "website" : "app";
                                     record["target"] = a.target.text;
                                     return true;
                                   },
                                   [](const auto&) { return false; },
                               },
                               action);
  if (std::holds_alternative<action::Look>(action)) return;
  if (!kept) {
    hands.recording.reset();
    return;
  }
  if (window_before && picture_after && picture_after->front && picture_after->front->id != *window_before) {
    const std::string title = first_chars(picture_after->front->title, expect_title_chars);
    if (!word_pieces(title).empty()) record["expect"] = title;
  }
  // Keys in ascending byte order, as every object Sorvel writes.
  nlohmann::ordered_json sorted;
  for (const char* key : {"action", "button", "expect", "keys", "ms", "name", "target", "times"})
    if (record.contains(key)) sorted[key] = record[key];
  hands.recording->push_back(std::move(sorted));
  if (hands.recording->size() > recording_limit) {
    hands.recording.reset();
    return;
  }
  std::lock_guard a(hands.recording_app_lock);
  if (!hands.recording_app && app_before) hands.recording_app = to_lower(*app_before);
}

std::optional<std::string> refresh_page_for_turn(Hands& hands, std::uint64_t turn) {
  if (!hands.addon_link || !hands.addon_link->addon_connected()) return std::nullopt;
  auto page = see_chrome_page(hands, turn, hands.picture_side.load(), true);
  if (!page) return std::nullopt;
  return text_only_look_result("", *page).text;
}

std::shared_ptr<Hands> hands_for_turn(std::shared_ptr<Hands> hands, std::shared_ptr<AddonLink> link) {
  hands->addon_link = std::move(link);
  hands->page_pictures = std::make_shared<PagePictures>();
  return hands;
}

std::shared_ptr<Hands> hands_with_store(std::shared_ptr<Hands> hands,
                                        std::shared_ptr<ConversationNotes> notes) {
  hands->notes = std::move(notes);
  return hands;
}

void add_done_step(Hands& hands, std::string caption) {
  std::lock_guard g(hands.done_steps_lock);
  if (hands.done_steps.size() < done_steps_kept) hands.done_steps.push_back(std::move(caption));
}

void note_first_action(Hands& hands, Instant at) {
  std::lock_guard g(hands.first_action_lock);
  if (!hands.first_action) hands.first_action = at;
}

void offer_job(Hands& hands, JobOffer offer) {
  std::lock_guard g(hands.job_offer_lock);
  hands.job_offer = std::move(offer);
}

std::vector<std::string> turn_done_steps(Hands& hands) {
  std::lock_guard g(hands.done_steps_lock);
  return hands.done_steps;
}

std::optional<Duration> turn_mean_list_time(Hands& hands) {
  std::lock_guard g(hands.list_time_lock);
  if (hands.list_time.count == 0) return std::nullopt;
  return hands.list_time.total / hands.list_time.count;
}

std::optional<LearnedActions> learned_actions(Hands& hands) {
  std::lock_guard g(hands.recording_lock);
  if (!hands.recording) return std::nullopt;
  std::lock_guard a(hands.recording_app_lock);
  if (!hands.recording_app) return std::nullopt;
  return LearnedActions{*hands.recording, *hands.recording_app};
}

std::optional<JobOffer> read_job_offer(Hands& hands) {
  std::lock_guard g(hands.job_offer_lock);
  return hands.job_offer;
}

std::optional<Instant> turn_first_action_time(Hands& hands) {
  std::lock_guard g(hands.first_action_lock);
  return hands.first_action;
}

}  // namespace sorvel
