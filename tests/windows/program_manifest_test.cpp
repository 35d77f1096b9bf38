// What Windows reads from sorvel.exe before it runs: the manifest that lets
// it use long paths, and nothing that would change how it ran before.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>

#include <string>

#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

// The resource's bytes, or none.
std::optional<std::string> resource_of(HMODULE module, LPCWSTR type) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), type);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  return std::string(static_cast<const char*>(bytes), SizeofResource(module, found));
}

TEST(ProgramManifestTest, TheProgramIsLongPathAwareAndKeepsItsIcon) {
  const std::filesystem::path program = testing::beside_this_program(L"sorvel.exe");
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(module) << GetLastError();
  const std::optional<std::string> manifest = resource_of(module, MAKEINTRESOURCEW(24));
  const bool icon = resource_of(module, RT_GROUP_ICON).has_value();
  FreeLibrary(module);
  ASSERT_TRUE(manifest) << "sorvel.exe carries no manifest";
  EXPECT_NE(manifest->find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                           "true</longPathAware>"),
            std::string::npos)
      << *manifest;
  EXPECT_NE(manifest->find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
  // DPI awareness is chosen per thread in the code; a manifest that set it
  // for the whole process would change every window's scaling.
  EXPECT_EQ(manifest->find("dpiAware"), std::string::npos);
  EXPECT_TRUE(icon);
}

}  // namespace
}  // namespace sorvel
