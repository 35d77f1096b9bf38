#pragma once
// Sorvel's face and bar windows as a test finds them on the desktop, and a
// click of the person's mouse (xdotool) on them.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/running_sorvel.h"
#include "windows/input_window.h"

namespace sorvel::testing {

// The top-level windows of one process, shown or not.
inline std::vector<HWND> windows_of(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == s->process) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The shown windows of the class "Sorvel" of one process, with their places.
inline std::vector<RECT> shown_face_windows(DWORD process) {
  std::vector<RECT> found;
  for (HWND w : windows_of(process)) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    RECT r{};
    if (IsWindowVisible(w) && std::wstring(name) == L"Sorvel" && GetWindowRect(w, &r)) found.push_back(r);
  }
  return found;
}

inline std::optional<RECT> window_of_size(DWORD process, int width, int height) {
  for (const RECT& r : shown_face_windows(process))
    if (r.right - r.left == width && (height < 0 || r.bottom - r.top == height)) return r;
  return std::nullopt;
}

// The bar with the question of a running copy: of its windows 44 high (at
// 100 %), the one wider than the bar of words and not the text box.
inline std::optional<RECT> question_bar(DWORD process) {
  for (const RECT& r : shown_face_windows(process)) {
    const LONG width = r.right - r.left;
    if (r.bottom - r.top == 44 && width > 254 && width != 370) return r;
  }
  return std::nullopt;
}

// Where the question bar's Confirm is: 46 pixels from the bar's right edge,
// 92 wide, 6 below its top and 32 high.
inline POINT confirm_on_bar(const RECT& bar) {
  return POINT{bar.right - 92, bar.top + 22};
}

inline bool move_and_click(int x, int y) {
  return run_xdotool(L"mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y)) && (Sleep(300), true) &&
         run_xdotool(L"click 1");
}

// The face of a copy that has just started: 124 by 120, shown within 30 s.
inline std::optional<RECT> wait_for_face(DWORD process) {
  std::optional<RECT> face;
  wait_until([&] { return (face = window_of_size(process, 124, 120)).has_value(); },
             std::chrono::seconds(30));
  return face;
}

// A click on the face opens the bar's text box: a bar 370 wide.
inline bool open_text_box(DWORD process, const RECT& face) {
  return move_and_click(face.left + 62, face.top + 58) &&
         wait_until([&] { return window_of_size(process, 370, -1).has_value(); }, std::chrono::seconds(20));
}

// The face of a `try voice` copy just started, once a click on it has opened
// the bar's text box; none, with the test failed, when either never came.
inline std::optional<RECT> open_try_voice_text_box(const RunningSorvel& run) {
  if (!run.started()) {
    ADD_FAILURE() << "sorvel.exe did not start";
    return std::nullopt;
  }
  const std::optional<RECT> face = wait_for_face(run.process_id());
  if (!face) {
    ADD_FAILURE() << "no face came: " << run.err();
    return std::nullopt;
  }
  if (!open_text_box(run.process_id(), *face)) {
    ADD_FAILURE() << "a click on the face opened no text box: " << run.err();
    return std::nullopt;
  }
  return face;
}

}  // namespace sorvel::testing
