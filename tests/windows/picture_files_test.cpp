// The system's picture decoders and PNG writer, and the picture actions
// through them on real files.
#include <gtest/gtest.h>

#include <atomic>

#include "instant/actions.h"
#include "instant/actions_pictures.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "system/images.h"
#include "system/windows/windows_file_shell.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Picture two_colours(bool alpha) {
  Picture p{8, 6, alpha, {}};
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const bool left = x < 4;
      p.rgba.insert(p.rgba.end(), {std::uint8_t(left ? 250 : 10), 20, std::uint8_t(left ? 30 : 240),
                                   std::uint8_t(alpha && !left ? 128 : 255)});
    }
  return p;
}

// A 2 × 1 BMP, 24 bits, bottom-up: red then blue.
std::string small_bmp() {
  std::string b = "BM";
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
  };
  u32(14 + 40 + 8), u32(0), u32(14 + 40);
  u32(40), u32(2), u32(1), u16(1), u16(24), u32(0), u32(8), u32(2835), u32(2835), u32(0), u32(0);
  b += std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
  return b;
}

// A 1 × 1 GIF with a two-colour table, its one pixel green.
std::string small_gif() {
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\xFF\x00\xFF\xFF\xFF"
      "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
      35);
}

TEST(PictureFiles, DecodesOurJpegAndPngAndTheSystemsBmpAndGif) {
  Result<std::vector<std::uint8_t>> jpeg = encode_picture_jpeg(two_colours(false), 92);
  ASSERT_TRUE(jpeg);
  Result<Picture> from_jpeg = decode_picture(*jpeg);
  ASSERT_TRUE(from_jpeg) << from_jpeg.error();
  EXPECT_EQ(from_jpeg->width, 8u);
  EXPECT_EQ(from_jpeg->height, 6u);
  // Colour is kept at half resolution, so red bleeds a little from the sharp
  // edge between the halves even at its far side.
  EXPECT_NEAR(from_jpeg->rgba[0], 250, 32);
  EXPECT_FALSE(from_jpeg->has_alpha);

  for (bool alpha : {false, true}) {
    Result<std::string> png = encode_picture_png(two_colours(alpha));
    ASSERT_TRUE(png) << png.error();
    // The colour type byte of the header: 2 for RGB, 6 with alpha.
    EXPECT_EQ(static_cast<int>((*png)[25]), alpha ? 6 : 2);
    Result<Picture> back = decode_picture(bytes_of(*png));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->has_alpha, alpha);
    EXPECT_EQ(back->rgba, two_colours(alpha).rgba);
  }

  Result<Picture> bmp = decode_picture(bytes_of(small_bmp()));
  ASSERT_TRUE(bmp) << bmp.error();
  EXPECT_EQ(bmp->width, 2u);
  EXPECT_EQ((std::vector<std::uint8_t>(bmp->rgba.begin(), bmp->rgba.begin() + 8)),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

  Result<Picture> gif = decode_picture(bytes_of(small_gif()));
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->width, 1u);
  EXPECT_EQ(gif->rgba[1], 255);

  Result<Picture> junk = decode_picture(bytes_of(std::string("not a picture at all")));
  ASSERT_FALSE(junk);
  EXPECT_FALSE(junk.error().empty());
}

TEST(PictureFiles, ConvertAndPdfThroughTheSystemCodecs) {
  TempFolder temp;
  const fs::path bmp = temp.path() / L"p.bmp";
  ASSERT_TRUE(write_file_flushed(bmp, small_bmp()));
  auto shell = make_windows_file_shell();
  std::atomic<bool> stop{false};
  FileOpResult converted = run_file_op(
      FileOp{file_op::ConvertPictures{{{bmp, temp.path() / L"p.png"}, {bmp, temp.path() / L"p.jpg"}}}},
      *shell, stop);
  ASSERT_TRUE(converted.result) << converted.result.error();
  auto png = read_whole_file(temp.path() / L"p.png");
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->starts_with("\x89PNG"));
  FileOpResult pdf = run_file_op(
      FileOp{file_op::PicturesToPdf{{bmp, temp.path() / L"p.jpg"}, temp.path() / L"p.pdf"}}, *shell, stop);
  ASSERT_TRUE(pdf.result) << pdf.result.error();
  auto bytes = read_whole_file(temp.path() / L"p.pdf");
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("/Count 2"), std::string::npos);
  EXPECT_NE(bytes->find("/MediaBox [0 0 0.96 0.48]"), std::string::npos);
}

}  // namespace
}  // namespace sorvel
