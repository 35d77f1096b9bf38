#pragma once
// Two `change` calls on two files at once, as two connections of one job
// make them: every logged change must keep an old version of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "job/file_tools.h"
#include "support/file_text.h"

namespace sorvel::testing {

inline void change_two_files_at_once(JobState& job, const Platform& platform, int rounds) {
  auto change = [&](const char* path, const char* text) {
    (void)run_job_tool(job, platform, "change", {{"path", path}, {"text", text}});
  };
  for (int round = 0; round < rounds; ++round) {
    put_file(job.folder / "p.txt", "p");
    put_file(job.folder / "q.txt", "q");
    std::thread other([&] { change("p.txt", "P"); });
    change("q.txt", "Q");
    other.join();
  }
  std::lock_guard g(job.lock);
  ASSERT_EQ(job.changes.size(), static_cast<std::size_t>(2 * rounds));
  for (const FileChange& change_made : job.changes)
    EXPECT_EQ(file_text(change_made.pairs.at(0).second).size(), 1u)
        << path_to_utf8(change_made.pairs[0].second);
}

}  // namespace sorvel::testing
