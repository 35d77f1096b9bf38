#pragma once
// Sorvel's face: a cloud-shaped body, a white face plate with two side pods,
// and two eyes whose shape tells the mood. Body and plate are computed pixel
// by pixel once per size and tint and kept per thread; a draw places them
// and adds the eyes.
#include <cstdint>
#include <memory>
#include <string_view>

#include "system/canvas.h"

namespace sorvel {

enum class Mood : std::uint8_t {
  Idle = 0,
  Listening = 1,
  Editing = 2,
  Thinking = 3,
  Working = 4,
  Asking = 5,
  Paused = 6,
  Error = 7,
  Done = 8,
  Stopped = 9,
};
inline constexpr int mood_count = 10;

// The lower-case name by which the page and the face pictures name a mood.
std::string_view mood_name(Mood mood);

enum class BodyTint : std::uint8_t { Blue = 0, Amber = 1, Red = 2, Green = 3, Grey = 4 };
BodyTint tint_of(Mood mood);

struct FaceMotion {
  std::int8_t eye_x = 0;
  std::int8_t eye_y = 0;
  std::int16_t lift = 0;
  std::uint16_t turn = 0;
  std::int16_t entrance = 0;
  std::int8_t sway = 0;
  std::uint8_t blink = 0;
  bool operator==(const FaceMotion&) const = default;
};

struct CharacterArt {
  Canvas body;
  Canvas plate;
};

// Side of the art pictures for a design square of `size` pixels; 0 for a
// negative or NaN size.
std::uint32_t art_side(float size);

// The two art pictures, computed afresh (no cache).
Canvas render_body_art(float size, BodyTint tint);
Canvas render_plate_art(float size);

void draw_character(Canvas& canvas, float centre_x, float centre_y, float size, Mood mood,
                    const FaceMotion& motion, float unit);

// How many art pictures this thread has computed, and its cache's sizes in
// order (oldest first): what the cache's behaviour can be seen by.
std::uint64_t art_renders_on_this_thread();
std::size_t art_cache_entries_on_this_thread();

}  // namespace sorvel
