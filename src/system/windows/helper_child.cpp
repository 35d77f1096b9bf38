// The voice workers' children on Windows, started through the one child-start
// helper so that each inherits only its own pipe ends.
#include "system/helper_child.h"

#include "system/windows/child.h"

namespace sorvel {

namespace {

class WindowsHelperChild final : public HelperChild {
 public:
  WindowsHelperChild(StartedChild child, UniqueHandle input, UniqueHandle output)
      : child_(std::move(child)), input_(std::move(input)), output_(std::move(output)) {}
  ~WindowsHelperChild() override {
    if (!has_ended()) TerminateProcess(child_.process.get(), 1);
    WaitForSingleObject(child_.process.get(), INFINITE);
  }

  std::uint32_t process_id() const override { return child_.process_id; }
  ChildProcessRef process_ref() const override {
    return ChildProcessRef{reinterpret_cast<std::uintptr_t>(child_.process.get())};
  }
  bool has_ended() const override { return WaitForSingleObject(child_.process.get(), 0) == WAIT_OBJECT_0; }
  bool has_input_pipe() const override { return static_cast<bool>(input_); }
  bool has_output_pipe() const override { return static_cast<bool>(output_); }

  Done write_all(std::string_view bytes) override {
    if (!input_) return fail("The helper program takes no input.");
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(input_.get(), bytes.data(), chunk, &put, nullptr) || put == 0)
        return fail("The helper program stopped listening.");
      bytes.remove_prefix(put);
    }
    return done();
  }

 protected:
  Result<std::size_t> read_output(std::span<char> into) override {
    if (!output_) return fail("The helper program gives no output.");
    DWORD got = 0;
    if (ReadFile(output_.get(), into.data(), static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 20)),
                 &got, nullptr))
      return static_cast<std::size_t>(got);
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return fail("The helper program's output could not be read.");
  }

 private:
  StartedChild child_;
  UniqueHandle input_;
  UniqueHandle output_;
};

}  // namespace

Result<HelperChildPtr> start_helper_child(const ChildCommand& command) {
  ChildSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.folder = command.folder;
  // Standard error always goes to NUL: nothing would read it.
  std::optional<Pipe> input, output;
  if (command.input == ChildStream::Piped && !(input = make_pipe()))
    return fail("The helper program could not be started.");
  if (command.output == ChildStream::Piped && !(output = make_pipe()))
    return fail("The helper program could not be started.");
  if (input) spec.input = input->read.get();
  if (output) spec.output = output->write.get();
  auto child = start_child(spec);
  if (!child) return fail("The helper program could not be started.");
  // Only the child holds its ends now, so an ended child reads as the end of
  // its output.
  return std::make_unique<WindowsHelperChild>(std::move(*child),
                                              input ? std::move(input->write) : UniqueHandle(),
                                              output ? std::move(output->read) : UniqueHandle());
}

}  // namespace sorvel
