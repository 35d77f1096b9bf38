#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#include <filesystem>
#include <string>

#include "system/files.h"
#include "system/random.h"

namespace sorvel::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& label = "test") {
    std::error_code ec;
    path_ = std::filesystem::temp_directory_path(ec) /
            path_from_utf8("sorvel-" + label + "-" + random_token().value());
    std::filesystem::create_directories(path_, ec);
  }
  ~TempFolder() {
    // The standard remove_all follows links on Windows and deletes what they
    // lead to.
    if (remove_tree_leaving_links(path_)) return;
#ifndef _WIN32
    // The host's own remove_all takes a link away without following it.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
#endif
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const {
    return path_;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace sorvel::testing
