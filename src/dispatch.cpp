#include "dispatch.h"

namespace sorvel {

namespace {

Command make(Command::Kind kind) {
  Command c;
  c.kind = kind;
  return c;
}

Command run_app(AppMode::Tag tag, std::string payload = {}, bool toggle = false) {
  Command c = make(Command::Kind::RunApp);
  c.mode = AppMode{tag, std::move(payload)};
  c.toggle = toggle;
  return c;
}

Command choose_try(const std::string& word) {
  using T = AppMode::Tag;
  if (word == "notepad" || word == "long" || word == "drag" || word == "ask" || word == "background")
    return run_app(T::TryScenario, word);
  if (word == "brain") return run_app(T::TryBrain);
  if (word == "app") return run_app(T::TryApp);
  if (word == "voice") return run_app(T::TryVoice);
  if (word == "instant") return run_app(T::TryInstant);
  if (word == "screen-text") return make(Command::Kind::TryScreenText);
  if (word == "sizes") return make(Command::Kind::TrySizes);
  return make(Command::Kind::Unknown);
}

}  // namespace

Command choose_command(const std::vector<std::string>& w) {
  using K = Command::Kind;
  using T = AppMode::Tag;
  const std::size_t n = w.size();
  if (n == 0) return make(K::Banner);
  const std::string& first = w[0];
  static constexpr std::string_view origin_start = "chrome-extension://";
  if (first.size() > 18 && first.starts_with(origin_start)) {
    Command c = make(K::NativeHost);
    c.words = w;
    return c;
  }
  auto rest = [&] { return std::vector<std::string>(w.begin() + 1, w.end()); };
  if (n == 1) {
    if (first == "--help") return make(K::Help);
    if (first == "--version") return make(K::Version);
    if (first == "start") return run_app(T::Start);
    if (first == "app") return run_app(T::App);
    if (first == "demo") return run_app(T::Demo);
    if (first == "doctor") return make(K::Doctor);
    if (first == "watch") return make(K::Watch);
    if (first == "windows") return make(K::Windows);
    if (first == "mcp") return make(K::Mcp);
  }
  if (n == 2) {
    const std::string& second = w[1];
    if (first == "app" && second == "--toggle") return run_app(T::App, {}, true);
    if (first == "do") return run_app(T::Do, second);
    if (first == "doctor" && second == "--json") {
      Command c = make(K::Doctor);
      c.json = true;
      return c;
    }
    if (first == "pictures") {
      Command c = make(K::Pictures);
      c.arg = second;
      return c;
    }
    if (first == "mcp" && second == "--print-config") return make(K::McpConfig);
    if (first == "try") return choose_try(second);
    if (first == "who-process" || first == "voice-process") {
      Command c = make(first == "who-process" ? K::WhoProcess : K::VoiceProcess);
      c.arg = second;
      return c;
    }
  }
  if (first == "brain" || first == "voice") {
    const bool brain = first == "brain";
    Command c = make(n <= 3 ? (brain ? K::Brain : K::Voice) : (brain ? K::BrainUsage : K::VoiceUsage));
    c.words = rest();
    return c;
  }
  if (first == "times") {
    Command c = make(K::Times);
    c.words = rest();
    return c;
  }
  return make(K::Unknown);
}

std::string banner_text() {
  return std::string("Sorvel ") + std::string(sorvel_version) + " on Windows. It can see and control the screen.";
}

std::string version_line() { return std::string("sorvel ") + std::string(sorvel_version); }

std::string usage_text() {
  return "Use: sorvel [--help | --version | app [--toggle] | start | do \"...\" | doctor [--json] | demo | "
         "pictures <folder> | watch | windows | brain [claude-code | codex | claude | gemini-live | local <folder>] | "
         "voice [wake on|off | speak on|off | girl | boy | key <keys>] | times [--since YYYY-MM-DD] | "
         "mcp [--print-config] | try notepad|long|drag|ask|background|brain|voice|instant|app|screen-text|sizes]";
}

std::string unknown_command_text() { return "Sorvel does not know that command. " + usage_text(); }

std::string voice_usage_text() {
  return "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]";
}

std::string long_sample_text(std::size_t n) {
  std::string out;
  out.reserve(try_hello_text.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(try_hello_text);
  return out;
}

}  // namespace sorvel
