// Sorvel finds Wine's notepad among the open windows, brings it to the front
// and types into it through the platform, as the hands do.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "system/windows/open_windows.h"
#include "system/windows/windows_platform.h"
#include "unicode.h"
#include "windows/input_window.h"

namespace sorvel {
namespace {

using testing::wait_until;

std::optional<OpenWindow> listed(const Platform& p, const std::string& id) {
  for (const auto& w : p.list_open_windows())
    if (w.id == id) return w;
  return std::nullopt;
}

TEST(NotepadEndToEnd, FindItBringItToTheFrontTypeAndReadBack) {
  PlatformPtr p = make_windows_platform();
  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
  const std::string id = window_id_of(notepad.window());
  auto entry = listed(*p, id);
  ASSERT_TRUE(entry) << "notepad is not among the open windows";
  EXPECT_EQ(entry->app, "notepad");
  EXPECT_FALSE(entry->minimized);

  // Minimized first, so bringing it to the front is real work.
  ASSERT_TRUE(p->window_action(WindowAction::Minimize, id));
  ASSERT_TRUE(wait_until([&] { return IsIconic(notepad.window()) != FALSE; }));
  entry = listed(*p, id);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->minimized);

  ASSERT_TRUE(p->window_action(WindowAction::Show, id));
  ASSERT_TRUE(wait_until([&] {
    auto front = p->front_window();
    return front && front->id == id;
  }));
  const auto front = p->front_window();
  EXPECT_EQ(front->app, "notepad");
  entry = listed(*p, id);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->in_front);
  EXPECT_FALSE(entry->minimized);

  const std::string text = "Sorvel was here: আমি লিখছি 😀";
  for (char32_t c : utf8_to_u32(text)) ASSERT_TRUE(p->send_input(InputAction::type_char(c)));
  EXPECT_TRUE(wait_until([&] { return notepad.text() == text; })) << notepad.text();
}

}  // namespace
}  // namespace sorvel
