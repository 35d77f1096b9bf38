// The voice modes as a person meets them, over the stand-in voice files:
// `sorvel start` listening while the person holds the talk key, with its
// Voice ID child beside it, and `try voice` saying its answer through its own
// voice-process child. xdotool plays the person; `sorvel mcp` asks the status.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "e2e/face_windows.h"
#include "e2e/running_sorvel.h"
#include "support/file_text.h"
#include "system/helper_child.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"
#include "windows/voice_files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::run_xdotool;
using testing::RunningSorvel;
using testing::ScopedEnv;
using testing::wait_until;

constexpr char ready_status[] = "Ready. No question is waiting.";
constexpr char listening_status[] = "Listening to the user. No question is waiting.";

// The children of `parent` running `program` now, each held open so the test
// can tell when it ends.
std::vector<UniqueHandle> children_of(DWORD parent, const wchar_t* program) {
  std::vector<UniqueHandle> found;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != parent || _wcsicmp(entry.szExeFile, program) != 0) continue;
    if (UniqueHandle child{OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)})
      found.push_back(std::move(child));
  }
  return found;
}

std::vector<UniqueHandle> sorvel_children_of(DWORD parent) {
  return children_of(parent, L"sorvel.exe");
}

bool all_ended(const std::vector<UniqueHandle>& children, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (const UniqueHandle& child : children) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (WaitForSingleObject(child.get(), static_cast<DWORD>(std::max<long long>(left.count(), 0))) !=
        WAIT_OBJECT_0)
      return false;
  }
  return true;
}

// A chord held down by the person's keyboard, let go however the test ends:
// a key left down on the shared display would reach every later test. Keys
// an earlier test left down are lifted while the chord goes down, or the
// hot key would see another chord.
class HeldKeys {
 public:
  explicit HeldKeys(std::wstring chord) : chord_(std::move(chord)) {
    pressed_ = run_xdotool(L"keydown --clearmodifiers " + chord_);
  }
  ~HeldKeys() { release(); }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  bool pressed() const { return pressed_; }
  bool release() {
    if (!pressed_) return true;
    pressed_ = false;
    return run_xdotool(L"keyup " + chord_);
  }

 private:
  std::wstring chord_;
  bool pressed_ = false;
};

// One `sorvel mcp` session kept open beside the running copy, so a status
// call takes milliseconds, not a program start: on this test bed the silent
// microphone gives its samples many times faster than real time, and a held
// talk key's recording reaches its limit about a second and a half after the
// press.
class McpSession {
 public:
  McpSession() {
    Result<HelperChildPtr> started =
        start_helper_child(ChildCommand{testing::beside_this_program(L"sorvel.exe"),
                                        {"mcp"},
                                        ChildStream::Piped,
                                        ChildStream::Piped,
                                        ChildStream::Nowhere,
                                        std::nullopt});
    if (started) child_ = std::move(*started);
  }
  std::string status() {
    if (!child_) return "(no session)";
    const std::string call = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(++id_) +
                             ",\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n";
    if (!child_->write_all(call)) return "(session closed)";
    std::string line;
    char c = 0;
    while (child_->read_exact(std::span<char>(&c, 1)) && c != '\n') line += c;
    const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
    if (reply.is_discarded()) return line;
    return reply.value(nlohmann::json::json_pointer("/result/content/0/text"), line);
  }

 private:
  HelperChildPtr child_;
  int id_ = 0;
};

// An earlier test may leave a modifier down on Wine's side, which keeps the
// talk key from matching; letting every one go first costs nothing.
void lift_modifiers() {
  std::vector<INPUT> ups;
  for (WORD key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN}) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = key;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    ups.push_back(up);
  }
  SendInput(static_cast<UINT>(ups.size()), ups.data(), sizeof(INPUT));
}

class VoiceApp : public testing::DataFolders {
 protected:
  VoiceApp() : DataFolders("voice-app") {}
  void SetUp() override { testing::place_stand_in_voice_files(*make_windows_platform()); }

  bool status_becomes(McpSession& session, const std::string& wanted) {
    std::string seen;
    const bool reached = wait_until([&] { return (seen = session.status()) == wanted; }, 60s);
    EXPECT_TRUE(reached) << "last status: " << seen;
    return reached;
  }
  void toggle_off(RunningSorvel& app) {
    const testing::ProgramRun toggle =
        testing::run_program(testing::beside_this_program(L"sorvel.exe"), L"app --toggle", {}, 60000);
    EXPECT_EQ(toggle.exit_code, 0u) << toggle.err;
    const std::optional<DWORD> code = app.wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the running copy did not close";
    EXPECT_EQ(*code, 0u) << app.err();
  }

  // Every app run asks PowerShell for the Start-menu apps; our stand-in
  // answers at once, where Wine's own may never end.
  testing::StandInPowerShell powershell;
};

TEST_F(VoiceApp, StartListensWhileThePersonHoldsTheTalkKey) {
  ScopedEnv only_mine("SORVEL_ONLY_MY_VOICE", "on");
  RunningSorvel app(L"start", outputs.path(), L"app");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  EXPECT_EQ(app.err().find("runs without it"), std::string::npos) << app.err();

  // Nothing is typed, so nothing is spoken: the one child is Voice ID's.
  std::vector<UniqueHandle> children;
  ASSERT_TRUE(wait_until([&] { return !(children = sorvel_children_of(app.process_id())).empty(); }, 60s))
      << app.err();
  EXPECT_EQ(children.size(), 1u);

  // Wine grabs no hot key from X: xdotool's keys reach Windows programs only
  // while one of their windows has the X focus. With no window manager the X
  // focus follows the pointer, which an earlier test may have left outside
  // every window, so the pointer goes into the front window first.
  testing::InputWindow front;
  const POINT inside = front.screen_point(40, 40);
  ASSERT_TRUE(run_xdotool(L"mousemove " + std::to_wstring(inside.x) + L" " + std::to_wstring(inside.y)));
  McpSession session;
  EXPECT_EQ(session.status(), ready_status);
  // Under Wine a key from xdotool is now and then lost after a window
  // change, so a press that shows nothing is made again, a few times.
  bool listened = false;
  for (int attempt = 0; attempt < 4 && !listened; ++attempt) {
    ASSERT_TRUE(front.bring_to_front());
    lift_modifiers();
    HeldKeys talk(L"ctrl+space");
    ASSERT_TRUE(talk.pressed());
    listened = wait_until([&] { return session.status() == listening_status; }, 10s);
    ASSERT_TRUE(talk.release());
    status_becomes(session, ready_status);
  }
  EXPECT_TRUE(listened) << "no press of the talk key was heard: " << app.err();

  // The press may have woken the voice-process child too; no child outlives
  // the app.
  const std::vector<UniqueHandle> all = sorvel_children_of(app.process_id());
  toggle_off(app);
  EXPECT_TRUE(all_ended(children, 30s)) << "the Voice ID child outlived the app";
  EXPECT_TRUE(all_ended(all, 30s)) << "a child outlived the app";
}

TEST_F(VoiceApp, TryVoiceSaysItsAnswerThroughItsOwnVoiceChild) {
  RunningSorvel run(L"try voice", outputs.path(), L"try-voice");
  const std::optional<RECT> face = testing::open_try_voice_text_box(run);
  ASSERT_TRUE(face);
  const DWORD pid = run.process_id();
  ASSERT_TRUE(run_xdotool(L"type \"Hello there.\""));
  ASSERT_TRUE(run_xdotool(L"key Return"));

  const std::filesystem::path said = *voice_folder(*make_windows_platform()) / L"tts-texts.txt";
  EXPECT_TRUE(wait_until([&] { return testing::file_text(said) == "3 1\tyou said: hello there.\n"; }, 60s))
      << testing::file_text(said) << run.err();
  const std::vector<UniqueHandle> children = sorvel_children_of(pid);
  EXPECT_EQ(children.size(), 1u);

  toggle_off(run);
  EXPECT_TRUE(all_ended(children, 30s)) << "the voice-process child outlived the app";
}

// The hearing server's life in a running copy: with the wake word on, the
// get-ready starts our whisper-server stand-in with the arguments hearing
// needs; neither a toggle nor a killed Sorvel leaves it behind.
class WakeWordApp : public VoiceApp {
 protected:
  void SetUp() override {
    VoiceApp::SetUp();
    const PlatformPtr platform = make_windows_platform();
    const std::optional<std::filesystem::path> model =
        hearing_model_path(*platform, current_hearing_model(*platform));
    ASSERT_TRUE(model.has_value());
    model_folder = model->parent_path();
    std::filesystem::copy_file(testing::beside_this_program(L"standin_whisper_server.exe"),
                               *whisper_folder(*platform) / L"whisper-server.exe",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Starts the copy and waits for its hearing server, checking how it was
  // started.
  std::vector<UniqueHandle> start_hearing(RunningSorvel& app) {
    std::vector<UniqueHandle> servers;
    EXPECT_TRUE(app.started());
    EXPECT_TRUE(wait_until(
        [&] { return !(servers = children_of(app.process_id(), L"whisper-server.exe")).empty(); }, 60s))
        << app.err();
    std::vector<testing::Record> records;
    EXPECT_TRUE(wait_until([&] { return !(records = testing::records_in(model_folder)).empty(); }, 30s));
    if (records.empty()) return servers;
    const std::vector<std::string> args = records[0].all("arg");
    EXPECT_GE(args.size(), 6u);
    if (args.size() >= 6) {
      EXPECT_EQ(args[0], "--model");
      EXPECT_EQ(path_from_utf8(args[1]).parent_path(), model_folder);
      EXPECT_EQ(args[2], "--host");
      EXPECT_EQ(args[3], "127.0.0.1");
      EXPECT_EQ(args[4], "--port");
    }
    EXPECT_EQ(records[0].get("job"), "yes");
    return servers;
  }

  ScopedEnv wake{"SORVEL_WAKE_WORD", "on"};
  std::filesystem::path model_folder;
};

TEST_F(WakeWordApp, TheHearingServerStartsWithTheAppAndEndsWithItsToggle) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  const std::vector<UniqueHandle> servers = start_hearing(app);
  ASSERT_EQ(servers.size(), 1u) << app.err();
  toggle_off(app);
  EXPECT_TRUE(all_ended(servers, 30s)) << "the hearing server outlived the app";
}

TEST_F(WakeWordApp, AKilledSorvelTakesItsHearingServerWithIt) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  const std::vector<UniqueHandle> servers = start_hearing(app);
  ASSERT_EQ(servers.size(), 1u) << app.err();
  const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, app.process_id()));
  ASSERT_TRUE(process);
  ASSERT_TRUE(TerminateProcess(process.get(), 9));
  EXPECT_TRUE(all_ended(servers, 30s)) << "the hearing server outlived a killed Sorvel";
}

}  // namespace
}  // namespace sorvel
