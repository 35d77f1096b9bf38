// `sorvel pictures` as a person runs it: the twelve files, their sizes and a
// few pixels the drawing fixes.
#include <gtest/gtest.h>

#include <fstream>

#include "system/files.h"
#include "windows/png_reader.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

ProgramRun run_pictures(const std::filesystem::path& folder) {
  return testing::run_program(testing::beside_this_program(L"sorvel.exe"),
                              L"pictures \"" + folder.wstring() + L"\"", {});
}

TEST(Pictures, WritesTheTwelvePicturesIntoANewFolder) {
  TempFolder temp;
  const auto folder = temp.path() / L"a" / L"b";
  const ProgramRun r = run_pictures(folder);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  const char* names[] = {"sorvel-states.png",    "sorvel-answer.png",  "sorvel-idle.png",
                         "sorvel-listening.png", "sorvel-editing.png", "sorvel-thinking.png",
                         "sorvel-working.png",   "sorvel-asking.png",  "sorvel-paused.png",
                         "sorvel-error.png",     "sorvel-done.png",    "sorvel-stopped.png"};
  std::string expected;
  for (const char* n : names) expected += "Wrote " + path_to_utf8(folder / path_from_utf8(n)) + "\n";
  EXPECT_EQ(r.out, expected);

  auto states = testing::read_png(folder / L"sorvel-states.png");
  ASSERT_TRUE(states);
  EXPECT_EQ(states->width, 1410u);
  EXPECT_EQ(states->height, 3450u);
  EXPECT_EQ(states->at(2, 2), 0xFFFAFAFAu);
  EXPECT_EQ(states->at(707, 2), 0xFF0E0F12u);
  EXPECT_EQ(states->at(1407, 3447), 0xFF0E0F12u);
  auto answer = testing::read_png(folder / L"sorvel-answer.png");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->width, 1100u);
  EXPECT_EQ(answer->height, 860u);

  auto idle = testing::read_png(folder / L"sorvel-idle.png");
  auto error = testing::read_png(folder / L"sorvel-error.png");
  ASSERT_TRUE(idle && error);
  EXPECT_EQ(idle->width, 600u);
  EXPECT_EQ(idle->at(276, 305), 0xFF101A28u);  // inside the left eye
  EXPECT_NE(error->at(276, 305), 0xFF101A28u);
  // Transparent outside the character.
  EXPECT_EQ(idle->at(2, 2), 0u);
  EXPECT_EQ(idle->at(597, 597) >> 24, 0u);
}

TEST(Pictures, AFolderThatNamesAFileWritesNothing) {
  TempFolder temp;
  const auto file = temp.path() / L"taken";
  std::ofstream(file) << "x";
  const ProgramRun r = run_pictures(file);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "I could not write the pictures.\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace
}  // namespace sorvel
