#include "brain/creative_apps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

TEST(IsCreativeApp, ProgramsGimpAndWebAppTabs) {
  struct Case {
    std::string program, title;
    bool creative;
  };
  const std::vector<Case> cases = {
      {"Photoshop", "", true},
      {"mspaint", "Untitled - Paint", true},
      {"Adobe Premiere Pro", "", true},
      {"gimp", "", true},
      {"gimp-2.10", "", true},
      {"gim", "", false},
      {"chrome", "Untitled - Figma", true},
      {"chrome", "Poster \u2013 Canva  ", true},
      {"msedge", "Photopea - PHOTOPEA", true},
      {"chrome", "Figma pricing - Google", false},
      {"chrome", "Untitled -Figma", false},
      {"notepad", "figma.txt - Notepad", false},
      {"figma.exe", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_creative_app(c.program, c.title), c.creative) << c.program << " / " << c.title;
}

}  // namespace
}  // namespace sorvel
