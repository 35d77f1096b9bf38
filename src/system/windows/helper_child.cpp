// Helper children on Windows: started through the one start helper, with
// pipes for the streams the command asks for and without the API keys.
#include "system/helper_child.h"

#include <windows.h>

#include <algorithm>

#include "system/files.h"
#include "system/windows/child.h"
#include "system/windows/child_job.h"
#include "system/windows/wide.h"

namespace sorvel {

namespace {

class PipeSource final : public ByteSource {
 public:
  explicit PipeSource(UniqueHandle pipe) : pipe_(std::move(pipe)) {}
  std::size_t read(char* into, std::size_t max) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(max, 1u << 20));
    if (!ReadFile(pipe_.get(), into, chunk, &got, nullptr)) return 0;
    return got;
  }

 private:
  UniqueHandle pipe_;
};

class WindowsHelperChild final : public HelperChild {
 public:
  WindowsHelperChild(StartedChild child, UniqueHandle input, UniqueHandle output, UniqueHandle job)
      : job_(std::move(job)),
        child_(std::move(child)),
        input_(std::move(input)),
        output_(std::move(output)) {}

  ~WindowsHelperChild() override {
    // Closing our ends first lets a child blocked on a pipe notice.
    input_.reset();
    output_.reset();
    // Whatever the child started goes with it, also what outlived it.
    if (job_) TerminateJobObject(job_.get(), 1);
    if (WaitForSingleObject(child_.process.get(), 0) != WAIT_OBJECT_0) {
      TerminateProcess(child_.process.get(), 1);
      WaitForSingleObject(child_.process.get(), INFINITE);
    }
    // Its last handle closing ends anything the job still holds.
    job_.reset();
  }
  WindowsHelperChild(const WindowsHelperChild&) = delete;
  WindowsHelperChild& operator=(const WindowsHelperChild&) = delete;

  std::uint32_t process_id() const override { return child_.process_id; }
  ChildProcessRef process_ref() const override {
    return ChildProcessRef{reinterpret_cast<std::uintptr_t>(child_.process.get())};
  }
  bool has_ended() const override { return WaitForSingleObject(child_.process.get(), 0) == WAIT_OBJECT_0; }
  bool has_input_pipe() const override { return static_cast<bool>(input_); }
  void end_now() override {
    if (job_) TerminateJobObject(job_.get(), 1);
    TerminateProcess(child_.process.get(), 1);
  }
  bool has_output_pipe() const override { return static_cast<bool>(output_); }
  std::unique_ptr<ByteSource> take_output() override {
    if (!output_) return nullptr;
    return std::make_unique<PipeSource>(std::move(output_));
  }

  Done write_all(std::string_view bytes) override {
    if (!input_) return fail("The helper program has no input.");
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(input_.get(), bytes.data(), chunk, &put, nullptr))
        return fail(system_error_text(GetLastError()));
      bytes.remove_prefix(put);
    }
    return done();
  }

 protected:
  Result<std::size_t> read_output(std::span<char> into) override {
    if (!output_) return fail("The helper program has no output.");
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 20));
    if (!ReadFile(output_.get(), into.data(), chunk, &got, nullptr)) {
      const DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE) return 0;
      return fail(system_error_text(e));
    }
    return static_cast<std::size_t>(got);
  }

 private:
  UniqueHandle job_;  // the child's own job, when it has one
  StartedChild child_;
  UniqueHandle input_;
  UniqueHandle output_;
};

}  // namespace

Result<HelperChildPtr> start_helper_child(const ChildCommand& command) {
  ChildSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.env = without_api_keys();
  spec.env.insert(spec.env.end(), command.env.begin(), command.env.end());
  spec.folder = command.folder;
  std::optional<Pipe> in, out;
  if (command.input == ChildStream::Piped && !(in = make_pipe())) return fail("Windows gave me no pipe.");
  if (command.output == ChildStream::Piped && !(out = make_pipe())) return fail("Windows gave me no pipe.");
  if (in) spec.input = in->read.get();
  if (out) spec.output = out->write.get();
  UniqueHandle log, log_again;
  if (command.log_file) {
    // Others may read the log while the child writes it, and a second child
    // started on the same log empties it for its own lines.
    log.reset(CreateFileW(command.log_file->wstring().c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log) return fail("Windows could not write " + path_to_utf8(*command.log_file) + ".");
    // A duplicate shares the file position with the first handle; a second
    // opening would have its own and write over the other stream's lines.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), log.get(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return fail("Windows could not write " + path_to_utf8(*command.log_file) + ".");
    log_again.reset(copy);
    spec.output = log.get();
    spec.error = log_again.get();
  }
  const std::string cannot_start =
      "Windows could not start " + path_to_utf8(command.program.filename()) + ".";
  UniqueHandle own_job;
  // A job Windows refuses to make leaves the child untied to it, as a
  // child always was when the system had no job for it.
  if (command.job != ChildJob::None) {
    if (HANDLE app = child_process_job()) spec.jobs.push_back(app);
    if (command.job == ChildJob::Own && (own_job = make_kill_on_close_job()))
      spec.jobs.push_back(own_job.get());
  }
  // No one reads a child's error stream, so it goes to NUL unless it is
  // logged: a talkative child can never block on a full pipe.
  auto child = start_child(spec);
  if (!child) return fail(cannot_start);
  UniqueHandle input = in ? std::move(in->write) : UniqueHandle();
  UniqueHandle output = out ? std::move(out->read) : UniqueHandle();
  return HelperChildPtr(std::make_unique<WindowsHelperChild>(std::move(*child), std::move(input),
                                                             std::move(output), std::move(own_job)));
}

}  // namespace sorvel
