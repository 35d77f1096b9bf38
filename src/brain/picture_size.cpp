#include "brain/picture_size.h"

#include <charconv>
#include <string>

#include "settings.h"
#include "unicode.h"

namespace sorvel {

namespace {

std::uint32_t side_setting(const Platform& platform, const std::string& key) {
  const std::optional<std::string> value = read_setting(platform, key);
  if (!value) return default_picture_side;
  std::string_view text = trim(*value);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t side = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign, no space and no exponent, so "1e3", "-5" and
  // "+ 5" are all left over or refused here.
  auto [rest, ec] = std::from_chars(text.data(), end, side);
  if (text.empty() || ec != std::errc() || rest != end) return default_picture_side;
  if (side < smallest_picture_side || side > largest_picture_side) return default_picture_side;
  return side;
}

}  // namespace

std::uint32_t picture_size_for_brain(const Platform& platform, const BrainChoice& brain) {
  switch (brain.kind) {
    case BrainChoice::Kind::ClaudeCode:
      return 1568;
    case BrainChoice::Kind::Claude:
      return side_setting(platform, "picture_claude");
    case BrainChoice::Kind::Local:
      return side_setting(platform, "picture_local");
    case BrainChoice::Kind::Codex:
    case BrainChoice::Kind::GeminiLive:
      break;
  }
  return default_picture_side;
}

}  // namespace sorvel
