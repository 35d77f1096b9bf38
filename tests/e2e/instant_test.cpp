// Instant requests answered by `sorvel do` without a brain: the open apps,
// asked in English and in Bengali.
#include <gtest/gtest.h>

#include "system/files.h"
#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

class InstantRequests : public ::testing::Test {
 protected:
  ProgramRun run(const std::wstring& request) {
    return testing::run_sorvel_do(request, roaming.path(), local.path());
  }

  TempFolder roaming{"instant-roaming"}, local{"instant-local"};
};

TEST_F(InstantRequests, WhatIsOpenWithNothingOpen) {
  const ProgramRun english = run(L"what is open");
  ASSERT_TRUE(english.started);
  EXPECT_EQ(english.exit_code, 0u) << english.err;
  EXPECT_EQ(english.out, "You: what is open\nSorvel: Nothing is open.\n");
  const ProgramRun bengali = run(to_wide("কী খোলা আছে"));
  EXPECT_EQ(bengali.out, "You: কী খোলা আছে\nSorvel: কিছুই খোলা নেই।\n");
}

TEST_F(InstantRequests, WhatIsOpenWithNotepadOpen) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr) << "notepad did not start";
  const ProgramRun english = run(L"what's open");
  EXPECT_EQ(english.exit_code, 0u) << english.err;
  EXPECT_EQ(english.out, "You: what's open\nSorvel: You have Notepad open.\n");
  const ProgramRun bengali = run(to_wide("কী খোলা আছে"));
  EXPECT_EQ(bengali.out, "You: কী খোলা আছে\nSorvel: Notepad খোলা আছে।\n");
}

}  // namespace
}  // namespace sorvel
