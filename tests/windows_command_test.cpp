#include "windows_command.h"

#include <gtest/gtest.h>

#include "support/captured_console.h"
#include "support/fake_platform.h"

namespace sorvel {
namespace {

using testing::CapturedConsole;

TEST(WindowsCommand, OneLineAWindowWithItsStateAppAndTitle) {
  testing::FakePlatform fake;
  fake.open_windows = {
      {"1", "Untitled - Notepad", "notepad", false, true},
      {"2", "Inbox", "thunderbird", true, false},
      {"3", "Report.docx", "winword", false, false},
      {"4", "Long {app}", "averyveryverylongappnames", false, false},
      // A window both in front and minimized cannot happen; in front wins.
      {"5", "", "", true, true},
  };
  CapturedConsole console;
  ASSERT_TRUE(windows_command(fake, console));
  EXPECT_EQ(console.out_text,
            "in front   notepad              Untitled - Notepad\n"
            "minimized  thunderbird          Inbox\n"
            "           winword              Report.docx\n"
            "           averyveryverylongappnames Long {app}\n"
            "in front                        \n");
  EXPECT_EQ(console.err_text, "");
}

TEST(WindowsCommand, NoWindowsPrintNothing) {
  testing::FakePlatform fake;
  CapturedConsole console;
  EXPECT_TRUE(windows_command(fake, console));
  EXPECT_EQ(console.out_text, "");
}

}  // namespace
}  // namespace sorvel
