#pragma once
// The one scriptable FileShell for host tests: each operation answers from a
// public field and records what it was asked, so a test can check what would
// have reached the shell.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system/platform.h"

namespace sorvel::testing {

class FakeFileShell final : public FileShell {
 public:
  mutable std::mutex lock;
  // --- answers (set by tests) ----------------------------------------------
  Result<std::vector<std::filesystem::path>> selection = fail("Select the files first.");
  std::map<KnownFolder, std::filesystem::path> folders;  // a missing kind: "I cannot find that folder."
  std::expected<void, SystemError> move_result;
  Done recycle_result = done();
  Done restore_result = done();
  Done open_result = done();
  Done show_result = done();
  Done zip_result = done();
  Done unzip_result = done();
  // When set, zip and unzip ask it once before answering, as the real ones do
  // while PowerShell runs; a yes answers "Stopped.".
  bool consult_stop = true;
  // When set, they answer in place of the fields above (with the lock not
  // held), so a test can fail the second call or really move a file.
  std::function<std::expected<void, SystemError>(const std::filesystem::path&, const std::filesystem::path&)>
      move_rule;
  std::function<Done(const std::vector<std::filesystem::path>&)> recycle_rule;
  // When set, unzip answers through it (after the stop check), so a test can
  // lay out the folder an archive gives.
  std::function<Done(const std::filesystem::path&, const std::filesystem::path&)> unzip_rule;

  // --- what was asked ------------------------------------------------------
  mutable std::vector<std::optional<std::string>> selection_asks;
  mutable std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
  mutable std::vector<std::vector<std::filesystem::path>> recycled;
  mutable std::vector<std::filesystem::path> restored, opened, shown;
  mutable std::vector<std::optional<std::uint64_t>> restore_bounds;
  mutable std::vector<std::pair<std::vector<std::filesystem::path>, std::filesystem::path>> zips;
  mutable std::vector<std::pair<std::filesystem::path, std::filesystem::path>> unzips;

  Result<std::vector<std::filesystem::path>> explorer_selection(
      const std::optional<std::string>& window_id) const override {
    std::lock_guard g(lock);
    selection_asks.push_back(window_id);
    return selection;
  }
  Result<std::filesystem::path> known_folder(KnownFolder folder) const override {
    std::lock_guard g(lock);
    auto it = folders.find(folder);
    if (it == folders.end()) return fail("I cannot find that folder.");
    return it->second;
  }
  std::expected<void, SystemError> move_path(const std::filesystem::path& from,
                                             const std::filesystem::path& to) const override {
    {
      std::lock_guard g(lock);
      moves.emplace_back(from, to);
      if (!move_rule) return move_result;
    }
    return move_rule(from, to);
  }
  Done recycle_paths(const std::vector<std::filesystem::path>& paths) const override {
    {
      std::lock_guard g(lock);
      recycled.push_back(paths);
      if (!recycle_rule) return recycle_result;
    }
    return recycle_rule(paths);
  }
  Done restore_from_recycle_bin(const std::filesystem::path& path,
                                std::optional<std::uint64_t> recycled_by) const override {
    std::lock_guard g(lock);
    restored.push_back(path);
    restore_bounds.push_back(recycled_by);
    return restore_result;
  }
  Done open_path(const std::filesystem::path& path) const override {
    std::lock_guard g(lock);
    opened.push_back(path);
    return open_result;
  }
  Done show_in_explorer(const std::filesystem::path& path) const override {
    std::lock_guard g(lock);
    shown.push_back(path);
    return show_result;
  }
  Done zip_files(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& zip,
                 const StopTest& stop) const override {
    {
      std::lock_guard g(lock);
      zips.emplace_back(paths, zip);
    }
    return answer_unless_stopped(stop, zip_result);
  }
  Done unzip_file(const std::filesystem::path& zip, const std::filesystem::path& folder,
                  const StopTest& stop) const override {
    {
      std::lock_guard g(lock);
      unzips.emplace_back(zip, folder);
    }
    if (unzip_rule) {
      if (consult_stop && stop && stop()) return fail("Stopped.");
      return unzip_rule(zip, folder);
    }
    return answer_unless_stopped(stop, unzip_result);
  }

 private:
  Done answer_unless_stopped(const StopTest& stop, const Done& answer) const {
    if (consult_stop && stop && stop()) return fail("Stopped.");
    std::lock_guard g(lock);
    return answer;
  }
};

}  // namespace sorvel::testing
