#include "system/library_imports.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "text.h"

namespace sorvel {

namespace {

// More descriptors or a longer name than any real image has: a file that
// claims them is not read further.
constexpr std::uint32_t most_imports = 4096;
constexpr std::size_t longest_name = 260;

class ImageFile {
 public:
  explicit ImageFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  explicit operator bool() const { return static_cast<bool>(in_); }

  // Little-endian numbers at a file offset; none past the end.
  std::optional<std::uint32_t> u32(std::uint64_t at) { return number(at, 4); }
  std::optional<std::uint32_t> u16(std::uint64_t at) { return number(at, 2); }

  // A NUL-terminated name at a file offset.
  std::optional<std::string> name(std::uint64_t at) {
    std::string out;
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    for (char c; out.size() < longest_name && in_.get(c);) {
      if (c == '\0') return out;
      out += c;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::uint32_t> number(std::uint64_t at, int bytes) {
    std::array<unsigned char, 4> b{};
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    if (!in_.read(reinterpret_cast<char*>(b.data()), bytes)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[static_cast<std::size_t>(i)];
    return value;
  }

  std::ifstream in_;
};

struct Section {
  std::uint32_t address = 0;  // where it lies in memory, relative to the image
  std::uint32_t file_size = 0;
  std::uint32_t file_offset = 0;
};

// The file offset of an address in the loaded image, when a section's bytes
// in the file hold it.
std::optional<std::uint64_t> file_offset_of(const std::vector<Section>& sections, std::uint32_t address) {
  for (const Section& s : sections) {
    if (address < s.address) continue;
    const std::uint64_t into = address - s.address;
    if (into < s.file_size) return s.file_offset + into;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> imported_libraries(const std::filesystem::path& path) {
  ImageFile file(path);
  if (!file || file.u16(0) != 0x5A4D) return std::nullopt;  // "MZ"
  const std::optional<std::uint32_t> pe = file.u32(0x3C);
  if (!pe || file.u32(*pe) != 0x00004550) return std::nullopt;  // "PE\0\0"
  const std::uint64_t header = *pe + 4ull;
  const std::optional<std::uint32_t> section_count = file.u16(header + 2);
  const std::optional<std::uint32_t> optional_size = file.u16(header + 16);
  if (!section_count || !optional_size) return std::nullopt;
  const std::uint64_t optional_header = header + 20;
  const std::optional<std::uint32_t> magic = file.u16(optional_header);
  // The data directories follow the fields whose width differs between the
  // 32-bit and the 64-bit form.
  std::uint64_t directories_at = 0;
  if (magic == 0x10B) {
    directories_at = 96;
  } else if (magic == 0x20B) {
    directories_at = 112;
  } else {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> directory_count = file.u32(optional_header + directories_at - 4);
  if (!directory_count) return std::nullopt;
  std::vector<std::string> names;
  // No import directory: an image that loads nothing.
  if (*directory_count < 2 || directories_at + 16 > *optional_size) return names;
  const std::optional<std::uint32_t> imports = file.u32(optional_header + directories_at + 8);
  if (!imports) return std::nullopt;
  if (*imports == 0) return names;

  std::vector<Section> sections;
  const std::uint64_t table = optional_header + *optional_size;
  for (std::uint32_t i = 0; i < *section_count; ++i) {
    const std::uint64_t at = table + 40ull * i;
    const auto address = file.u32(at + 12), file_size = file.u32(at + 16), file_offset = file.u32(at + 20);
    if (!address || !file_size || !file_offset) return std::nullopt;
    sections.push_back({*address, *file_size, *file_offset});
  }
  const std::optional<std::uint64_t> first = file_offset_of(sections, *imports);
  if (!first) return std::nullopt;
  for (std::uint32_t i = 0; i < most_imports; ++i) {
    const std::uint64_t descriptor = *first + 20ull * i;
    const auto lookup = file.u32(descriptor), name_at = file.u32(descriptor + 12),
               thunks = file.u32(descriptor + 16);
    if (!lookup || !name_at || !thunks) return std::nullopt;
    if (*lookup == 0 && *name_at == 0 && *thunks == 0) return names;
    const std::optional<std::uint64_t> offset = file_offset_of(sections, *name_at);
    if (!offset) return std::nullopt;
    std::optional<std::string> name = file.name(*offset);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return std::nullopt;
}

bool is_visual_cpp_runtime(std::string_view library) {
  const std::string name = to_lower_ascii(library);
  if (!name.ends_with(".dll")) return false;
  // The versioned names only: msvcrt.dll belongs to Windows itself.
  for (std::string_view family : {"vcruntime1", "msvcp1", "msvcr1", "concrt1", "vccorlib1"}) {
    if (name.starts_with(family)) return true;
  }
  return false;
}

}  // namespace sorvel
