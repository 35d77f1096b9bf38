#pragma once
// A folder beside the test program for a job to work in: the temporary
// folder lies in the local application data, which the folder rules keep
// jobs out of.
#include <windows.h>

#include <filesystem>

#include "system/files.h"
#include "system/random.h"

namespace sorvel::testing {

class BuildFolder {
 public:
  BuildFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    path_ = std::filesystem::path(self).parent_path() / path_from_utf8("job-test-" + random_token().value());
    std::filesystem::create_directories(path_);
  }
  ~BuildFolder() { (void)remove_tree_leaving_links(path_); }
  BuildFolder(const BuildFolder&) = delete;
  BuildFolder& operator=(const BuildFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sorvel::testing
