#pragma once
// The context every use of the hands runs in: one brain request, one session
// of an outside assistant or one try scenario. It carries the shared links of
// the run and the records of what the turn did, which the request handler
// reads once the turn is over. Each record has its own lock, held for one
// read or change only; no platform call or ControlState operation runs under
// one of them.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "act/action.h"
#include "live/control.h"
#include "notes.h"

namespace sorvel {

class AddonLink;
struct DesignKeep;

// The failure of a hands operation: the turn is over (no words; whoever gets
// it stops and says nothing of its own), or one sentence for the brain.
struct HandsError {
  std::optional<std::string> sentence;
  bool turn_over() const { return !sentence.has_value(); }
  bool operator==(const HandsError&) const = default;
};

template <class T>
using HandsResult = std::expected<T, HandsError>;
using HandsDone = HandsResult<void>;

inline std::unexpected<HandsError> turn_over() {
  return std::unexpected<HandsError>(HandsError{});
}
inline std::unexpected<HandsError> refuse(std::string sentence) {
  return std::unexpected<HandsError>(HandsError{std::move(sentence)});
}

struct JobOffer {
  std::string task;
  std::optional<std::string> folder;
  bool operator==(const JobOffer&) const = default;
};

// How the executor carries an action out.
enum class HandsWay : std::uint8_t { DoIt, ShowOnly, Guide };

// The page pictures of Background work in Sorvel's own Chrome window.
struct PagePictures {
  std::mutex lock;
  std::deque<PictureRecord> pictures;
  std::uint64_t last_number = 0;
  bool begun = false;
};

struct ListTime {
  Duration total{0};
  std::uint32_t count = 0;
};

struct Hands {
  Hands(std::shared_ptr<ControlState> control, LiveLink live_link, std::uint32_t picture_side);
  Hands(const Hands&) = delete;
  Hands& operator=(const Hands&) = delete;

  std::shared_ptr<AddonLink> addon_link;
  std::shared_ptr<PagePictures> page_pictures = std::make_shared<PagePictures>();
  LastLookLinks last_look_links;

  std::mutex done_steps_lock;
  std::vector<std::string> done_steps;

  // Act-style records; none once the turn did something that cannot be
  // replayed. Locked before `recording_app_lock` when both are needed.
  std::mutex recording_lock;
  std::optional<std::vector<nlohmann::ordered_json>> recording{std::in_place};
  std::mutex recording_app_lock;
  std::optional<std::string> recording_app;

  std::mutex list_time_lock;
  ListTime list_time;

  const LiveLink live_link;
  // A brain worker and a hands worker may share the context, so these are
  // atomic although one thread writes them at a time.
  std::atomic<std::uint64_t> last_picture{0};
  std::atomic<std::uint32_t> picture_side;

  std::mutex first_action_lock;
  std::optional<Instant> first_action;

  std::shared_ptr<ConversationNotes> notes;
  // The design tool's page, kept from one request to the next.
  std::shared_ptr<DesignKeep> design;

  // The executor's state.
  HandsWay way = HandsWay::DoIt;
  bool quick_model = false;
  // The stronger model took over from the quick one in this turn.
  bool strong_model = false;
  std::atomic<std::uint32_t> bad_calls{0};
  std::atomic<std::uint32_t> errors{0};

  std::mutex job_offer_lock;
  std::optional<JobOffer> job_offer;

  const std::shared_ptr<ControlState> control;
};

inline constexpr std::size_t done_steps_kept = 30;
inline constexpr std::size_t recording_limit = 30;
inline constexpr std::size_t expect_title_chars = 120;

namespace hands_text {
inline constexpr std::string_view too_old = "That screenshot is too old. Look again.";
}

[[nodiscard]] HandsDone turn_still_current(ControlState& control, std::uint64_t turn);
// Ends a turn marked to hand back at its next use of the hands; marks the
// hands as used otherwise.
[[nodiscard]] HandsDone claim_hands(ControlState& control, std::uint64_t turn);
// Sleeps in slices of at most 8 ms, checking the turn between them.
[[nodiscard]] HandsDone wait_in_turn(ControlState& control, std::uint64_t turn, Duration duration);
// Waits up to 2.5 s for the person to be idle, then tells whether this turn
// may touch the mouse, keyboard or screen.
[[nodiscard]] HandsDone check_mode_allows_hands(ControlState& control, std::uint64_t turn);
[[nodiscard]] HandsResult<PictureRecord> check_picture_age(ControlState& control, std::uint64_t turn,
                                                           std::uint64_t picture);

void record_done_action(Hands& hands, const Action& action, const std::optional<std::string>& app_before,
                        const std::optional<std::string>& window_before,
                        const std::optional<PictureRecord>& picture_after);

// The Background page as text for the start of a turn; none without a
// connected add-on.
std::optional<std::string> refresh_page_for_turn(Hands& hands, std::uint64_t turn);

std::shared_ptr<Hands> hands_for_turn(std::shared_ptr<Hands> hands, std::shared_ptr<AddonLink> link);
std::shared_ptr<Hands> hands_with_store(std::shared_ptr<Hands> hands,
                                        std::shared_ptr<ConversationNotes> notes);

void add_done_step(Hands& hands, std::string caption);
void note_first_action(Hands& hands, Instant at);
void offer_job(Hands& hands, JobOffer offer);

std::vector<std::string> turn_done_steps(Hands& hands);
std::optional<Duration> turn_mean_list_time(Hands& hands);
struct LearnedActions {
  std::vector<nlohmann::ordered_json> actions;
  std::string app;
};
std::optional<LearnedActions> learned_actions(Hands& hands);
std::optional<JobOffer> read_job_offer(Hands& hands);
std::optional<Instant> turn_first_action_time(Hands& hands);

}  // namespace sorvel
