#include "system/windows/powershell.h"

#include "system/env.h"
#include "system/files.h"
#include "system/powershell_scripts.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::size_t longest_zip_list = 30000;
constexpr char cannot_ask[] = "I could not ask Windows about that.";
constexpr char zip_failed[] = "Windows could not do that zip action.";

}  // namespace

std::filesystem::path powershell_program() {
  auto root = env_var("SystemRoot");
  std::filesystem::path folder = path_from_utf8(root && !root->empty() ? *root : "C:\\Windows");
  return folder / L"System32" / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

ChildSpec powershell_command(std::string_view script, const EnvPairs& env) {
  ChildSpec spec;
  spec.program = powershell_program();
  std::string command(powershell_prologue);
  command += script;
  spec.args = {"-NoProfile", "-NonInteractive", "-Command", std::move(command)};
  for (const auto& [name, value] : env) spec.env.emplace_back(name, value);
  spec.creation_flags = CREATE_NO_WINDOW;
  return spec;
}

Result<std::string> run_powershell(std::string_view script, const EnvPairs& env) {
  // A question is short; the end of Sorvel waits for it rather than leave
  // PowerShell starting with nobody to answer.
  ChildRunMark running;
  auto pipe = make_pipe();
  if (!pipe) return fail(cannot_ask);
  ChildSpec spec = powershell_command(script, env);
  spec.output = pipe->write.get();
  auto child = start_child(spec);
  // Only the child may hold the writing end now, or the read never ends.
  pipe->write.reset();
  if (!child) return fail(cannot_ask);
  std::string bytes = read_until_closed(pipe->read.get());
  if (WaitForSingleObject(child->process.get(), INFINITE) != WAIT_OBJECT_0) return fail(cannot_ask);
  DWORD code = 0;
  GetExitCodeProcess(child->process.get(), &code);  // read, never judged: callers judge the output
  return u32_to_utf8(utf8_to_u32(bytes));
}

Done run_zip_script(std::string_view script, const std::string& from, const std::filesystem::path& to,
                    const std::function<bool()>& stop) {
  if (from.size() > longest_zip_list) return fail("Those are too many files for one zip.");
  auto child =
      start_child(powershell_command(script, {{"SORVEL_FROM", from}, {"SORVEL_TO", path_to_utf8(to)}}));
  if (!child) return fail(zip_failed);
  for (;;) {
    const DWORD waited = WaitForSingleObject(child->process.get(), 0);
    if (waited == WAIT_OBJECT_0) {
      DWORD code = 1;
      if (!GetExitCodeProcess(child->process.get(), &code) || code != 0) return fail(zip_failed);
      return done();
    }
    if (waited != WAIT_TIMEOUT) return fail(zip_failed);
    if (stop && stop()) {
      TerminateProcess(child->process.get(), 1);
      WaitForSingleObject(child->process.get(), INFINITE);
      return fail("Stopped.");
    }
    Sleep(20);
  }
}

}  // namespace sorvel
