#include "ui/bar_state.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "diagnostics/pictures.h"
#include "ui/bar_input.h"
#include "ui/draw.h"
#include "ui/frame.h"
#include "ui/pill_place.h"
#include "unicode.h"

namespace sorvel {

using namespace std::chrono_literals;

namespace {

constexpr Duration notice_time = 4s;

// Within `span` after `at`, or after now.
bool recent(const std::optional<Instant>& at, Instant now, Duration span) {
  return at && (*at > now || now - *at < span);
}

double seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}
std::int64_t whole_ms(Instant t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

struct ControlCopy {
  ControlPhase phase = ControlPhase::Ready;
  std::uint64_t turn = 0;
  std::optional<Instant> last_act_at, last_click_at, done_at;
  bool background = false;
};

ScreenRect orb_target(const UiState& ui) {
  const std::int32_t two = trunc_i32(2.0 * ui.scale), thirty = trunc_i32(30.0 * ui.scale);
  return {ui.orb_centre.first - two, ui.orb_centre.second - two, thirty, thirty};
}

Mood pick_mood(const ControlCopy& c, const LiveViewFields& v, Instant t) {
  switch (c.phase) {
    case ControlPhase::Listening:
      return Mood::Listening;
    case ControlPhase::Working:
      if (v.voice_flag) return Mood::Listening;
      return recent(c.last_act_at, t, 700ms) ? Mood::Working : Mood::Thinking;
    case ControlPhase::Confirming:
      return Mood::Asking;
    case ControlPhase::Typing:
      return Mood::Editing;
    default:
      break;
  }
  if (v.answer) return Mood::Error;
  switch (c.phase) {
    case ControlPhase::Ready:
      return recent(c.done_at, t, 1500ms) ? Mood::Done : Mood::Idle;
    case ControlPhase::Paused:
      return Mood::Paused;
    default:
      return Mood::Stopped;
  }
}

bool ends_with_question_mark(std::string_view text) {
  std::string_view t = trim(text);
  return !t.empty() && t.back() == '?';
}

}  // namespace

bool update_bar(UiState& ui) {
  const Platform& platform = *ui.platform;
  const Instant now = platform.clock_now();
  ui.live.view()->with([&](LiveViewFields& f) { f.heartbeat = now; });
  follow_face_monitor(ui, now);
  if (ui.bars) apply_bar_events(ui, ui.bars->pump_bar_messages());
  apply_primary_clicks(ui, platform.take_primary_clicks());
  track_face_pointer(ui);
  if (ui.quit_asked) return false;

  const ControlCopy c = ui.control->change([](ControlChange& ch) {
    const ControlFields& f = ch.fields;
    return ControlCopy{f.phase,         f.turn,      f.last_own_input_at, f.last_button_down_at,
                       f.turn_ended_at, f.background};
  });

  const Instant t = platform.clock_now();
  bool speaking = false;
  if (ui.live.speech())
    if (std::shared_ptr<SpeechQueue> queue = ui.live.speech()->get())
      speaking = !queue->muted.load() && is_speaking(*queue);
  LiveViewFields v = ui.live.view()->with([&](LiveViewFields& f) {
    if (speaking && f.shown_text && f.shown_until) f.shown_until = std::max(*f.shown_until, t + 1500ms);
    if (f.shown_until && *f.shown_until <= t) {
      f.shown_text.reset();
      f.shown_until.reset();
      f.shown_is_said = false;
    }
    if (f.steps_until && *f.steps_until <= t) {
      f.steps.clear();
      f.steps_until.reset();
    }
    LiveViewFields copy;
    copy.question = f.question;
    copy.answer = f.answer;
    copy.pointer_path = f.pointer_path;
    copy.shown_text = f.shown_text;
    copy.shown_is_said = f.shown_is_said;
    copy.detail = f.detail;
    copy.caption = f.caption;
    copy.guide_box = f.guide_box;
    copy.voice_flag = f.voice_flag;
    copy.voice_level = f.voice_level;
    copy.talk_key_note = std::exchange(f.talk_key_note, std::nullopt);
    return copy;
  });
  ui.listen_level = v.voice_flag ? v.voice_level : 0;
  if (v.talk_key_note) ui.notice = BarNotice{std::move(*v.talk_key_note), t + notice_time};

  if (c.phase != ControlPhase::Typing && ui.text_box_open) {
    // The ControlState has left typing already.
    ui.text_box_open = false;
    ui.text_box_text.clear();
    if (ui.bars) ui.bars->give_focus_back();
  }
  if (c.turn != ui.seen_turn) {
    ui.seen_turn = c.turn;
    if (c.phase == ControlPhase::Working) {
      ui.orb_active = false;
      ui.notice.reset();
      ui.live.view()->with([](LiveViewFields& f) { f.answer.reset(); });
      v.answer.reset();
    }
  }
  if (ui.notice && ui.notice->until <= t) ui.notice.reset();

  const Mood mood = pick_mood(c, v, t);
  BarFrame frame;
  frame.mood = static_cast<std::uint8_t>(mood);
  BarPart bar;
  bar.mood = frame.mood;
  bool has_bar = true;
  if (ui.confirmed_pill && ui.confirmed_pill->pill &&
      recent(ui.confirmed_pill->at, platform.clock_now(), 450ms))
    frame.caption = *ui.confirmed_pill->pill;
  bool question_pill_placed = false;

  const auto pill_for = [&](const std::string& text, const ScreenRect& target) {
    return place_caption_pill(ui, PillRequest{text, target, false});
  };
  const auto plain_caption = [&](const std::string& text, const ScreenRect& rect) {
    frame.caption = CaptionPart{0, 0, 0, text, rect};
  };

  bool decided = false;
  const bool notice_shows =
      ui.notice && (c.phase == ControlPhase::Ready || c.phase == ControlPhase::Listening ||
                    c.phase == ControlPhase::Paused || c.phase == ControlPhase::Stopped);
  if (notice_shows) {
    bar.mode = 4;
    bar.text = ui.notice->text;
    decided = true;
  }
  if (!decided && v.shown_text) {
    const bool admitted = v.shown_is_said
                              ? mood != Mood::Editing && mood != Mood::Asking
                              : (mood == Mood::Idle || mood == Mood::Thinking || mood == Mood::Working ||
                                 mood == Mood::Done || (mood == Mood::Listening && !v.voice_flag));
    if (admitted) {
      decided = true;
      std::optional<ScreenRect> target;
      if (c.phase == ControlPhase::Working) {
        if (v.guide_box) target = v.guide_box->rect;
      } else if (ends_with_question_mark(*v.shown_text) && ui.orb_active) {
        target = orb_target(ui);
      }
      PillPlacement placed;
      if (target && !c.background) placed = pill_for(*v.shown_text, *target);
      if (placed.found) {
        plain_caption(*v.shown_text, placed.rect);
        bar.text = v.caption.value_or("Your turn");
        question_pill_placed = ends_with_question_mark(*v.shown_text);
      } else if (c.phase == ControlPhase::Working && v.caption) {
        bar.text = *v.caption;
      } else {
        bar.mode = 6;
        bar.text = *v.shown_text;
      }
    }
  }
  if (!decided) {
    switch (mood) {
      case Mood::Idle:
        if (ui.job_running && ui.job_running())
          bar.text = "1 job running";
        else
          has_bar = false;
        break;
      case Mood::Listening:
        bar.text = "Listening";
        break;
      case Mood::Thinking:
        bar.text = v.caption.value_or("Thinking");
        break;
      case Mood::Working:
        bar.text = v.caption.value_or("Working");
        break;
      case Mood::Done:
        bar.text = "Done";
        break;
      case Mood::Editing:
        bar.mode = 3;
        bar.second_text = ui.text_box_text;
        break;
      case Mood::Asking:
        bar.text = "Shall I do this?";
        if (v.question) {
          const Duration limit = c.background ? 30s : 10s;
          const Duration gone = t > v.question->asked_at ? t - v.question->asked_at : Duration(0);
          const double remaining = gone < limit ? seconds(limit - gone) : 0.0;
          const double count = std::ceil(remaining / seconds(limit) * 60);
          const auto countdown = static_cast<std::uint8_t>(std::clamp(count, 0.0, 255.0));
          PillQuestion q{v.question->text, v.question->number, v.question->keep_path,
                         v.question->tab_confirm};
          if (std::optional<CaptionPart> pill =
                  question_pill(ui, q, v.pointer_path, c.background, countdown)) {
            frame.caption = std::move(*pill);
          } else {
            frame.caption = CaptionPart{};
            bar.mode = 5;
            bar.text = v.question->text + "?";
            bar.countdown = countdown;
            bar.question = v.question->number;
          }
        }
        break;
      case Mood::Paused:
        bar.mode = 2;
        bar.with_resume = true;
        bar.text = "Over to you";
        break;
      case Mood::Error:
        bar.mode = 4;
        bar.text = v.answer.value_or("");
        bar.with_resume = c.phase == ControlPhase::Paused || c.phase == ControlPhase::Stopped;
        if (ui.orb_active && !c.background && v.answer) {
          const PillPlacement placed = pill_for(*v.answer, orb_target(ui));
          if (placed.found) {
            plain_caption(*v.answer, placed.rect);
            bar.text = "I need your help";
          }
        }
        break;
      case Mood::Stopped:
        bar.mode = 0;
        bar.text = "Stopped";
        break;
    }
  }
  if (bar.mode == 1 && mood == Mood::Thinking)
    bar.think_phase = static_cast<std::uint16_t>((whole_ms(t) % 1100) * 1000 / 1100);

  if (c.background) {
    if (has_bar && (bar.mode == 1 || bar.mode == 6))
      bar.text = v.detail.value_or("My Chrome window") + " \u00B7 " + bar.text;
    ui.orb_active = false;
    if (has_bar) frame.bar = bar;
    draw_window(ui, frame);
    return true;
  }
  if (has_bar) frame.bar = bar;

  const Instant t3 = platform.clock_now();
  if (mood == Mood::Error) {
    if (!ui.error_since) ui.error_since = t3;
  } else {
    ui.error_since.reset();
  }
  const bool focus_thinking = mood == Mood::Thinking && v.guide_box;
  if (mood == Mood::Working) {
    const auto [px, py] = platform.cursor_position();
    ui.orb_active = true;
    ui.orb_centre = {px, py};
    ui.trail.push_back(TrailSample{t3, px, py});
  } else if (focus_thinking) {
    const ScreenRect& b = v.guide_box->rect;
    ui.orb_active = true;
    ui.orb_centre = {b.x + b.width, b.y + b.height};
  }
  if (mood == Mood::Working) {
    while (!ui.trail.empty() && t3 > ui.trail.front().at && t3 - ui.trail.front().at > 120ms)
      ui.trail.pop_front();
  } else if (!focus_thinking) {
    ui.trail.clear();
  }

  OrbPart orb;
  orb.x = ui.orb_centre.first;
  orb.y = ui.orb_centre.second;
  const float spin = static_cast<float>(whole_ms(t3) % 1600) / 1600.0f;
  bool with_orb = false;
  switch (mood) {
    case Mood::Thinking:
      if (focus_thinking) {
        with_orb = true;
        orb.glow = true;
        orb.glow_box = v.guide_box->rect;
        orb.glow_colour = static_cast<std::uint8_t>(1 - v.guide_box->style);
      } else {
        with_orb = ui.orb_active;
      }
      orb.kind = 3;
      orb.spin = spin;
      break;
    case Mood::Working:
      with_orb = true;
      orb.kind = 4;
      for (const TrailSample& s : ui.trail) orb.trail.emplace_back(s.x - orb.x, s.y - orb.y);
      if (recent(c.last_click_at, t3, 400ms)) {
        orb.pulse = true;
        orb.pulse_progress =
            *c.last_click_at > t3 ? 0.0f : static_cast<float>(seconds(t3 - *c.last_click_at) / 0.4);
      }
      break;
    case Mood::Asking:
      if (v.pointer_path && !v.pointer_path->points.empty()) {
        with_orb = true;
        const ScreenRect box = pointer_target(*v.pointer_path, ui.scale);
        orb.kind = 5;
        orb.x = box.x + box.width;
        orb.y = box.y + box.height;
        orb.glow = true;
        orb.glow_box = box;
        orb.glow_colour = 0;
      }
      break;
    case Mood::Paused:
      with_orb = ui.orb_active;
      orb.kind = 6;
      break;
    case Mood::Error:
      if (ui.orb_active) {
        with_orb = true;
        const double q = seconds(t3 - *ui.error_since) / 0.4;
        const std::int32_t dx =
            q < 1 ? trunc_i32(ui.scale * std::sin(q * 6 * std::numbers::pi) * (1 - q) * 7) : 0;
        orb.kind = 7;
        orb.x = ui.orb_centre.first + dx;
      }
      break;
    case Mood::Done:
      if (c.done_at && ui.orb_active) {
        with_orb = true;
        orb.kind = 8;
        const double since = t3 > *c.done_at ? seconds(t3 - *c.done_at) : 0.0;
        orb.alpha = static_cast<float>(std::min(1.0, (1.5 - since) / 0.6));
      }
      break;
    default:
      if (ui.orb_active && question_pill_placed) {
        with_orb = true;
        orb.kind = 4;
      }
      break;
  }
  if (with_orb) frame.orb = std::move(orb);
  draw_window(ui, frame);
  return true;
}

void draw_demo_sample(UiState& ui, unsigned n, Duration elapsed) {
  const ScreenRect face{ui.face_x, ui.face_y, round_i32(124.0 * ui.scale), round_i32(120.0 * ui.scale)};
  const ScreenRect area = pill_area(ui, face).value_or(face);
  const SampleState sample =
      draw_sample_state(n, ui.face_x, ui.face_y, ui.scale, elapsed, ui.text ? &*ui.text : nullptr, area);
  BarFrame frame;
  frame.mood = static_cast<std::uint8_t>(sample.mood);
  frame.bar = sample.bar;
  frame.orb = sample.orb;
  if (sample.caption) {
    const SampleCaption& s = *sample.caption;
    frame.caption = CaptionPart{static_cast<std::uint8_t>(s.question ? 1 : 0), 0, s.countdown, s.text,
                                ScreenRect{s.x, s.y, s.width, round_i32(34.0 * ui.scale)}};
  }
  draw_window(ui, frame);
}

}  // namespace sorvel
