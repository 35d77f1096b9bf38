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

namespace sorvel {

struct UiState {
  UiState(std::unique_ptr<BarWindows> bars, FontSystem fonts, PlatformPtr platform,
          std::shared_ptr<ControlState> control, LiveLink live)
      : bars(std::move(bars)),
        fonts(std::move(fonts)),
        platform(std::move(platform)),
        control(std::move(control)),
        live(std::move(live)) {}

  std::unique_ptr<BarWindows> bars;
  FontSystem fonts;
  PlatformPtr platform;
  std::shared_ptr<ControlState> control;
  LiveLink live;
  std::int32_t face_x = 0;
  std::int32_t face_y = 0;
  ScreenRect work{0, 0, 1280, 720};
  float scale = 1.0f;
  std::optional<std::string> pending_text;
  bool quit_asked = false;
  bool quick_asked = false;
  bool takes_requests = false;
  bool fast_frames = false;
  BarDrawState draw;  // what the drawing keeps between frames
};

}  // namespace sorvel
