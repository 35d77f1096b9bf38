// Writes Sorvel's Chrome add-on through the app's own install into a data
// folder of the caller's choice, for the tests that load it into Chromium.
// Usage: write_addon_folder DATA_FOLDER PROGRAM
#include <cstdio>

#include "support/fake_platform.h"
#include "system/files.h"
#include "web/setup.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: write_addon_folder DATA_FOLDER PROGRAM\n", stderr);
    return 2;
  }
  sorvel::testing::FakePlatform platform;
  platform.roaming_dir = sorvel::path_from_utf8(argv[1]);
  sorvel::Result<std::filesystem::path> folder =
      sorvel::install_chrome_add_on(platform, sorvel::path_from_utf8(argv[2]));
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().c_str());
    return 1;
  }
  std::printf("%s\n", sorvel::path_to_utf8(*folder).c_str());
  return 0;
}
