#include "app_run/face_place.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_platform.h"

namespace sorvel {
namespace {

using testing::FakePlatform;

TEST(ParsePlace, TwoSigned32BitNumbers) {
  using P = std::optional<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    std::string text;
    P want;
  } cases[] = {
      {"100 200", P{{100, 200}}},
      {"  -5\t+7 \n", P{{-5, 7}}},
      {"2147483647 -2147483648", P{{2147483647, -2147483648}}},
      {"2147483648 0", std::nullopt},
      {"100", std::nullopt},
      {"100 200 300", std::nullopt},
      {"ten twenty", std::nullopt},
      {"+ 5", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5 1", std::nullopt},
      {"5x 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_place(c.text), c.want) << c.text;
}

TEST(RoundToI32, HalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_to_i32(2.5), 3);
  EXPECT_EQ(round_to_i32(-2.5), -3);
  EXPECT_EQ(round_to_i32(1e12), 2147483647);
  EXPECT_EQ(round_to_i32(-1e12), -2147483648);
  EXPECT_EQ(round_to_i32(std::nan("")), 0);
}

class FacePlaceTest : public ::testing::Test {
 protected:
  FakePlatform platform;
  // The default corner of a 1920 x 1080 monitor at 96 DPI.
  static constexpr std::int32_t corner_x = 1920 - 210;
  static constexpr std::int32_t corner_y = 1080 - 260;
};

TEST_F(FacePlaceTest, StoredPlaceOnAMonitorIsUsed) {
  FacePlace p = face_start_place(platform, "100 200");
  EXPECT_EQ(p, (FacePlace{100, 200, ScreenRect{0, 0, 1920, 1080}, 1.0f}));
}

TEST_F(FacePlaceTest, UnusablePlacesGiveTheDefaultCorner) {
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>{}, std::optional<std::string>{"100"},
        std::optional<std::string>{"left top"}, std::optional<std::string>{"1870 100"},
        std::optional<std::string>{"-61 100"}, std::optional<std::string>{"2147483647 2147483647"}}) {
    FacePlace p = face_start_place(platform, stored);
    EXPECT_EQ(p.x, corner_x) << stored.value_or("<unset>");
    EXPECT_EQ(p.y, corner_y) << stored.value_or("<unset>");
  }
}

TEST_F(FacePlaceTest, APlaceAtTheEdgeIsPulledInsideTheWorkArea) {
  // (1850 + 60) is still on the monitor, but the 124 x 150 face would not be.
  FacePlace p = face_start_place(platform, "1850 1000");
  EXPECT_EQ(p.x, 1920 - 124);
  EXPECT_EQ(p.y, 1080 - 150);
  p = face_start_place(platform, "-50 -50");
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST_F(FacePlaceTest, TheFacesMonitorGivesScaleAndWorkArea) {
  platform.monitor_list = std::vector<MonitorInfo>{
      MonitorInfo{"A", ScreenRect{0, 0, 1920, 1080}, 96},
      MonitorInfo{"B", ScreenRect{1920, 0, 2560, 1440}, 144},
  };
  FacePlace p = face_start_place(platform, "2000 100");
  EXPECT_EQ(p.work, (ScreenRect{1920, 0, 2560, 1440}));
  EXPECT_FLOAT_EQ(p.scale, 1.5f);
  EXPECT_EQ(p.x, 2000);
  // Without a stored place the face starts on the monitor at the origin.
  p = face_start_place(platform, std::nullopt);
  EXPECT_EQ(p.x, corner_x);
}

TEST_F(FacePlaceTest, WithoutMonitorsTheDefaultWorkAreaIsUsed) {
  platform.monitor_list = fail("Windows shows no screen.");
  FacePlace p = face_start_place(platform, "100 200");
  EXPECT_EQ(p, (FacePlace{1280 - 210, 720 - 260, ScreenRect{0, 0, 1280, 720}, 1.0f}));
}

}  // namespace
}  // namespace sorvel
