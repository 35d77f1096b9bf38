#pragma once
// Starting Windows programs. Every child Sorvel starts goes through
// start_child, which lets it inherit only its own three standard handles: a
// pipe end that leaked into a child started at the same moment would keep the
// pipe's reader waiting for as long as that other child lives.
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/windows/unique_handle.h"

namespace sorvel {

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // each quoted for the command line
  // When set, follows the quoted program on the command line exactly as
  // given, in place of `args`: for programs that parse their own line.
  std::optional<std::string> raw_arguments;
  // Changes to Sorvel's own environment: a value sets the variable, none
  // removes it. Everything else is inherited.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The child's standard handles; null connects that stream to NUL. They
  // need not be inheritable: the child gets copies of its own.
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  DWORD creation_flags = CREATE_NO_WINDOW;
  // None: Sorvel's own working folder.
  std::optional<std::filesystem::path> folder;
  // Jobs the child belongs to from before its first instruction, the outer
  // one first (each later one nests in the one before), so that nothing it
  // starts at once can escape them.
  std::vector<HANDLE> jobs;
};

// The brains' and voice services' keys, which helper programs never need and
// must never see.
inline constexpr std::array<const char*, 6> api_key_variables = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                                                                 "OPENAI_API_KEY",    "CODEX_API_KEY",
                                                                 "GEMINI_API_KEY",    "SARVAM_API_KEY"};

// Environment changes that remove every one of them.
std::vector<std::pair<std::string, std::optional<std::string>>> without_api_keys();

struct StartedChild {
  UniqueHandle process;
  UniqueHandle thread;
  std::uint32_t process_id = 0;
};

// None when the child could not be started exactly as asked; nothing is then
// left running.
std::optional<StartedChild> start_child(const ChildSpec& spec);

// Marks a child start, or a short run Sorvel waits for, as under way. A
// process that ends in the middle of one can leave its child half started
// (under Wine it then neither runs nor ends), so the end of the process waits
// for them, for at most five seconds.
class ChildRunMark {
 public:
  ChildRunMark();
  ~ChildRunMark();
  ChildRunMark(const ChildRunMark&) = delete;
  ChildRunMark& operator=(const ChildRunMark&) = delete;
};
void wait_for_child_runs();

// Runs the program with no console window and its standard streams on NUL, and
// waits for it without a time limit. The exit code, or none when it could not
// be started or waited for.
std::optional<std::uint32_t> run_hidden_and_wait(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args);

// A pipe whose both ends only this process holds.
struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};
std::optional<Pipe> make_pipe();

// Everything the handle delivers until its writers are gone.
std::string read_until_closed(HANDLE handle);

// The environment block for a child: Sorvel's own environment with the
// changes applied, names compared without letter case.
std::wstring child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

// Tests replace the call that sets the inherited-handle list to see what a
// refusal does; null puts Windows' own back.
using UpdateAttributeCall = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T,
                                          PVOID, PSIZE_T);
void replace_update_attribute_for_tests(UpdateAttributeCall call);

}  // namespace sorvel
