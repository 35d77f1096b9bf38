#pragma once
// The state poll's answers that come from files alone: the settings, what
// the brain list finds on the disk, the voice files and the libraries the
// speech library needs. They are worked out
// once and kept from one poll to the next while no folder they read has
// changed, as the folders' change notices tell, and while nothing else they
// hang on (the environment, the data folders) is different. A change made
// by any program is seen by the next poll; what cannot be watched is looked
// at anew every poll.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "brain/ready.h"
#include "result.h"
#include "settings.h"
#include "system/folder_watch.h"
#include "system/platform.h"

namespace sorvel {

// Which answers a poll needs.
struct PollFileAsk {
  bool brains = false;       // the brain list is offered
  bool voice_files = false;  // the voice is off in this mode: why it could not run
  bool voice_id = false;     // the voice is on: whether the Voice ID model is there
  bool operator==(const PollFileAsk&) const = default;
};

struct PollFileAnswers {
  Settings settings;
  BrainFileChecks brains;
  Done voice_files;
  std::optional<std::string> voice_id;
  bool operator==(const PollFileAnswers& other) const;
};

// The answers worked out now; each look is told to the thread's FolderReads,
// if one lives.
PollFileAnswers read_poll_files(const Platform& platform, const PollFileAsk& ask);

// A page polls every 400 ms while it is open, and a hidden browser tab at
// least once a minute; past this without a poll the watches are let go.
inline constexpr Duration poll_files_quiet{std::chrono::seconds(10)};

class PollFiles {
 public:
  // The answers, kept or worked out anew; both are the same for the same
  // files.
  std::shared_ptr<const PollFileAnswers> answers(const Platform& platform, const PollFileAsk& ask);

  // Lets go of the watches, and the answers kept with them, once no poll has
  // asked for `quiet`: each watch holds its folder open, and Windows refuses
  // to rename a folder above an open one, so the folders are held only
  // while a page is polling. Cheap while nothing is held.
  void let_go_when_quiet(const Platform& platform, Duration quiet);
  // How many folders are watched now.
  std::size_t folders_watched();

 private:
  // What the answers hang on besides the files.
  struct Inputs {
    PollFileAsk ask;
    const Platform* platform = nullptr;
    std::optional<std::filesystem::path> roaming, local;
    bool voice_id_available = false;
    std::optional<std::string> path, profile, brain, models_folder, hearing;
    bool operator==(const Inputs&) const = default;
  };
  static Inputs inputs_now(const Platform& platform, const PollFileAsk& ask);

  std::mutex lock_;  // held while the answers are worked out
  std::optional<Inputs> inputs_;
  std::unique_ptr<FolderWatch> watch_;
  std::shared_ptr<const PollFileAnswers> kept_;
  Instant last_asked_{0};
  std::atomic<bool> holding_{false};  // a watch is held
};

}  // namespace sorvel
