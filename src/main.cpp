// sorvel.exe: one executable, many modes; main runs exactly one command.
#include "commands.h"
#include "dispatch.h"
#include "system/windows/entry.h"
#include "system/windows/windows_platform.h"

int wmain() {
  using namespace sorvel;
  auto console = make_std_console();
  Command command = choose_command(command_words());
  PlatformPtr shared;
  auto platform = [&shared]() {
    if (!shared) shared = make_windows_platform();
    return shared;
  };
  Done outcome = run_command(command, *console, platform);
  return finish_command(outcome, *console);
}
