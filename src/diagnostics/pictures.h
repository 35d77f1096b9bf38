#pragma once
// `pictures <folder>`: the sample states of the face and bar in light and
// dark, the answer samples and the face in each mood, drawn by the same
// renderer as the live bar and written as PNG files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "character/art.h"
#include "console.h"
#include "result.h"
#include "system/canvas.h"
#include "ui/layout.h"

namespace sorvel {

class TextSystem;

// A caption pill of a sample: its top left on the picture (the pill itself,
// not its shadow margin) and its width.
struct SampleCaption {
  std::string text;
  bool question = false;
  std::uint8_t countdown = 0;
  std::int32_t x = 0, y = 0, width = 0;
};

// What a sample state shows; the demo draws the same states.
struct SampleState {
  Mood mood = Mood::Idle;
  std::optional<BarPart> bar;
  std::optional<OrbPart> orb;
  std::optional<SampleCaption> caption;
};

inline constexpr std::string_view sample_typed_text =
    "Write \u09AC\u09BE\u0982\u09B2\u09BE and \U0001F600 in Notepad";

// Sample `kind` (0 to 9, one per mood) at `t` into its animation, for a face
// whose top left is at (face_x, face_y); a caption pill is measured with `ts`
// (as it is drawn) and placed within `area`.
SampleState draw_sample_state(unsigned kind, std::int32_t face_x, std::int32_t face_y, float scale,
                              Duration t, TextSystem* ts, const ScreenRect& area);

// A question pill's width as placement gives it.
std::int32_t question_pill_width(TextSystem* ts, std::string_view text, float scale);

// The face in its resting look, 600 × 600.
std::optional<Canvas> draw_face_picture(Mood mood);

// Lays the sample's caption pill onto the picture; false when the pill
// could not be drawn.
bool draw_caption_sample(Canvas& target, TextSystem* ts, const SampleCaption& caption);

// The 1100 × 860 sheet of answer samples.
std::optional<Canvas> draw_answer_pictures(TextSystem* ts);

// The 1410 × 3450 sheet of the ten sample states, light left, dark right.
std::optional<Canvas> draw_states_sheet(TextSystem* ts);

inline constexpr std::string_view pictures_failure = "I could not write the pictures.";
inline std::unexpected<std::string> pictures_write_error() {
  return fail(std::string(pictures_failure));
}

// Encodes a canvas as a PNG file's bytes.
using PngEncoder = std::function<Result<std::string>(const Canvas&)>;

// Writes the picture as `name` in the folder and prints its "Wrote" line; a
// picture with nothing drawn on it fails as a missing one does.
Done write_picture(std::string_view folder, std::string_view name, const std::optional<Canvas>& picture,
                   const PngEncoder& encode, Console& console);

Done pictures_command(std::string_view folder, TextSystem* ts, const PngEncoder& encode, Console& console);

}  // namespace sorvel
