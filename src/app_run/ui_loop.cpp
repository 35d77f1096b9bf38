#include "app_run/ui_loop.h"

#include <chrono>

#include "try.h"
#include "settings.h"
#include "ui/bar_state.h"
#include "ui/frame.h"

namespace sorvel {

using namespace std::chrono_literals;

namespace {

void print_line(Console* console, std::string_view text) {
  if (!console) return;
  std::string line(text);
  line.push_back('\n');
  console->out(line);
}

// The demo: the ten sample bar states in turn, clicks reported by name.
bool demo_frame(UiState& ui, Instant t0, Console* console) {
  const Instant now = ui.platform->clock_now();
  ui.live.view()->with([&](LiveViewFields& f) { f.heartbeat = now; });
  follow_face_monitor(ui, now);
  if (ui.bars) (void)ui.bars->pump_bar_messages();  // the demo takes no typing
  demo_clicks(
      ui, ui.platform->take_primary_clicks(),
      [&ui](std::int32_t x, std::int32_t y) { return static_cast<std::uint8_t>(hit_test_face(ui, x, y)); },
      console);
  track_face_pointer(ui);
  if (ui.quit_asked) return false;
  const Duration elapsed = now > t0 ? now - t0 : Duration(0);
  draw_demo_sample(ui, demo_sample_at(elapsed), elapsed);
  return true;
}

}  // namespace

void demo_clicks(UiState& ui, const std::vector<PrimaryClick>& clicks, const HitTest& hit, Console* console) {
  for (const PrimaryClick& click : clicks) {
    if (click.source != ClickSource::User) continue;
    if (click.press) {
      const std::uint8_t what = hit(click.x, click.y);
      ui.press = Press{};
      if (what != 255)
        ui.press = Press{0, 0, click.x, click.y, ui.face_x, ui.face_y, false, static_cast<HitPart>(what)};
      continue;
    }
    if (ui.press.kind == 2) continue;
    const Press press = ui.press;
    ui.press = Press{};
    if (press.dragging) {
      (void)save_window_place(ui);  // a place that cannot be stored is only lost
      continue;
    }
    const auto part = static_cast<std::uint8_t>(press.part);
    if (part <= 4 && hit(click.x, click.y) == part) {
      print_line(console, "You pressed " + std::string(bar_button_name(part)) + ".");
      if (press.part == HitPart::CloseBox) ui.quit_asked = true;
    }
  }
}

unsigned demo_sample_at(Duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<unsigned>((ms / 4000) % 10);
}

Done save_window_place(const UiState& ui) {
  return remember_choice(*ui.platform,
                         {{"place", std::to_string(ui.face_x) + " " + std::to_string(ui.face_y)}});
}

std::string_view bar_button_name(std::uint8_t button) {
  switch (button) {
    case 0:
      return "Stop";
    case 1:
      return "Resume";
    case 2:
      return "Cancel";
    case 3:
      return "Confirm";
    case 4:
      return "Close";
  }
  return "";
}

bool count_page_silence(PageServer& page) {
  const Instant now = page.platform->clock_now();
  std::lock_guard g(page.watch_lock);
  Duration step = now > page.watch.last_counted ? now - page.watch.last_counted : Duration(0);
  if (step > Duration(1s)) step = Duration(1s);
  page.watch.last_counted = now;
  page.watch.page_silence += step;
  return page.watch.page_silence >= Duration(120s);
}

UiLoopEnd run_ui_loop(UiState& ui, UiLoopParts& parts) {
  const Platform& platform = *ui.platform;
  const bool demo = parts.mode.tag == AppMode::Tag::Demo;
  const Instant t0 = platform.clock_now();
  bool do_sent = false;
  for (bool first = true;; first = false) {
    if (!first) platform.sleep(ui.fast_frames ? 8ms : 16ms);

    if (demo) {
      if (!demo_frame(ui, t0, parts.console)) return UiLoopEnd::BarClosed;
    } else if (!update_bar(ui)) {
      return UiLoopEnd::BarClosed;
    } else if (first) {
      warm_up_drawing(ui);
    }
    // A frame stamps the heartbeat as it begins; one that took long (the
    // first, which makes the windows and loads the fonts, takes about a
    // second under Wine) stamps it again as it ends, so a turn that starts
    // right after it is not taken for a window that stopped answering.
    {
      const Instant end = platform.clock_now();
      ui.live.view()->with([&](LiveViewFields& f) { f.heartbeat = end; });
    }
    if (parts.quit && parts.quit->load()) return UiLoopEnd::Quit;
    if (parts.instance && parts.instance->poll()) return UiLoopEnd::InstanceSignal;

    if (parts.window_events) {
      WindowEvent event;
      if (parts.window_events->try_recv(event) == TryRecv::Item) {
        if (event == WindowEvent::Quit) return UiLoopEnd::WindowQuit;
        ui.control->live_stop_all();
      }
    }

    if (parts.page_window == PageWindowOutcome::Native) {
      if (ui.quick_asked) {
        ui.quick_asked = false;
        platform.post_to_window(0);
      }
    } else if (parts.page_window == PageWindowOutcome::Browser && parts.page) {
      if (count_page_silence(*parts.page)) {
        print_line(parts.console, page_closed_line);
        return UiLoopEnd::PageSilence;
      }
    }

    if (parts.page) parts.page->poll_files.let_go_when_quiet(platform, poll_files_quiet);

    if (std::optional<std::string> text = std::exchange(ui.pending_text, std::nullopt)) {
      if (parts.own_sender && *parts.own_sender) {
        if (parts.speech) warm_up_voice(*parts.speech);
        (void)(*parts.own_sender)->send(Request::typed(std::move(*text)));
      }
    }

    const Instant now = platform.clock_now();
    const bool started = now >= t0 && now - t0 >= Duration(1s);
    switch (parts.mode.tag) {
      case AppMode::Tag::Do:
        if (started && !do_sent && parts.own_sender && *parts.own_sender) {
          (void)(*parts.own_sender)->send(Request::typed(parts.mode.payload));
          parts.own_sender->reset();
          do_sent = true;
        }
        // A job the request started ends before the run does: the shut-down
        // would stop it.
        if (do_sent && (!parts.brain_finished || parts.brain_finished->load()) &&
            !(ui.job_running && ui.job_running())) {
          platform.sleep(500ms);
          return UiLoopEnd::DoFinished;
        }
        break;
      case AppMode::Tag::TryScenario:
        if (started && parts.scenario_thread && !*parts.scenario_thread) {
          if (parts.mode.payload == "background") {
            print_line(parts.console, try_text::hands_free);
            parts.scenario_thread->emplace(try_background, ui.control, parts.door ? parts.door->addon : nullptr,
                                           parts.console);
          } else {
            print_line(parts.console, try_text::hands_off);
            parts.scenario_thread->emplace(try_in_notepad, parts.mode.payload, ui.control, parts.console);
          }
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace sorvel
