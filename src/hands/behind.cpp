#include "hands/behind.h"

#include <optional>
#include <string>

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration background_wait = 30s;
constexpr Duration confirm_wait = 10s;
constexpr Duration look_every = 10ms;

struct Asked {
  std::uint64_t id = 0;
  bool tab_confirm = false;
};

// Where the wait for one question stands.
enum class Wait : std::uint8_t { On, Confirmed, Ended, Withdrawn, TakenBack };

}  // namespace

Result<ConfirmOutcome> ask_confirm(ControlState& control, std::uint64_t turn, std::string_view question,
                                   std::uint8_t marker, std::uint8_t click) {
  const LiveLink& link = control.link();
  const Platform& platform = *control.platform();
  if (!link.window_answering()) return fail(std::string(confirm_text::no_button));
  const bool watcher_runs = click != 0 && platform.input_watch_alive();

  const std::optional<Asked> asked = control.change([&](ControlChange& c) -> std::optional<Asked> {
    ControlFields& f = c.fields;
    if (turn != f.turn || f.phase != ControlPhase::Working) return std::nullopt;
    const bool tab = watcher_runs && !f.background;
    ++f.question_counter;
    f.question_number = f.question_counter;
    f.confirm_deadline = c.now + (f.background ? background_wait : confirm_wait);
    f.question_shown_at.reset();
    f.confirmed = false;
    f.course_fixed = true;
    f.tab_confirm_allowed = tab;
    f.phase = ControlPhase::Confirming;
    return Asked{f.question_number, tab};
  });
  if (!asked) return ConfirmOutcome::Ended;

  if (!link.show_question(asked->id, QuestionAsk{std::string(question), marker != 0, asked->tab_confirm})) {
    const bool stopped = control.change([&](ControlChange& c) {
      if (turn != c.fields.turn) return false;
      c.end_turn(ControlPhase::Stopped);
      c.fields.end_words = TurnEndWords{turn, std::string(confirm_text::not_shown)};
      return true;
    });
    if (stopped) link.set_answer(confirm_text::not_shown);
    return ConfirmOutcome::Ended;
  }

  for (;;) {
    platform.sleep(look_every);
    const Wait wait = control.change([&](ControlChange& c) {
      ControlFields& f = c.fields;
      if (turn != f.turn) return Wait::Ended;
      // The turn can also be over without its number moving on (the bar's
      // typing ended straight to ready); no answer can come then, and a
      // question left up would let a late Cancel pause an idle Sorvel.
      if (f.phase == ControlPhase::Ready || f.phase == ControlPhase::Paused ||
          f.phase == ControlPhase::Stopped) {
        if (f.question_number == asked->id) f.confirm_deadline.reset();
        return Wait::Withdrawn;
      }
      if (!f.confirm_deadline || f.question_number != asked->id) return Wait::TakenBack;
      if (f.confirmed) {
        f.confirm_deadline.reset();
        return Wait::Confirmed;
      }
      return Wait::On;
    });
    switch (wait) {
      case Wait::On:
        continue;
      case Wait::Confirmed:
        return ConfirmOutcome::Confirmed;
      case Wait::Ended:
        return ConfirmOutcome::Ended;
      case Wait::Withdrawn:
        link.view()->with([&](LiveViewFields& f) {
          if (f.question && f.question->number == asked->id) f.question.reset();
        });
        return ConfirmOutcome::Ended;
      case Wait::TakenBack:
        return fail(std::string(confirm_text::taken_back));
    }
  }
}

}  // namespace sorvel
