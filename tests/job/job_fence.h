#pragma once
// A job folder with the things that try its fence: a file, a folder, a .git
// folder, a long name, and links out of it made where the system allows.
#include <filesystem>
#include <string>

#include "support/file_text.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {

struct JobFence {
  JobFence() {
    std::error_code ec;
    std::filesystem::create_directories(folder / "sub", ec);
    std::filesystem::create_directories(folder / path_from_utf8("A long name"), ec);
    put_file(folder / "a.txt", "hello");
    put_file(folder / ".git" / "config", "[core]");
    put_file(outside / "s.txt", "secret");
  }
  // The display form a job keeps of its folder.
  std::string text() const { return path_to_utf8(folder); }

  TempFolder root{"job"};
  std::filesystem::path folder = final_path_of(root.path()).value_or(root.path()) / "F";
  std::filesystem::path outside = final_path_of(root.path()).value_or(root.path()) / "outside";
};

}  // namespace sorvel::testing
