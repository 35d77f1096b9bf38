// The import table of Windows images, read from files laid out by hand: the
// names in order, and every way a file can fail to be such an image.
#include "system/library_imports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

void put_number(std::string& image, std::size_t at, std::uint32_t value, int bytes) {
  if (image.size() < at + bytes) image.resize(at + bytes, '\0');
  for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A minimal image: headers, one section at address 0x1000 stored at file
// offset 0x200, the import descriptors at its start and the names after them.
struct ImageLayout {
  bool wide = true;  // the 64-bit form
  std::vector<std::string> imports{"KERNEL32.dll", "VCRUNTIME140.dll"};
  std::uint32_t directories = 16;
  bool import_directory = true;
  std::uint32_t name_shift = 0;  // moves every name address by this much
};

std::string image_of(const ImageLayout& layout) {
  std::string image(0x400, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put_number(image, 0x3C, 0x40, 4);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  const std::size_t coff = 0x44;
  put_number(image, coff, layout.wide ? 0x8664 : 0x14C, 2);
  put_number(image, coff + 2, 1, 2);
  const std::uint32_t directories_at = layout.wide ? 112 : 96;
  const std::uint32_t optional_size = directories_at + 8 * layout.directories;
  put_number(image, coff + 16, optional_size, 2);
  const std::size_t optional = coff + 20;
  put_number(image, optional, layout.wide ? 0x20B : 0x10B, 2);
  put_number(image, optional + directories_at - 4, layout.directories, 4);
  if (layout.import_directory && layout.directories >= 2)
    put_number(image, optional + directories_at + 8, 0x1000, 4);
  const std::size_t section = optional + optional_size;
  put_number(image, section + 8, 0x200, 4);
  put_number(image, section + 12, 0x1000, 4);
  put_number(image, section + 16, 0x200, 4);
  put_number(image, section + 20, 0x200, 4);
  std::uint32_t name_at = 0x1100;
  for (std::size_t i = 0; i < layout.imports.size(); ++i) {
    const std::size_t descriptor = 0x200 + 20 * i;
    put_number(image, descriptor, 0x1180, 4);
    put_number(image, descriptor + 12, name_at + layout.name_shift, 4);
    put_number(image, descriptor + 16, 0x1190, 4);
    image.replace(0x200 + (name_at - 0x1000), layout.imports[i].size() + 1, layout.imports[i] + '\0');
    name_at += static_cast<std::uint32_t>(layout.imports[i].size()) + 1;
  }
  return image;
}

TEST(ImportedLibraries, NamesInTheirOrderOrNone) {
  using Names = std::optional<std::vector<std::string>>;
  const Names two = std::vector<std::string>{"KERNEL32.dll", "VCRUNTIME140.dll"};
  const std::string whole = image_of({});
  const struct {
    const char* what;
    std::string bytes;
    Names names;
  } cases[] = {
      {"64-bit", whole, two},
      {"32-bit", image_of({.wide = false, .imports = {"MSVCP140.dll"}}),
       std::vector<std::string>{"MSVCP140.dll"}},
      {"nothing imported", image_of({.imports = {}}), std::vector<std::string>{}},
      {"no import directory", image_of({.import_directory = false}), std::vector<std::string>{}},
      {"too few directories", image_of({.directories = 1}), std::vector<std::string>{}},
      {"cut in the names", whole.substr(0, 0x305), std::nullopt},
      {"cut in the descriptors", whole.substr(0, 0x210), std::nullopt},
      {"a name outside every section", image_of({.name_shift = 0x10000}), std::nullopt},
      {"not MZ", "ZM" + whole.substr(2), std::nullopt},
      {"no PE signature", whole.substr(0, 0x40) + "XX" + whole.substr(0x42), std::nullopt},
      {"another optional header",
       [&] {
         std::string b = whole;
         put_number(b, 0x58, 0x107, 2);
         return b;
       }(),
       std::nullopt},
      {"empty", "", std::nullopt},
      {"headers only", whole.substr(0, 0x60), std::nullopt},
  };
  TempFolder temp("imports");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = temp.path() / "image.dll";
    put_file(file, c.bytes);
    EXPECT_EQ(imported_libraries(file), c.names);
  }
  EXPECT_EQ(imported_libraries(temp.path() / "missing.dll"), std::nullopt);
  EXPECT_EQ(imported_libraries(temp.path()), std::nullopt);
}

TEST(ImportedLibraries, TheVisualCppRuntimeByName) {
  for (const char* name : {"VCRUNTIME140.dll", "vcruntime140_1.dll", "MSVCP140.dll", "msvcp140_2.dll",
                           "MSVCR120.dll", "concrt140.dll", "VCCORLIB140.DLL"})
    EXPECT_TRUE(is_visual_cpp_runtime(name)) << name;
  for (const char* name : {"msvcrt.dll", "KERNEL32.dll", "onnxruntime.dll", "ucrtbase.dll",
                           "api-ms-win-crt-runtime-l1-1-0.dll", "vcruntime140", "msvcp60.dll"})
    EXPECT_FALSE(is_visual_cpp_runtime(name)) << name;
}

}  // namespace
}  // namespace sorvel::testing
