#pragma once
// A running child process of one of the voice workers (who-process,
// voice-process, whisper-server), spoken to through its standard streams. The
// platform starts it; dropping the object ends the child: it is killed,
// waited for, and every handle and pipe end is closed, so a child never
// outlives its holder. A child is in a kill-on-close job from its first
// instruction when its command asks, so it ends with Sorvel however Sorvel
// ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "system/platform.h"
#include "system/std_streams.h"

namespace sorvel {

enum class ChildStream : std::uint8_t { Piped, Nowhere };

// The kill-on-close job a child is in from before its first instruction:
// none; the app's one job; or a job of its own inside the app's, closed when
// the child is dropped, so that every process the child started ends with it.
enum class ChildJob : std::uint8_t { None, App, Own };

struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  ChildStream input = ChildStream::Nowhere;
  ChildStream output = ChildStream::Nowhere;
  ChildStream error = ChildStream::Nowhere;
  // None: the child starts in Sorvel's own working folder.
  std::optional<std::filesystem::path> folder;
  // When set, standard output and error both write into this file, made
  // anew, through two handles that share one position, so neither writer's
  // lines overwrite the other's. It takes the place of `output` and `error`.
  std::optional<std::filesystem::path> log_file;
  ChildJob job = ChildJob::None;
  // Changes to the environment the child inherits, made after the API keys
  // are taken out (no child ever sees those): a value sets the variable,
  // none removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

class HelperChild {
 public:
  static constexpr std::size_t reader_size = 8192;

  // Kills the child, waits for it and closes every handle it holds.
  virtual ~HelperChild() = default;

  virtual std::uint32_t process_id() const = 0;
  // For the kill-on-close job.
  virtual ChildProcessRef process_ref() const = 0;
  virtual bool has_ended() const = 0;
  virtual bool has_input_pipe() const = 0;
  virtual bool has_output_pipe() const = 0;
  // Ends the child process at once (with everything in its own job), from
  // any thread, while its holder may be blocked reading from it: the read
  // then finds the output closed. The holder still drops the object itself.
  virtual void end_now() = 0;

  // Writes every byte to the child's standard input.
  [[nodiscard]] virtual Done write_all(std::string_view bytes) = 0;

  // Hands the read end of the child's standard output to a reader of its
  // own (a thread that may outlive this object): the child keeps no hold on
  // it, so a reader blocked in it never meets a closed handle. Its reads give
  // 0 once the child's output has ended. None when there is no output pipe
  // or it was taken already.
  virtual std::unique_ptr<ByteSource> take_output() { return nullptr; }

  // Fills `into` from the child's standard output through a buffer of 8192
  // bytes; an output that ends first is an error.
  [[nodiscard]] Done read_exact(std::span<char> into);

 protected:
  // One read of the pipe itself: the number of bytes read (at least one), 0
  // at the end of the output, or an error.
  [[nodiscard]] virtual Result<std::size_t> read_output(std::span<char> into) = 0;

 private:
  std::vector<char> buffer_;
  std::size_t buffer_start_ = 0;
  std::size_t buffer_end_ = 0;
};

using HelperChildPtr = std::unique_ptr<HelperChild>;

// Starts a child as the command says; the failure is a sentence.
using ChildStarter = std::function<Result<HelperChildPtr>(const ChildCommand&)>;

// The system's own way to start a helper child.
[[nodiscard]] Result<HelperChildPtr> start_helper_child(const ChildCommand& command);

}  // namespace sorvel
