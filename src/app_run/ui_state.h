#pragma once
// The face and bar as the UI thread alone holds them (no lock).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "later/bar.h"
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

struct UiState {
  UiState(std::unique_ptr<BarWindows> bars, std::optional<TextSystem> text, PlatformPtr platform,
          std::shared_ptr<ControlState> control, LiveLink live)
      : bars(std::move(bars)),
        text(std::move(text)),
        platform(std::move(platform)),
        control(std::move(control)),
        live(std::move(live)) {}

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
  std::optional<std::string> pending_text;
  bool quit_asked = false;
  bool quick_asked = false;
  bool takes_requests = false;
  bool fast_frames = false;
};

}  // namespace sorvel
