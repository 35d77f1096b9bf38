#pragma once
// `sorvel try sizes`: how well a brain points at the named controls of the
// window in front in screen pictures of four sizes, and the smallest size
// that does nearly as well as the best, stored as that brain's picture size.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain/local_model.h"
#include "brain/messages.h"
#include "console.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

inline constexpr std::array<std::uint32_t, 4> sizes_tried = {512, 768, 1024, 1568};
inline constexpr std::size_t most_size_elements = 10;

namespace sizes_text {
inline constexpr std::string_view no_brain = "Choose a brain first: sorvel brain";
inline constexpr std::string_view other_brain =
    "The size test works with the Claude API and the local model. Claude Code always gets 1568, the size "
    "Claude uses anyway; Codex and Gemini Live keep 1024.";
inline constexpr std::string_view private_on =
    "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode off.";
inline constexpr std::string_view too_slow = "The local model took too long to load.";
inline constexpr std::string_view blind = "This local model cannot see pictures.";
inline constexpr std::string_view no_window = "No window is in front.";
inline constexpr std::string_view no_monitor = "There is no monitor.";
inline constexpr std::string_view no_controls = "Windows did not name the things in that window in time.";
inline constexpr std::string_view too_few =
    "{} has too few buttons with a clear name ({}). Try a browser page or File Explorer.";
inline constexpr std::string_view stopped = "The brain stopped answering.";
inline constexpr std::string_view nothing_chosen = "No size could be chosen, so nothing was changed.";
}  // namespace sizes_text

struct NamedElement {
  std::string name;  // white space collapsed, letter case kept
  std::string kind;
  ScreenRect rect;
  bool operator==(const NamedElement&) const = default;
};

struct SizeRow {
  std::string model;
  std::optional<std::string> failure;
  Duration time{};
  std::uint32_t found = 0;
  std::uint32_t elements = 0;
  std::size_t jpeg_bytes = 0;
  std::uint64_t tokens = 0;
  std::uint32_t size = 0;
};

// The runs between white space joined by single spaces.
std::string collapse_spaces(std::string_view text);

// How often each name occurs among a window's elements, by its collapsed,
// lower-cased form.
using NameCounts = std::vector<std::pair<std::string, int>>;
NameCounts count_names(std::span<const UiElement> elements);

std::optional<NamedElement> keep_sized_element(const UiElement& element, const MonitorInfo& monitor,
                                               const ScreenRect& window, const NameCounts& counts);
// At most ten clickable elements with a name of their own, spread evenly
// over the window's list.
std::vector<NamedElement> list_named_buttons(std::span<const UiElement> elements, const MonitorInfo& monitor,
                                             const ScreenRect& window);

std::string size_prompt(std::uint32_t width, std::uint32_t height, std::span<const NamedElement> elements);

// How many elements the answer's points fall in, the points given in a
// picture of width × height of the monitor.
std::uint32_t count_found(std::string_view answer, std::span<const NamedElement> elements,
                          std::uint32_t width, std::uint32_t height, const ScreenRect& monitor);

std::string size_row_text(const SizeRow& row);

std::optional<std::uint32_t> choose_picture_size(std::span<const SizeRow> rows);

// Every size with every model, each row printed as it is measured.
std::vector<SizeRow> ask_brain_for_points(const ScreenCapture& capture, const MonitorInfo& monitor,
                                          std::span<const NamedElement> elements,
                                          std::span<const std::string> models,
                                          const std::shared_ptr<const MessagesClient>& client,
                                          Console& console);

// How the test reaches the local model server, so tests can give their own.
struct SizesSystem {
  LocalModelSystem local = system_local_model();
};

[[nodiscard]] Done picture_size_test(const PlatformPtr& platform, const SizesSystem& system,
                                     Console& console);

}  // namespace sorvel
