#pragma once
// The face and bar as the UI thread alone holds them (no lock).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "character/art.h"
#include "live/control.h"
#include "live/view.h"
#include "system/platform.h"
#include "ui/layout.h"
#include "ui/text.h"

namespace sorvel {

struct TextWidthCache {
  std::string text;
  float size = 0;
  float width = 0;
};

// The last caption pill asked for and where it went.
struct PillRequest {
  std::string text;
  ScreenRect target;
  bool wide = false;
  bool operator==(const PillRequest&) const = default;
};
struct PillPlacement {
  bool found = false;
  ScreenRect rect;
  bool operator==(const PillPlacement&) const = default;
};
struct PillCache {
  PillRequest request;
  PillPlacement placement;
};

struct BarNotice {
  std::string text;
  Instant until{0};
};
struct ConfirmedPill {
  Instant at{0};
  std::optional<CaptionPart> pill;
};
struct TrailSample {
  Instant at{0};
  std::int32_t x = 0, y = 0;
};
struct PaintedFace {
  FaceMotion motion;
  std::int32_t x = 0, y = 0;
  Mood mood = Mood::Idle;
  bool hover = false;
  bool operator==(const PaintedFace&) const = default;
};

// A face picture already drawn, for a face that shows it again: an idle face
// only sways and blinks through a handful of pictures, and drawing one again
// costs far more than keeping it.
struct FacePicture {
  FaceMotion motion;
  Mood mood = Mood::Idle;
  bool hover = false;
  float scale = 1.0f;
  Canvas picture;
};

struct UiState {
  UiState(std::unique_ptr<BarWindows> bars, std::optional<TextSystem> text, PlatformPtr platform,
          std::shared_ptr<ControlState> control, LiveLink live)
      : bars(std::move(bars)),
        text(std::move(text)),
        platform(std::move(platform)),
        control(std::move(control)),
        live(std::move(live)) {
    // The entrance, the blink and the sway run from the moment the record is made.
    if (this->platform) started_at = last_frame_at = mood_since = this->platform->clock_now();
  }

  std::unique_ptr<BarWindows> bars;
  std::optional<TextSystem> text;  // none when the fonts did not load
  PlatformPtr platform;
  std::shared_ptr<ControlState> control;
  LiveLink live;
  std::int32_t face_x = 0;
  std::int32_t face_y = 0;
  ScreenRect work{0, 0, 1280, 720};
  float scale = 1.0f;
  std::optional<Duration> monitor_checked_at;
  bool hover_face = false;
  bool hover_bar = false;
  // Where the pointer was when this pass looked for the hover, for the eyes
  // to follow: under Wine every read of the pointer asks the display server.
  std::optional<std::pair<std::int32_t, std::int32_t>> pass_pointer;
  std::optional<TextWidthCache> width_cache;
  Press press;
  // Empty until something paints.
  std::optional<PaintedBar> painted_bar;
  PaintedCaption painted_caption;
  std::optional<PillCache> pill_cache;
  // The turn whose question pill could not be painted: the bar shows it.
  std::optional<std::uint64_t> unshown_question;
  bool orb_active = false;
  std::pair<std::int32_t, std::int32_t> orb_centre{0, 0};
  // A request typed into the bar, for the UI loop to send.
  std::optional<std::string> pending_text;
  bool quit_asked = false;
  bool quick_asked = false;
  bool takes_requests = false;
  bool fast_frames = false;

  // The bar's text box and the person's clicks.
  bool text_box_open = false;
  std::string text_box_text;
  std::optional<Instant> last_face_click;
  std::optional<BarNotice> notice;
  std::uint64_t seen_turn = 0;
  std::optional<ConfirmedPill> confirmed_pill;
  std::deque<TrailSample> trail;
  std::optional<Instant> error_since;
  std::uint8_t listen_level = 0;
  // Whether a file job runs; none where the run has no jobs.
  std::function<bool()> job_running;

  // The face's motion and what each window last showed.
  Instant started_at{0};
  Instant last_frame_at{0};
  Instant mood_since{0};
  Mood last_mood = Mood::Idle;
  float turn_angle = 0;
  std::optional<PaintedFace> painted_face;
  std::deque<FacePicture> face_pictures;  // most recently shown first
  std::optional<OrbPart> painted_orb;
  std::vector<StepLine> painted_steps;
  // The last question pill that reached the screen: its turn and when.
  std::optional<std::pair<std::uint64_t, Instant>> shown_question;
};

}  // namespace sorvel
