// The window page's pictures from the real screen and the real PNG writer.
#include <gtest/gtest.h>

#include "system/windows/windows_platform.h"
#include "window/pictures.h"
#include "windows/input_window.h"

namespace sorvel {
namespace {

TEST(PagePicturesOnWindows, TheScreenIsAJpegOfAtMost960AndTheFaceA240Png) {
  // An empty virtual desktop is all black, which a capture takes for a
  // locked screen: a window of ours gives it something to show.
  testing::InputWindow window;
  ASSERT_TRUE(window.bring_to_front());
  auto platform = make_windows_platform();
  const PageReply screen = screen_picture_reply(*platform);
  ASSERT_EQ(screen.status, 200) << screen.body;
  const std::size_t sof = screen.body.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(screen.body.at(sof + i)); };
  EXPECT_EQ(byte(7) * 256 + byte(8), 960);
  EXPECT_EQ(byte(5) * 256 + byte(6), 600);

  const PageReply face = character_picture_reply("idle");
  ASSERT_EQ(face.status, 200) << face.body;
  EXPECT_EQ(face.content_type, std::string_view("image/png"));
  ASSERT_GE(face.body.size(), 26u);
  EXPECT_EQ(face.body.substr(16, 8), std::string("\0\0\0\xf0\0\0\0\xf0", 8));
  EXPECT_EQ(face.body[24], 8);  // bits per channel
  EXPECT_EQ(face.body[25], 6);  // RGBA
}

}  // namespace
}  // namespace sorvel
