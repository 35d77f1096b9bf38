#include "system/canvas.h"
#include "system/fonts.h"
#include "system/images.h"

namespace sorvel {

// The host build is for tests only: they put their own rasteriser and font
// stack in place, so the system offers none, nor a PNG encoder.
std::unique_ptr<Rasteriser> make_system_rasteriser() {
  return nullptr;
}
std::unique_ptr<FontStack> make_system_font_stack() {
  return nullptr;
}
Result<std::string> encode_png(const Canvas&) {
  return fail("I could not write the picture.");
}
Result<Picture> decode_picture(std::span<const std::uint8_t>) {
  return fail("no picture decoder on this system");
}
Result<std::string> encode_picture_png(const Picture&) {
  return fail("no picture encoder on this system");
}

}  // namespace sorvel
