// Platform send_input: Sorvel's own keyboard and mouse input, every record
// marked so the hooks know it for Sorvel's.
#include "system/windows/input.h"

#include <windows.h>

#include "system/input.h"
#include "system/windows/dpi.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

static_assert(key_flags::extended == KEYEVENTF_EXTENDEDKEY && key_flags::key_up == KEYEVENTF_KEYUP &&
              key_flags::unicode == KEYEVENTF_UNICODE);
static_assert(mouse_flags::move == MOUSEEVENTF_MOVE && mouse_flags::left_down == MOUSEEVENTF_LEFTDOWN &&
              mouse_flags::left_up == MOUSEEVENTF_LEFTUP &&
              mouse_flags::right_down == MOUSEEVENTF_RIGHTDOWN &&
              mouse_flags::right_up == MOUSEEVENTF_RIGHTUP &&
              mouse_flags::middle_down == MOUSEEVENTF_MIDDLEDOWN &&
              mouse_flags::middle_up == MOUSEEVENTF_MIDDLEUP && mouse_flags::wheel == MOUSEEVENTF_WHEEL &&
              mouse_flags::virtual_desk == MOUSEEVENTF_VIRTUALDESK &&
              mouse_flags::absolute == MOUSEEVENTF_ABSOLUTE);

namespace {

class WindowsInjection final : public InjectionBackend {
 public:
  ScreenRect virtual_desktop() const override {
    return ScreenRect{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
  bool buttons_swapped() const override { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }
  std::uint16_t scan_code(std::uint16_t vk) const override {
    return static_cast<std::uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  }
  std::int16_t key_scan(char16_t unit) const override { return VkKeyScanW(static_cast<wchar_t>(unit)); }
  void note_own_input() override { ticket_ = sorvel::note_own_input(); }
  void withdraw_own_input() override { sorvel::withdraw_own_input(ticket_); }
  std::uint32_t send(std::span<const InputRecord> records) override {
    std::vector<INPUT> inputs(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const InputRecord& r = records[i];
      INPUT& in = inputs[i];
      if (r.type == InputRecord::Type::Keyboard) {
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = r.virtual_key;
        in.ki.wScan = r.scan;
        in.ki.dwFlags = r.flags;
        in.ki.time = 0;
        in.ki.dwExtraInfo = own_input_marker;
      } else {
        in.type = INPUT_MOUSE;
        in.mi.dx = r.x;
        in.mi.dy = r.y;
        in.mi.mouseData = static_cast<DWORD>(r.wheel);
        in.mi.dwFlags = r.flags;
        in.mi.time = 0;
        in.mi.dwExtraInfo = own_input_marker;
      }
    }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

 private:
  OwnInputMark::Ticket ticket_;
};

}  // namespace

std::optional<std::vector<std::uint16_t>> key_to_virtual_keys(const Key& key) {
  return key_to_virtual_keys(key, WindowsInjection{});
}

Done WindowsPlatform::send_input(const InputAction& action) const {
  use_physical_pixels();
  WindowsInjection backend;
  return inject_input(action, backend);
}

}  // namespace sorvel
