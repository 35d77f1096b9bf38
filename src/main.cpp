// sorvel.exe: one executable, many modes; main runs exactly one command.
#include "commands.h"
#include "dispatch.h"
#include "system/program.h"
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
  const int code = finish_command(outcome, *console);
  // The app run leaves its door, page and system threads running, the watch
  // its hook thread and the native host its reader of Chrome's messages; they
  // end with the process, before any static of ours is torn down under a live
  // hook callback. The doctor leaves behind any check that did not answer.
  if (command.kind == Command::Kind::RunApp || command.kind == Command::Kind::Mcp ||
      command.kind == Command::Kind::Doctor ||
      command.kind == Command::Kind::Watch || command.kind == Command::Kind::NativeHost) {
    end_process(code);
  }
  return code;
}
