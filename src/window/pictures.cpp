#include "window/pictures.h"

#include "app_run/records.h"
#include "character/art.h"
#include "jpeg.h"
#include "system/images.h"

namespace sorvel {

std::optional<MonitorInfo> page_monitor(const std::vector<MonitorInfo>& monitors,
                                        const std::optional<WindowInfo>& front) {
  if (monitors.empty()) return std::nullopt;
  if (front) {
    const std::int64_t x = std::int64_t{front->rect.x} + front->rect.width / 2;
    const std::int64_t y = std::int64_t{front->rect.y} + front->rect.height / 2;
    for (const MonitorInfo& m : monitors) {
      const ScreenRect& r = m.rect;
      if (r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y && y < std::int64_t{r.y} + r.height)
        return m;
    }
  }
  return monitors.front();
}

PageReply screen_picture_reply(const Platform& platform) {
  const auto monitors = platform.monitors();
  if (!monitors) return plain_reply(409, "I cannot see the monitors.");
  const auto monitor = page_monitor(*monitors, platform.front_window());
  if (!monitor) return plain_reply(409, "I cannot see the screen now.");
  const auto capture = platform.capture_screen(*monitor);
  if (!capture) return plain_reply(409, "I cannot see the screen now.");
  const auto jpeg = encode_screenshot_jpeg(*capture, 960);
  if (!jpeg) return plain_reply(409, "I cannot see the screen now.");
  return PageReply{200, "image/jpeg", std::string(jpeg->begin(), jpeg->end()), std::nullopt};
}

PageReply screen_picture_reply(PageServer& server) {
  return screen_picture_reply(*server.platform);
}

PageReply character_picture_reply(std::string_view name) {
  for (int i = 0; i < mood_count; ++i) {
    const auto mood = static_cast<Mood>(i);
    if (mood_name(mood) != name) continue;
    std::optional<Canvas> canvas = make_canvas(240, 240);
    if (!canvas) return plain_reply(409, "It could not be drawn.");
    FaceMotion pose;
    pose.turn = 130;
    draw_character(*canvas, 120, 120, 180, mood, pose, 2.0f);
    auto png = encode_png(*canvas);
    if (!png) return plain_reply(409, "It could not be drawn.");
    return PageReply{200, "image/png", std::move(*png), std::nullopt};
  }
  return plain_reply(404, "Not here.");
}

}  // namespace sorvel
