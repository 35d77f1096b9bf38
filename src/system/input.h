#pragma once
// How one InputAction becomes the input records that Windows' SendInput
// takes, and what happens when Windows takes only part of them. The rules live
// here, apart from Windows, so the coordinate formula, the extended keys, the
// UTF-16 units of typed characters, swapped buttons and the undo of a partial
// send are checked on any machine; the Windows side only supplies the system's
// answers and the real send.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "result.h"
#include "system/keys.h"
#include "system/platform.h"

namespace sorvel {

// Written into the extra information of every record Sorvel injects, so the
// hooks can tell Sorvel's input from the person's and from other programs'.
inline constexpr std::uintptr_t own_input_marker = 0x536F7276;  // "Sorv"

// Record flags, with the values SendInput gives them.
namespace key_flags {
inline constexpr std::uint32_t extended = 0x0001;
inline constexpr std::uint32_t key_up = 0x0002;
inline constexpr std::uint32_t unicode = 0x0004;
}  // namespace key_flags

namespace mouse_flags {
inline constexpr std::uint32_t move = 0x0001;
inline constexpr std::uint32_t left_down = 0x0002;
inline constexpr std::uint32_t left_up = 0x0004;
inline constexpr std::uint32_t right_down = 0x0008;
inline constexpr std::uint32_t right_up = 0x0010;
inline constexpr std::uint32_t middle_down = 0x0020;
inline constexpr std::uint32_t middle_up = 0x0040;
inline constexpr std::uint32_t wheel = 0x0800;
inline constexpr std::uint32_t virtual_desk = 0x4000;
inline constexpr std::uint32_t absolute = 0x8000;
}  // namespace mouse_flags

// One keyboard or mouse record; every record carries own_input_marker.
struct InputRecord {
  enum class Type : std::uint8_t { Keyboard, Mouse };
  Type type = Type::Keyboard;
  std::uint16_t virtual_key = 0;  // keyboard
  std::uint16_t scan = 0;         // keyboard: the scan code, or the UTF-16 unit of a Unicode record
  std::int32_t x = 0;             // mouse: absolute 0..65535 over the virtual desktop
  std::int32_t y = 0;
  std::int32_t wheel = 0;  // mouse: wheel data
  std::uint32_t flags = 0;
  bool operator==(const InputRecord&) const = default;

  static InputRecord key(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    return {Type::Keyboard, vk, scan, 0, 0, 0, flags};
  }
  static InputRecord mouse(std::int32_t x, std::int32_t y, std::int32_t wheel, std::uint32_t flags) {
    return {Type::Mouse, 0, 0, x, y, wheel, flags};
  }
};

// The system's answers the records depend on, and the real send. Windows
// gives the real ones; tests give scripted ones.
class InjectionBackend {
 public:
  virtual ~InjectionBackend() = default;
  // Left, top, width and height of the virtual desktop.
  virtual ScreenRect virtual_desktop() const = 0;
  virtual bool buttons_swapped() const = 0;
  // MapVirtualKeyW from virtual key to scan code.
  virtual std::uint16_t scan_code(std::uint16_t virtual_key) const = 0;
  // VkKeyScanW: the virtual key in the low byte and the shift state (1 Shift,
  // 2 Ctrl, 4 Alt) in the high byte, or -1 when the layout has no such key.
  virtual std::int16_t key_scan(char16_t unit) const = 0;
  // Marks Sorvel's own input as waiting to be seen by a hook.
  virtual void note_own_input() = 0;
  // Takes back the last mark: Windows took none of the input it was for.
  virtual void withdraw_own_input() = 0;
  // Injects the records in one go; how many Windows took.
  virtual std::uint32_t send(std::span<const InputRecord> records) = 0;
};

// The records of one action, and for key and character presses the records
// that take back what a partial send pressed.
struct InputPlan {
  std::vector<InputRecord> records;
  std::vector<InputRecord> undo;
};

inline constexpr char no_such_key_text[] = "This keyboard has no such key.";
inline constexpr char input_not_taken_text[] = "Windows did not take the input.";

// The virtual-key codes a key needs (modifiers first), or none when the
// keyboard has no such key.
std::optional<std::vector<std::uint16_t>> key_to_virtual_keys(const Key& key,
                                                              const InjectionBackend& backend);

// Keys that need the extended-key flag: the navigation block, the arrows,
// PrintScreen, left Win, right Ctrl and right Alt.
bool is_extended_key(std::uint16_t virtual_key);

// The absolute coordinate 0..65535 whose area holds the centre of pixel
// `pixel` on a desktop side starting at `origin` with `extent` pixels.
std::int32_t absolute_coordinate(std::int32_t pixel, std::int32_t origin, std::int32_t extent);

// The UTF-16 units of a character: one, or a surrogate pair. None for a value
// that is no character (a lone surrogate or beyond U+10FFFF).
std::optional<std::vector<char16_t>> utf16_units(char32_t c);

[[nodiscard]] Result<InputPlan> plan_input(const InputAction& action, const InjectionBackend& backend);

// Plans, marks own input, sends; a send Windows took only partly is undone
// and fails with input_not_taken_text. A send Windows took none of (input
// blocked, a secure desktop) leaves no mark, so the hooks are not taken for
// dead while they run.
[[nodiscard]] Done inject_input(const InputAction& action, InjectionBackend& backend);

}  // namespace sorvel
