#include "system/input.h"

#include <algorithm>
#include <limits>

namespace sorvel {

namespace {

constexpr std::uint16_t vk_shift = 16, vk_ctrl = 17, vk_alt = 18;

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::uint16_t> named_virtual_key(const Key& key) {
  using K = Key::Kind;
  switch (key.kind) {
    case K::Ctrl:
      return vk_ctrl;
    case K::Alt:
      return vk_alt;
    case K::Shift:
      return vk_shift;
    case K::Win:
      return 91;
    case K::RightCtrl:
      return 163;
    case K::RightAlt:
      return 165;
    case K::Enter:
      return 13;
    case K::Tab:
      return 9;
    case K::Space:
      return 32;
    case K::Esc:
      return 27;
    case K::Backspace:
      return 8;
    case K::Delete:
      return 46;
    case K::Insert:
      return 45;
    case K::Home:
      return 36;
    case K::End:
      return 35;
    case K::PageUp:
      return 33;
    case K::PageDown:
      return 34;
    case K::Up:
      return 38;
    case K::Down:
      return 40;
    case K::Left:
      return 37;
    case K::Right:
      return 39;
    case K::CapsLock:
      return 20;
    case K::PrintScreen:
      return 44;
    case K::F:
      // F25 and up would land on unrelated keys (111 + 25 is past F24).
      if (key.f_number < 1 || key.f_number > 24) return std::nullopt;
      return static_cast<std::uint16_t>(111 + key.f_number);
    case K::Char:
      return std::nullopt;
  }
  return std::nullopt;
}

InputRecord key_record(std::uint16_t vk, bool up, const InjectionBackend& backend) {
  std::uint32_t flags = is_extended_key(vk) ? key_flags::extended : 0;
  if (up) flags |= key_flags::key_up;
  return InputRecord::key(vk, backend.scan_code(vk), flags);
}

std::uint32_t button_flag(MouseButton button, bool down, bool swapped) {
  if (button == MouseButton::Middle) return down ? mouse_flags::middle_down : mouse_flags::middle_up;
  const bool left = (button == MouseButton::Left) != swapped;
  if (left) return down ? mouse_flags::left_down : mouse_flags::left_up;
  return down ? mouse_flags::right_down : mouse_flags::right_up;
}

}  // namespace

std::optional<std::vector<std::uint16_t>> key_to_virtual_keys(const Key& key,
                                                              const InjectionBackend& backend) {
  if (key.kind != Key::Kind::Char) {
    auto vk = named_virtual_key(key);
    if (!vk) return std::nullopt;
    return std::vector<std::uint16_t>{*vk};
  }
  const char32_t c = key.character;
  if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z'))
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(c)};
  if (c >= U'a' && c <= U'z') return std::vector<std::uint16_t>{static_cast<std::uint16_t>(c - U'a' + U'A')};
  auto units = utf16_units(c);
  if (!units) return std::nullopt;
  // A character beyond 16 bits is asked by its high surrogate.
  const std::int16_t answer = backend.key_scan(units->front());
  const auto vk = static_cast<std::uint16_t>(static_cast<std::uint16_t>(answer) & 0xFF);
  const auto shift_state = static_cast<std::uint16_t>((static_cast<std::uint16_t>(answer) >> 8) & 0xFF);
  if (answer == -1 || vk == 0xFF) return std::nullopt;
  std::vector<std::uint16_t> keys;
  if (shift_state & 2) keys.push_back(vk_ctrl);
  if (shift_state & 4) keys.push_back(vk_alt);
  if (shift_state & 1) keys.push_back(vk_shift);
  keys.push_back(vk);
  return keys;
}

bool is_extended_key(std::uint16_t vk) {
  switch (vk) {
    case 33:
    case 34:
    case 35:
    case 36:  // PageUp, PageDown, End, Home
    case 37:
    case 38:
    case 39:
    case 40:  // the arrows
    case 44:
    case 45:
    case 46:  // PrintScreen, Insert, Delete
    case 91:
    case 163:
    case 165:  // left Win, right Ctrl, right Alt
      return true;
    default:
      return false;
  }
}

std::int32_t absolute_coordinate(std::int32_t pixel, std::int32_t origin, std::int32_t extent) {
  const std::int64_t side = extent < 2 ? 1 : extent;
  const std::int64_t offset = static_cast<std::int64_t>(pixel) - origin;
  // Division truncates toward zero, as the system's own mapping expects.
  return saturate((offset * 131072 + 65536) / (2 * side));
}

std::optional<std::vector<char16_t>> utf16_units(char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
  if (c < 0x10000) return std::vector<char16_t>{static_cast<char16_t>(c)};
  const char32_t v = c - 0x10000;
  return std::vector<char16_t>{static_cast<char16_t>(0xD800 + (v >> 10)),
                               static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

Result<InputPlan> plan_input(const InputAction& action, const InjectionBackend& backend) {
  using K = InputAction::Kind;
  InputPlan plan;
  switch (action.kind) {
    case K::PressKey: {
      auto vks = key_to_virtual_keys(action.key, backend);
      if (!vks) return fail(no_such_key_text);
      for (auto vk : *vks) plan.records.push_back(key_record(vk, false, backend));
      for (auto it = vks->rbegin(); it != vks->rend(); ++it)
        plan.undo.push_back(key_record(*it, true, backend));
      break;
    }
    case K::ReleaseKey: {
      auto vks = key_to_virtual_keys(action.key, backend);
      if (!vks) return fail(no_such_key_text);
      for (auto it = vks->rbegin(); it != vks->rend(); ++it)
        plan.records.push_back(key_record(*it, true, backend));
      break;
    }
    case K::TypeChar: {
      auto units = utf16_units(action.character);
      if (!units) return fail(no_such_key_text);
      for (char16_t u : *units) {
        plan.records.push_back(InputRecord::key(0, u, key_flags::unicode));
        plan.records.push_back(InputRecord::key(0, u, key_flags::unicode | key_flags::key_up));
        plan.undo.push_back(InputRecord::key(0, u, key_flags::unicode | key_flags::key_up));
      }
      break;
    }
    case K::MoveTo: {
      const ScreenRect desk = backend.virtual_desktop();
      plan.records.push_back(
          InputRecord::mouse(absolute_coordinate(action.x, desk.x, desk.width),
                             absolute_coordinate(action.y, desk.y, desk.height), 0,
                             mouse_flags::move | mouse_flags::absolute | mouse_flags::virtual_desk));
      break;
    }
    case K::ButtonDown:
    case K::ButtonUp: {
      const bool down = action.kind == K::ButtonDown;
      plan.records.push_back(
          InputRecord::mouse(0, 0, 0, button_flag(action.button, down, backend.buttons_swapped())));
      break;
    }
    case K::Wheel:
      plan.records.push_back(InputRecord::mouse(
          0, 0, saturate(static_cast<std::int64_t>(action.notches) * 120), mouse_flags::wheel));
      break;
  }
  return plan;
}

Done inject_input(const InputAction& action, InjectionBackend& backend) {
  auto plan = plan_input(action, backend);
  if (!plan) return fail(plan.error());
  // Marked before the send: the hooks may see the input before SendInput
  // returns.
  backend.note_own_input();
  const std::uint32_t taken = backend.send(plan->records);
  if (taken >= plan->records.size()) return done();
  if (taken == 0) {
    backend.withdraw_own_input();
    return fail(input_not_taken_text);
  }
  if (!plan->undo.empty()) {
    // Release what did go down, so no key stays stuck for the person.
    backend.note_own_input();
    if (backend.send(plan->undo) == 0) backend.withdraw_own_input();
  }
  return fail(input_not_taken_text);
}

}  // namespace sorvel
