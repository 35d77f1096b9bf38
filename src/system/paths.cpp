#include <system_error>

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A path may hold what is not valid Unicode (an unpaired surrogate on
// Windows, any bytes elsewhere); that part reads as U+FFFD, so the text can
// always be written out and no conversion throws.
std::string path_to_utf8(const std::filesystem::path& path) {
  const auto& native = path.native();
#ifdef _WIN32
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  if (is_valid_utf8(native)) return native;
  std::string out;
  for_each_code_point(native, [&](char32_t c) { append_utf8(out, c); });
  return out;
#endif
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(size),
                   static_cast<std::int64_t>(written.time_since_epoch().count())};
}

}  // namespace sorvel
