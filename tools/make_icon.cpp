// Paints the program's icon, src/sorvel.ico, from the character's art: the
// idle face at each size Windows asks for, as 32-bit pictures with straight
// alpha. Direct2D paints it, so it runs in the Windows build:
//   scripts/wine-run build/windows/make_icon.exe <file.ico>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "character/art.h"
#include "system/canvas.h"

namespace {

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One icon picture: a bitmap header of twice the height (colour and mask),
// the colour rows bottom up in blue, green, red, alpha, then an empty mask.
std::string icon_picture(const sorvel::Canvas& c) {
  std::string out;
  const std::uint32_t mask_row = ((c.width + 31) / 32) * 4;
  put32(out, 40);
  put32(out, c.width);
  put32(out, c.height * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, c.width * c.height * 4 + mask_row * c.height);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (std::uint32_t y = c.height; y-- > 0;) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const std::uint8_t* p = c.at(x, y);
      const std::uint8_t a = p[3];
      const auto straight = [a](std::uint8_t v) {
        return static_cast<char>(a == 0 ? 0 : (v * 255 + a / 2) / a);
      };
      out.push_back(straight(p[2]));
      out.push_back(straight(p[1]));
      out.push_back(straight(p[0]));
      out.push_back(static_cast<char>(a));
    }
  }
  out.append(std::size_t{mask_row} * c.height, '\0');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_icon <file.ico>\n");
    return 2;
  }
  const std::vector<std::uint32_t> sides = {16, 20, 24, 32, 40, 48, 64, 128};
  std::vector<std::string> pictures;
  for (std::uint32_t side : sides) {
    std::optional<sorvel::Canvas> c = sorvel::make_canvas(side, side);
    if (!c) return 1;
    // The face's own window is 124 x 120 with the character 108 across at
    // (62, 58); the icon keeps those proportions on a square.
    const float s = side / 124.0f;
    sorvel::draw_character(*c, 62 * s, 64 * s, 108 * s, sorvel::Mood::Idle, sorvel::FaceMotion{}, s);
    pictures.push_back(icon_picture(*c));
  }
  std::string file;
  put16(file, 0);
  put16(file, 1);
  put16(file, static_cast<std::uint16_t>(sides.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    file.push_back(static_cast<char>(sides[i] >= 256 ? 0 : sides[i]));
    file.push_back(static_cast<char>(sides[i] >= 256 ? 0 : sides[i]));
    file.push_back(0);
    file.push_back(0);
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(pictures[i].size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(pictures[i].size());
  }
  for (const std::string& p : pictures) file += p;
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "Cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written ? 0 : 1;
}
