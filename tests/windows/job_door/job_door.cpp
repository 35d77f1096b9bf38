// A door holding one running file job, for the outside client tests: it
// prints the value SORVEL_DOOR takes ("port token") and serves the job in
// the given folder until its standard input closes.
// Usage: job_door.exe FOLDER
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app_run/records.h"
#include "door.h"
#include "job/folder_rules.h"
#include "live.h"
#include "system/files.h"
#include "system/random.h"
#include "system/sockets.h"
#include "system/std_streams.h"
#include "system/windows/windows_platform.h"

int wmain(int argc, wchar_t** argv) {
  using namespace sorvel;
  if (argc < 2) {
    std::fputs("usage: job_door FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path given(argv[1]);
  std::optional<std::filesystem::path> folder = final_path_of(given);
  if (!folder) {
    std::fputs("the folder is not there\n", stderr);
    return 2;
  }
  PlatformPtr platform = make_windows_platform();
  LiveLink link{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
                std::make_shared<SaidLog>()};
  auto control = std::make_shared<ControlState>(platform, link, std::make_shared<ControlEventQueue>(), false);
  auto door = std::make_shared<DoorState>(control, link);
  auto job = std::make_shared<JobState>();
  job->id = "0123456789ab";
  job->folder = display_path(*folder);
  job->before_folder = job->folder.parent_path() / "before";
  const std::string token = random_token().value();
  door->job_slot.set(token, job);
  auto listener = listen_loopback();
  if (!listener) {
    std::fputs("no loopback port\n", stderr);
    return 1;
  }
  const std::uint16_t port = (*listener)->port();
  std::thread(serve_door, random_token().value(), random_token().value(), std::move(*listener), door)
      .detach();
  std::printf("%u %s\n", static_cast<unsigned>(port), token.c_str());
  std::fflush(stdout);
  std::unique_ptr<ByteSource> in = standard_input();
  char buffer[256];
  while (in->read(buffer, sizeof buffer) > 0) {
  }
  // The door's threads are left to the end of the process.
  std::fflush(stdout);
  std::_Exit(0);
}
