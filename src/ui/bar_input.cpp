#include "ui/bar_input.h"

#include <chrono>

#include "app_run/ui_loop.h"
#include "unicode.h"
#include "unicode/graphemes.h"

namespace sorvel {

using namespace std::chrono_literals;

namespace {

constexpr Duration notice_time = 4s;
constexpr Duration double_click = 450ms;
constexpr Duration ripe_after = 400ms;

void set_notice(UiState& ui, std::string_view text) {
  ui.notice = BarNotice{std::string(text), ui.platform->clock_now() + notice_time};
}

void close_text_box(UiState& ui, bool submitted) {
  ui.text_box_open = false;
  ui.text_box_text.clear();
  ui.control->live_end_typing(submitted);
  if (ui.bars) ui.bars->give_focus_back();
}

// A second instant lies within `span` after the first (or before it).
bool within(Instant first, Instant now, Duration span) {
  return now < first || now - first < span;
}

// The three classes a release must share with its press: each button by
// itself, the face, the bar's body.
int hit_class(HitPart part) {
  switch (part) {
    case HitPart::FaceCircle:
      return 100;
    case HitPart::BarBody:
      return 101;
    default:
      return static_cast<int>(part);
  }
}

void remove_problem_text(UiState& ui) {
  ui.live.view()->with([](LiveViewFields& f) { f.answer.reset(); });
}

void answer_question(UiState& ui, const Press& press, HitPart part) {
  const Instant now = ui.platform->clock_now();
  struct Seen {
    bool matches = false;
    std::uint64_t turn = 0;
    Instant shown{0};
  };
  const Seen seen = ui.live.view()->with([&](const LiveViewFields& f) {
    Seen s;
    if (press.kind == 1 && f.question && f.question->number == press.turn) {
      s.matches = true;
      s.turn = f.question->number;
      s.shown = f.question->asked_at;
    }
    return s;
  });
  if (!seen.matches) return;
  if (part == HitPart::CancelButton) {
    ui.control->live_user_answer(ClickPress::cancel(seen.turn));
    return;
  }
  const Instant since =
      ui.shown_question && ui.shown_question->first == seen.turn ? ui.shown_question->second : seen.shown;
  if (now < since || now - since < ripe_after) return;
  ui.control->live_user_answer(ClickPress::confirm(seen.turn));
  ui.live.view()->with([](LiveViewFields& f) { f.question.reset(); });
  ConfirmedPill confirmed{now, std::nullopt};
  if (ui.painted_caption.kind == 1) {
    CaptionPart pill;
    pill.kind = 1;
    pill.turn = ui.painted_caption.turn;
    pill.countdown = ui.painted_caption.countdown;
    pill.text = ui.painted_caption.text;
    pill.rect = ui.painted_caption.rect;
    confirmed.pill = std::move(pill);
  }
  ui.confirmed_pill = std::move(confirmed);
}

void release(UiState& ui, const PrimaryClick& click) {
  const Press press = ui.press;
  ui.press.kind = 2;
  if (press.kind == 2) return;
  if (press.dragging) {
    ui.monitor_checked_at.reset();
    (void)save_window_place(ui);  // a place that cannot be stored is only lost
    return;
  }
  const HitPart part = hit_test_face(ui, click.x, click.y);
  if (part == HitPart::None || hit_class(part) != hit_class(press.part)) return;
  switch (part) {
    case HitPart::FaceCircle: {
      const Instant now = ui.platform->clock_now();
      if (ui.last_face_click && within(*ui.last_face_click, now, double_click)) {
        ui.last_face_click.reset();
        if (ui.text_box_open) close_text_box(ui, false);
        ui.quick_asked = true;
      } else {
        ui.last_face_click = now;
        open_text_box(ui);
      }
      break;
    }
    case HitPart::BarBody: {
      const Instant now = ui.platform->clock_now();
      if (ui.confirmed_pill && within(ui.confirmed_pill->at, now, double_click)) break;
      open_text_box(ui);
      break;
    }
    case HitPart::StopButton:
      if (ui.text_box_open) close_text_box(ui, false);
      ui.notice.reset();
      remove_problem_text(ui);
      ui.control->live_user_answer(ClickPress::stop());
      break;
    case HitPart::ResumeButton:
      remove_problem_text(ui);
      ui.control->live_resume();
      break;
    case HitPart::CancelButton:
    case HitPart::ConfirmButton:
      answer_question(ui, press, part);
      break;
    case HitPart::CloseBox:
      if (ui.text_box_open) close_text_box(ui, false);
      ui.control->live_user_answer(ClickPress::stop());
      ui.quit_asked = true;
      break;
    case HitPart::None:
      break;
  }
}

}  // namespace

void append_typed_text(std::string& box, std::string_view text) {
  std::size_t count = char_count(box);
  std::size_t pos = 0;
  while (pos < text.size() && count < text_box_limit) {
    char32_t c = next_code_point(text, pos);
    if (c == U'\t' || c == U'\n') c = U' ';
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    append_utf8(box, c);
    ++count;
  }
}

void remove_last_cluster(std::string& box) {
  const std::vector<std::string_view> clusters = split_graphemes(box);
  if (clusters.empty()) return;
  box.resize(static_cast<std::size_t>(clusters.back().data() - box.data()));
}

void apply_bar_events(UiState& ui, const std::vector<BarEvent>& events) {
  for (const BarEvent& e : events) {
    if (!ui.text_box_open) return;
    switch (e.kind) {
      case BarEvent::Kind::Text:
        append_typed_text(ui.text_box_text, e.text);
        break;
      case BarEvent::Kind::Backspace:
        remove_last_cluster(ui.text_box_text);
        break;
      case BarEvent::Kind::Enter: {
        std::string text(trim(ui.text_box_text));
        // Another program's Enter never sends what the person typed.
        if (text.empty() || !e.hardware) break;
        close_text_box(ui, true);
        if (ui.takes_requests)
          ui.pending_text = std::move(text);
        else
          set_notice(ui, only_a_test_note);
        break;
      }
      case BarEvent::Kind::Escape:
      case BarEvent::Kind::FocusLost:
        close_text_box(ui, false);
        break;
    }
  }
}

void open_text_box(UiState& ui) {
  if (ui.text_box_open) return;
  ui.notice.reset();
  ui.live.clear_view();
  ui.control->change([](ControlChange& c) {
    ControlFields& f = c.fields;
    if (f.working_or_confirming()) c.end_turn(ControlPhase::Paused);
    if (f.phase != ControlPhase::Typing) {
      f.phase_before_typing = f.phase == ControlPhase::Listening ? f.phase_before_listening : f.phase;
      f.phase = ControlPhase::Typing;
      f.turn_ended_at.reset();
    }
  });
  if (ui.bars && ui.bars->take_bar_focus()) {
    ui.text_box_open = true;
    ui.text_box_text.clear();
    return;
  }
  ui.control->live_end_typing(false);
  set_notice(ui, keyboard_refused_note);
}

void apply_primary_clicks(UiState& ui, const std::vector<PrimaryClick>& clicks) {
  for (const PrimaryClick& click : clicks) {
    // Only the person's own clicks count, never one a program sent.
    if (click.source != ClickSource::User) continue;
    if (!click.press) {
      release(ui, click);
      continue;
    }
    const std::pair<bool, std::uint64_t> question = ui.live.view()->with([](const LiveViewFields& f) {
      return f.question ? std::pair{true, f.question->number} : std::pair{false, std::uint64_t{0}};
    });
    const HitPart part = hit_test_face(ui, click.x, click.y);
    ui.press = Press{static_cast<std::uint8_t>(part == HitPart::None ? 2
                                               : question.first      ? 1
                                                                     : 0),
                     question.second,
                     click.x,
                     click.y,
                     ui.face_x,
                     ui.face_y,
                     false,
                     part};
  }
}

}  // namespace sorvel
