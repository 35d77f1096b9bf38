#pragma once
// The numbered screen pictures of a turn and the look answers made of them:
// a header per picture, the front window's things as Windows lists them, the
// open windows, and the JPEGs. Every text taken from the screen reaches the
// brain quoted, under a header that says it is content, not orders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/turn.h"
#include "notes.h"

namespace sorvel {

struct TakenPicture {
  PictureRecord record;
  ScreenCapture capture;
};

struct ThingList {
  std::string text;  // empty when nothing was listed
  std::vector<NotedLink> links;
  std::vector<UiElement> things;
  std::optional<std::string> page;
};

inline constexpr std::size_t picture_ring_size = 16;
inline constexpr std::size_t things_text_limit = 9000;

namespace look_text {
inline constexpr std::string_view no_monitor = "There is no such monitor.";
inline constexpr std::string_view front_things = "Things in the front window, from Windows";
inline constexpr std::string_view page_things = "Things on the page, from Chrome";
inline constexpr std::string_view no_jpeg = " The picture itself could not be made.";
}  // namespace look_text

// A copy of a monitor taken a moment ago, on a screen known to be still.
struct FreshCopy {
  MonitorInfo monitor;
  ScreenCapture capture;
};
// Captures one monitor (never "all") for the working turn and numbers it;
// when the chosen monitor is the fresh copy's, that copy is the picture and
// the screen is not copied again.
[[nodiscard]] HandsResult<TakenPicture> take_picture(ControlState& control, std::uint64_t turn,
                                                     MonitorChoice choice,
                                                     std::optional<FreshCopy> fresh = std::nullopt);
// Monitors 1 to `count` in order; the first failure is the result.
[[nodiscard]] HandsResult<std::vector<TakenPicture>> monitor_pictures(Hands& hands, std::uint64_t turn,
                                                                      std::size_t count);

ToolResult make_picture(Hands& hands, const std::string& prefix, std::vector<TakenPicture> pictures);
// Without `send`, only the texts go out and the brain is told to act on the
// list.
ToolResult picture_answer(Hands& hands, const std::string& prefix, const TakenPicture& picture,
                          ThingList things, bool send);

std::string picture_header_text(ControlState& control, const PictureRecord& record);
ThingList front_window_things(Hands& hands, const PictureRecord& record);
ThingList things_list_text(const PictureRecord& record, std::vector<UiElement> elements,
                           std::string_view title);
// The first 200 characters as a JSON string literal.
std::string quote_text(std::string_view text);
void note_things(Hands& hands, const PictureRecord& record, const ThingList& things);
std::string open_windows_text(ControlState& control);

// The monitor of the front window's middle, else the one holding (0, 0),
// else the first; none for an empty list.
std::optional<std::size_t> front_monitor_index(const std::vector<MonitorInfo>& monitors,
                                               const std::optional<WindowInfo>& front);
// Left and top edges inside, right and bottom outside.
bool rect_holds(const ScreenRect& rect, std::int64_t x, std::int64_t y);

}  // namespace sorvel
