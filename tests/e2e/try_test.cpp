// `try notepad`, `doctor --json`, `times` and `try screen-text` as a person
// meets them, each with data folders of its own on the one display, one after
// another. xdotool plays the person.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include "e2e/face_windows.h"
#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "system/files.h"
#include "system/sockets.h"
#include "system/windows/windows_platform.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"
#include "windows/voice_files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::RunningSorvel;
using testing::wait_until;

// The Notepad windows on the desktop, newest last as the system lists them.
std::vector<HWND> notepad_windows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(w, name, 32);
        if (std::wstring(name) == L"Notepad" && IsWindowVisible(w))
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string edit_text(HWND notepad) {
  HWND edit = FindWindowExW(notepad, nullptr, L"Edit", nullptr);
  if (!edit) return {};
  wchar_t buf[8192];
  const LRESULT n = SendMessageW(edit, WM_GETTEXT, std::size(buf), reinterpret_cast<LPARAM>(buf));
  return from_wide(std::wstring_view(buf, static_cast<std::size_t>(n)));
}

// Ends the Notepad a run opened, by its process.
void end_notepad(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!pid) return;
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return;
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

class Try : public testing::DataFolders {
 protected:
  Try() : DataFolders("try") {}
  void TearDown() override {
    for (HWND w : notepad_windows()) end_notepad(w);
    testing::end_children_of(started_ids);
  }
  ProgramRun run(const std::wstring& args) {
    ProgramRun r = testing::run_program(testing::beside_this_program(L"sorvel.exe"), args, {}, 60000);
    started_ids.push_back(r.process_id);
    return r;
  }
  std::vector<DWORD> started_ids;
  testing::StandInPowerShell powershell;
};

TEST_F(Try, NotepadTypesTheSampleAndTheXEndsTheRun) {
  ASSERT_TRUE(notepad_windows().empty()) << "a Notepad was open before the try";
  RunningSorvel sorvel(L"try notepad", outputs.path(), L"try-notepad");
  ASSERT_TRUE(sorvel.started());
  started_ids.push_back(sorvel.process_id());
  const std::string done = "Done.\nClick the X on Sorvel to close.\n";
  ASSERT_TRUE(wait_until([&] { return sorvel.out().find(done) != std::string::npos; }, 90s))
      << sorvel.out() << sorvel.err();
  EXPECT_EQ(sorvel.out(), "Hands off. Touch the mouse or keyboard to pause me. Esc twice stops.\n" + done);
  const std::vector<HWND> opened = notepad_windows();
  ASSERT_EQ(opened.size(), 1u);
  const std::string typed = edit_text(opened.front());
  EXPECT_EQ(typed, "Hello from Sorvel. \u09AC\u09BE\u0982\u09B2\u09BE \U0001F600 ");
  EXPECT_EQ(typed.size(), 40u);

  // The run goes on after its scenario, until the person clicks the X.
  EXPECT_FALSE(sorvel.wait_exit(1000ms).has_value());
  const std::optional<RECT> face = testing::wait_for_face(sorvel.process_id());
  ASSERT_TRUE(face) << sorvel.err();
  ASSERT_TRUE(testing::run_xdotool(L"mousemove " + std::to_wstring(face->left + 60) + L" " +
                                   std::to_wstring(face->top + 60)));
  Sleep(500);
  ASSERT_TRUE(testing::move_and_click(face->left + 14, face->top + 14));
  const std::optional<DWORD> code = sorvel.wait_exit(30000ms);
  ASSERT_TRUE(code.has_value()) << "the try did not end";
  EXPECT_EQ(*code, 0u) << sorvel.err();
}

const std::string hands_off = "Hands off. Touch the mouse or keyboard to pause me. Esc twice stops.\n";
const std::string close_hint = "Click the X on Sorvel to close.\n";
const std::string sample = "Hello from Sorvel. \u09AC\u09BE\u0982\u09B2\u09BE \U0001F600 ";

std::string copies(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += sample;
  return out;
}

// The one Notepad a try opened, once it is up; none, with the test failed,
// when none came or more than one.
HWND the_opened_notepad(const RunningSorvel& sorvel) {
  std::vector<HWND> opened;
  if (!wait_until([&] { return !(opened = notepad_windows()).empty(); }, 60s)) {
    ADD_FAILURE() << "no Notepad came: " << sorvel.out() << sorvel.err();
    return nullptr;
  }
  if (opened.size() != 1) {
    ADD_FAILURE() << opened.size() << " Notepads are open";
    return nullptr;
  }
  return opened.front();
}

bool any_key_held() {
  for (int key = 1; key < 255; ++key)
    if (GetAsyncKeyState(key) & 0x8000) return true;
  return false;
}

TEST_F(Try, DragTypesFiveCopiesThatTheDragsLeaveAsTheyWere) {
  RunningSorvel sorvel(L"try drag", outputs.path(), L"try-drag");
  ASSERT_TRUE(sorvel.started());
  ASSERT_TRUE(wait_until([&] { return sorvel.out().ends_with(close_hint); }, 180s))
      << sorvel.out() << sorvel.err();
  EXPECT_EQ(sorvel.out(), hands_off + "Done.\n" + close_hint) << sorvel.err();
  const HWND notepad = the_opened_notepad(sorvel);
  ASSERT_NE(notepad, nullptr);
  EXPECT_EQ(edit_text(notepad), copies(5));
}

// The person's key part way through the long text pauses it; Esc twice stops
// it. Either way what was typed is where it stopped, and Sorvel holds no key.
TEST_F(Try, LongIsPausedByAKeyAndStoppedByEscTwice) {
  struct Case {
    const wchar_t* keys;
    std::string line;
  };
  for (const Case& c : {Case{L"key shift", "Paused: you took over. I let go of everything.\n"},
                        Case{L"key --delay 150 Escape Escape", "Stopped. I let go of everything.\n"}}) {
    SCOPED_TRACE(from_wide(c.keys));
    RunningSorvel sorvel(L"try long", outputs.path(), L"try-long");
    ASSERT_TRUE(sorvel.started());
    started_ids.push_back(sorvel.process_id());
    const HWND notepad = the_opened_notepad(sorvel);
    ASSERT_NE(notepad, nullptr);
    // Sorvel's click on the editor left the pointer in Notepad, so the X
    // focus, and with it xdotool's keys, are there.
    ASSERT_TRUE(wait_until([&] { return !edit_text(notepad).empty(); }, 60s)) << sorvel.err();
    ASSERT_TRUE(testing::run_xdotool(c.keys));
    ASSERT_TRUE(wait_until([&] { return sorvel.out().ends_with(close_hint); }, 60s))
        << sorvel.out() << sorvel.err();
    EXPECT_EQ(sorvel.out(), hands_off + c.line + close_hint) << sorvel.err();
    Sleep(500);
    const std::string typed = edit_text(notepad);
    EXPECT_FALSE(typed.empty());
    EXPECT_LT(typed.size(), copies(20).size());
    EXPECT_TRUE(copies(20).starts_with(typed)) << typed;
    EXPECT_FALSE(any_key_held());
    end_notepad(notepad);
  }
}

// The person's pointer part way through the long text pauses it; Sorvel's
// own moves before the text (and Wine putting the pointer back after them)
// do not, so untouched it types everything.
TEST_F(Try, LongIsPausedByThePersonsMoveButNotBySorvelsOwn) {
  for (const bool person_moves : {true, false}) {
    SCOPED_TRACE(person_moves ? "the person moves" : "nobody moves");
    RunningSorvel sorvel(L"try long", outputs.path(),
                         person_moves ? L"try-long-moved" : L"try-long-untouched");
    ASSERT_TRUE(sorvel.started());
    started_ids.push_back(sorvel.process_id());
    const HWND notepad = the_opened_notepad(sorvel);
    ASSERT_NE(notepad, nullptr);
    if (person_moves) {
      ASSERT_TRUE(wait_until([&] { return !edit_text(notepad).empty(); }, 60s)) << sorvel.err();
      // Within Notepad, away from where Sorvel clicked (its middle), in two
      // steps as a hand moves.
      RECT at{};
      GetWindowRect(notepad, &at);
      const LONG x = (at.left + at.right) / 2 + 60, y = (at.top + at.bottom) / 2 + 40;
      ASSERT_TRUE(testing::run_xdotool(L"mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y) +
                                       L" sleep 0.05 mousemove " + std::to_wstring(x + 30) + L" " +
                                       std::to_wstring(y + 10)));
    }
    ASSERT_TRUE(wait_until([&] { return sorvel.out().ends_with(close_hint); }, 120s))
        << sorvel.out() << sorvel.err();
    const std::string line = person_moves ? "Paused: you took over. I let go of everything.\n" : "Done.\n";
    EXPECT_EQ(sorvel.out(), hands_off + line + close_hint) << sorvel.err();
    Sleep(500);
    const std::string typed = edit_text(notepad);
    if (person_moves) {
      EXPECT_FALSE(typed.empty());
      EXPECT_LT(typed.size(), copies(20).size());
      EXPECT_TRUE(copies(20).starts_with(typed)) << typed;
    } else {
      EXPECT_EQ(typed, copies(20));
    }
    EXPECT_FALSE(any_key_held());
    end_notepad(notepad);
  }
}

// Under Wine about half of these runs end with "The screen changed, so I did
// not do it.": the screen check after Confirm finds Notepad's area changed,
// and Wine, unlike Windows, shows Sorvel's own question caption and glow in
// its screenshots. Run it by hand with --gtest_also_run_disabled_tests.
TEST_F(Try, DISABLED_AskTypesItsRiskyWordOnceConfirmed) {
  const std::string ask = "del is only a word here ";
  RunningSorvel sorvel(L"try ask", outputs.path(), L"try-ask");
  ASSERT_TRUE(sorvel.started());
  started_ids.push_back(sorvel.process_id());
  const HWND notepad = the_opened_notepad(sorvel);
  ASSERT_NE(notepad, nullptr);
  std::optional<RECT> bar;
  ASSERT_TRUE(wait_until([&] { return (bar = testing::question_bar(sorvel.process_id())).has_value(); }, 60s))
      << sorvel.out() << sorvel.err();
  EXPECT_EQ(edit_text(notepad), "");
  // With no window manager the X focus goes with the pointer, and Notepad
  // without it hides its caret, which would read as a changed screen: the
  // pointer goes straight back into Notepad after the click, as the focus
  // would have stayed there on Windows.
  RECT at{};
  GetWindowRect(notepad, &at);
  const POINT confirm = testing::confirm_on_bar(*bar);
  ASSERT_TRUE(testing::run_xdotool(L"mousemove " + std::to_wstring(confirm.x) + L" " +
                                   std::to_wstring(confirm.y) + L" sleep 0.3 click 1 mousemove " +
                                   std::to_wstring((at.left + at.right) / 2) + L" " +
                                   std::to_wstring((at.top + at.bottom) / 2)));
  ASSERT_TRUE(wait_until([&] { return sorvel.out().ends_with(close_hint); }, 60s))
      << sorvel.out() << sorvel.err();
  EXPECT_EQ(sorvel.out(), hands_off + "Done.\n" + close_hint) << sorvel.err();
  EXPECT_EQ(edit_text(notepad), ask);
  end_notepad(notepad);
}

TEST_F(Try, AskLeftUnansweredTypesNothingAndPauses) {
  RunningSorvel sorvel(L"try ask", outputs.path(), L"try-ask-unanswered");
  ASSERT_TRUE(sorvel.started());
  started_ids.push_back(sorvel.process_id());
  const HWND notepad = the_opened_notepad(sorvel);
  ASSERT_NE(notepad, nullptr);
  ASSERT_TRUE(wait_until([&] { return sorvel.out().ends_with(close_hint); }, 90s))
      << sorvel.out() << sorvel.err();
  EXPECT_EQ(sorvel.out(), hands_off + "Paused: you took over. I let go of everything.\n" + close_hint)
      << sorvel.err();
  EXPECT_EQ(edit_text(notepad), "");
}

TEST_F(Try, DoctorOnANewPrefixSaysWhatIsMissingInOneLine) {
  ProgramRun doctor = run(L"doctor --json");
  EXPECT_EQ(doctor.exit_code, 0u) << doctor.err;
  const std::string whisper = path_to_utf8(local.path() / L"Sorvel" / L"whisper" / L"whisper-server.exe");
  std::string escaped;
  for (char c : whisper) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(
      doctor.out,
      "[{\"fine\":true,\"part\":\"Settings\",\"words\":\"Read fine, or not made yet.\"},"
      "{\"fine\":true,\"part\":\"Monitors\",\"words\":\"1 found, scaled 100%.\"},"
      "{\"fine\":false,\"part\":\"Picture\",\"words\":\"The screen came out black. It may be protected or "
      "locked.\"},"
      "{\"fine\":true,\"part\":\"Mouse and keyboard\",\"words\":\"Allowed.\"},"
      "{\"fine\":true,\"part\":\"Microphone\",\"words\":\"There is one. It was not opened.\"},"
      "{\"fine\":true,\"part\":\"Speakers\",\"words\":\"There are some. Nothing was played.\"},"
      "{\"fine\":false,\"part\":\"Whisper and Kokoro\",\"words\":\"Voice is not installed: " +
          escaped +
          " is missing.\"},"
          "{\"fine\":true,\"part\":\"Voice ID\",\"words\":\"The Voice ID model is not installed.\"},"
          "{\"fine\":false,\"part\":\"llama.cpp\",\"words\":\"llama.cpp was not found, so the local model "
          "cannot run.\"},"
          "{\"fine\":false,\"part\":\"Models\",\"words\":\"No models folder chosen: sorvel brain local "
          "<folder>\"},"
          "{\"fine\":false,\"part\":\"Claude Code\",\"words\":\"Not installed. Only needed to use it as the "
          "brain.\"},"
          "{\"fine\":false,\"part\":\"Claude API key\",\"words\":\"Not there. Only needed for the Claude "
          "API.\"},"
          "{\"fine\":false,\"part\":\"Codex\",\"words\":\"Not installed. Only needed to use it as the "
          "brain.\"},"
          "{\"fine\":false,\"part\":\"Gemini API key\",\"words\":\"Not there. Only needed for Gemini "
          "Live.\"}]\n");
  EXPECT_EQ(doctor.err, "");
}

TEST_F(Try, DoctorWithEverythingInPlaceFindsItAllAndShowsNoKey) {
  testing::InputWindow drawn;
  ASSERT_TRUE(drawn.bring_to_front());
  const PlatformPtr platform = make_windows_platform();
  testing::place_stand_in_voice_files(*platform);
  testing::TempFolder bin("doctor-bin"), home("doctor-home"), models("doctor-models");
  // Found, never run.
  std::filesystem::copy_file(testing::beside_this_program(L"standin_claude.exe"), bin.path() / L"claude.exe");
  std::filesystem::copy_file(testing::beside_this_program(L"standin_codex.exe"), bin.path() / L"codex.exe");
  for (const std::filesystem::path& folder :
       {home.path() / L".claude", data(L"codex") / L"home", models.path() / L"qwen"})
    std::filesystem::create_directories(folder);
  ASSERT_TRUE(write_file_flushed(home.path() / L".claude" / L".credentials.json", "{}"));
  ASSERT_TRUE(write_file_flushed(data(L"codex") / L"home" / L"auth.json", "{}"));
  ASSERT_TRUE(write_file_flushed(models.path() / L"qwen" / L"qwen-7b.gguf", "GGUF"));
  ASSERT_TRUE(platform->store_key("gemini-api-key", "stored-gemini-key"));
  std::wstring old_path(32768, L'\0');
  old_path.resize(GetEnvironmentVariableW(L"PATH", old_path.data(), static_cast<DWORD>(old_path.size())));
  const std::string path = path_to_utf8(bin.path()) + ";" + from_wide(old_path);
  const ProgramRun doctor = testing::run_program(
      testing::beside_this_program(L"sorvel.exe"), L"doctor --json",
      {{"PATH", path},
       {"USERPROFILE", path_to_utf8(home.path())},
       {"ANTHROPIC_API_KEY", "sk-ant-doctor-key"},
       {"GEMINI_API_KEY", std::nullopt},
       {"SORVEL_LLAMA_SERVER", path_to_utf8(testing::beside_this_program(L"standin_llama_server.exe"))},
       {"SORVEL_MODELS_FOLDER", path_to_utf8(models.path())}},
      60000);
  ASSERT_TRUE(platform->store_key("gemini-api-key", std::nullopt));
  EXPECT_EQ(doctor.exit_code, 0u) << doctor.err;
  EXPECT_EQ(doctor.err, "");
  const nlohmann::json rows = nlohmann::json::parse(doctor.out, nullptr, false);
  ASSERT_TRUE(rows.is_array()) << doctor.out;
  EXPECT_EQ(rows.size(), 14u);
  for (const nlohmann::json& row : rows) EXPECT_TRUE(row.value("fine", false)) << row.dump();
  EXPECT_NE(doctor.out.find("\"words\":\"Seen, 1280 by 800. It stayed on this PC.\""), std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("\"words\":\"ANTHROPIC_API_KEY is set. It is not shown.\""), std::string::npos);
  EXPECT_NE(doctor.out.find("\"words\":\"Kept in the system's safe store. It is not shown.\""),
            std::string::npos);
  EXPECT_EQ(doctor.out.find("sk-ant-doctor-key"), std::string::npos);
  EXPECT_EQ(doctor.out.find("stored-gemini-key"), std::string::npos);
}

TEST_F(Try, TimesMakesHandTimesOnceThenReports) {
  const std::filesystem::path hand = roaming.path() / L"Sorvel" / L"hand-times.csv";
  ProgramRun first = run(L"times");
  EXPECT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_TRUE(
      first.out.starts_with("Made " + path_to_utf8(hand) +
                            " for your times by hand. Fill it in and run this again.\n\n## Test tasks\n"))
      << first.out;
  EXPECT_EQ(read_whole_file(hand).value_or("").size(), 234u);
  ProgramRun second = run(L"times");
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_TRUE(second.out.starts_with("## Test tasks\n")) << second.out;
  EXPECT_TRUE(second.out.ends_with("No task times yet: use Sorvel, and each request is written down.\n\n"));
  EXPECT_EQ(run(L"times --since 2025-3-01").err, "Use: sorvel times [--since YYYY-MM-DD]\n");
}

TEST_F(Try, ScreenTextReadsTheFrontWindowOrSaysThereIsNone) {
  const std::string countdown =
      "Click the window to read. Reading in 3...\nClick the window to read. Reading in 2...\n"
      "Click the window to read. Reading in 1...\n";
  // In a Wine session that has just started, a window of Wine's own desktop
  // is in front until another window has been in front and gone.
  const PlatformPtr platform = make_windows_platform();
  if (platform->front_window()) {
    testing::Notepad first;
    ASSERT_NE(first.edit(), nullptr) << "notepad did not start";
    SetForegroundWindow(first.window());
    (void)wait_until([&] { return GetForegroundWindow() == first.window(); });
  }
  (void)wait_until([&] { return !platform->front_window().has_value(); }, 15s);
  ProgramRun nothing = run(L"try screen-text");
  EXPECT_EQ(nothing.exit_code, 1u);
  EXPECT_EQ(nothing.out, countdown);
  EXPECT_EQ(nothing.err, "No window is in front.\n");

  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
  SetForegroundWindow(notepad.window());
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == notepad.window(); }));
  ProgramRun read = run(L"try screen-text");
  EXPECT_EQ(read.exit_code, 0u) << read.err;
  EXPECT_TRUE(read.out.starts_with(countdown +
                                   "notepad, title \"Untitled - Notepad\"\n0 named of 0 things, read in "))
      << read.out;
  EXPECT_TRUE(read.out.ends_with(" ms.\n")) << read.out;
}

// Writes a request into the bar of a running copy as the person does: a
// click on the face opens the text box, and the keyboard's Enter sends it.
bool ask_in_the_bar(const RunningSorvel& sorvel, const std::string& request) {
  const std::optional<RECT> face = testing::wait_for_face(sorvel.process_id());
  if (!face) return false;
  if (!testing::open_text_box(sorvel.process_id(), *face)) return false;
  if (!testing::run_xdotool(L"type \"" + to_wide(request) + L"\"")) return false;
  Sleep(800);
  return testing::run_xdotool(L"key Return") &&
         wait_until([&] { return !testing::window_of_size(sorvel.process_id(), 370, -1); }, 20s);
}

// The copies that ask the Claude API ask this test's scripted server.
class TryWithBrain : public Try {
 protected:
  TryWithBrain() {
    const std::map<std::string, std::optional<std::string>> env = {
        {"SORVEL_BRAIN", "claude"},
        {"SORVEL_WAY", std::nullopt},
        {"SORVEL_PRIVATE", std::nullopt},
        {"ANTHROPIC_API_KEY", "sk-ant-e2e-test"},
        {"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())}};
    for (const auto& [name, value] : env) scoped.push_back(std::make_unique<testing::ScopedEnv>(name, value));
  }
  void toggle_off(RunningSorvel& sorvel) {
    const ProgramRun toggle = run(L"app --toggle");
    EXPECT_EQ(toggle.exit_code, 0u) << toggle.err;
    EXPECT_EQ(sorvel.wait_exit(30s).value_or(99), 0u) << sorvel.err();
  }

  testing::ScriptedMessagesServer server;
  std::vector<std::unique_ptr<testing::ScopedEnv>> scoped;
};

// What the window page's server answers to a GET of `path`, its head cut off.
std::string page_body(std::uint16_t port, const std::string& path) {
  auto s = connect_loopback(port, 5s);
  if (!s) return {};
  (*s)->set_read_limit(20s);
  (void)(*s)->write_all("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  std::string all;
  for (std::string chunk; !(chunk = (*s)->read_some(4096)).empty();) all += chunk;
  const std::size_t end = all.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : all.substr(end + 4);
}

// The scripted brain looks, opens Notepad, looks again and types. `try app`
// does it with its page window, here through the stand-in loader beside a
// copy of the program, and that page lists the request.
TEST_F(TryWithBrain, BrainAndAppLookOpenNotepadAndTypeWhatWasAsked) {
  namespace sse = testing::sse;
  using json = nlohmann::json;
  const std::string request = "Open Notepad and type hello from Sorvel";
  // Something drawn on the screen: an all-black desktop is refused as locked.
  testing::InputWindow drawn;
  ASSERT_TRUE(drawn.bring_to_front());
  testing::TempFolder copy("try-app-copy");
  const testing::ScopedEnv log("WEBVIEW2_STANDIN_LOG", path_to_utf8(outputs.path() / L"webview2.log"));
  std::filesystem::copy_file(testing::beside_this_program(L"sorvel.exe"), copy.path() / L"sorvel.exe");
  std::filesystem::copy_file(testing::beside_this_program(L"standin_webview2.dll"),
                             copy.path() / L"WebView2Loader.dll");
  int tries = 0;
  for (const wchar_t* word : {L"brain", L"app"}) {
    SCOPED_TRACE(from_wide(word));
    server.push(
        testing::Script::stream(sse::reply(sse::tool_use_block("toolu_1", "look", {"{}"}), "tool_use")));
    server.push(testing::Script::stream(sse::reply(
        sse::tool_use_block("toolu_2", "act", {json{{"action", "app"}, {"target", "notepad"}}.dump()}),
        "tool_use")));
    // A model takes a while to answer; this one looks again only once the
    // Notepad it opened is in front, or the letters could go before it is.
    testing::Script look_again =
        testing::Script::stream(sse::reply(sse::tool_use_block("toolu_3", "look", {"{}"}), "tool_use"));
    look_again.sent = [](std::size_t index) {
      if (index != 0) return;
      (void)wait_until(
          [] {
            const std::vector<HWND> open = notepad_windows();
            return open.size() == 1 && GetForegroundWindow() == open.front();
          },
          30s);
      Sleep(300);
    };
    server.push(std::move(look_again));
    server.push(testing::Script::stream(
        sse::reply(sse::tool_use_block("toolu_4", "act",
                                       {json{{"action", "type"}, {"text", "hello from Sorvel"}}.dump()}),
                   "tool_use")));
    server.push(testing::Script::stream(sse::reply(sse::text_block({"I typed it."}))));
    const std::size_t asked_before = server.requests().size();

    const bool app = std::wstring(word) == L"app";
    RunningSorvel sorvel(std::wstring(L"try ") + word, outputs.path(), std::wstring(L"try-") + word, {},
                         app ? copy.path() / L"sorvel.exe" : testing::beside_this_program(L"sorvel.exe"));
    ASSERT_TRUE(sorvel.started());
    started_ids.push_back(sorvel.process_id());
    ASSERT_TRUE(wait_for_door(sorvel)) << sorvel.err();
    ASSERT_TRUE(ask_in_the_bar(sorvel, request)) << sorvel.err();
    const HWND notepad = the_opened_notepad(sorvel);
    ASSERT_NE(notepad, nullptr);
    EXPECT_TRUE(wait_until([&] { return edit_text(notepad) == "hello from Sorvel"; }, 60s))
        << edit_text(notepad);
    ++tries;
    EXPECT_TRUE(wait_until(
        [&] {
          const std::string kept = file(L"history.jsonl").value_or("");
          std::size_t finished = 0;
          for (std::size_t at = kept.find("\"how\":\"finished\""); at != std::string::npos;
               at = kept.find("\"how\":\"finished\"", at + 1))
            ++finished;
          return finished == static_cast<std::size_t>(tries);
        },
        60s))
        << file(L"history.jsonl").value_or("(no history)");
    EXPECT_EQ(server.requests().size() - asked_before, 5u);

    if (app) {
      // The page at the address the loader was given lists the request.
      const std::string loaded = read_whole_file(outputs.path() / L"webview2.log").value_or("");
      std::smatch address;
      ASSERT_TRUE(std::regex_search(
          loaded, address,
          std::regex("SorvelWindow navigate http://127\\.0\\.0\\.1:([0-9]+)/([0-9a-f]{32})")))
          << loaded;
      const auto port = static_cast<std::uint16_t>(std::stoi(address[1]));
      const std::string page = page_body(port, "/" + address[2].str());
      std::smatch base;
      ASSERT_TRUE(std::regex_search(page, base, std::regex("/([0-9a-f]{32})/"))) << page.substr(0, 300);
      std::string state;
      EXPECT_TRUE(wait_until(
          [&] {
            state = page_body(port, "/" + base[1].str() + "/state?after=0");
            return state.find("\"text\":\"" + request + "\"") != std::string::npos;
          },
          30s))
          << state;
      EXPECT_NE(state.find("\"who\":\"you\""), std::string::npos) << state;
    }
    toggle_off(sorvel);
    end_notepad(notepad);

    const ProgramRun times = run(L"times");
    EXPECT_EQ(times.exit_code, 0u) << times.err;
    const std::size_t row = times.out.find("\n| 1 | ");
    ASSERT_NE(row, std::string::npos) << times.out;
    EXPECT_NE(times.out.substr(row, times.out.find('\n', row + 1) - row)
                  .find(fmt::format(" {0} ({0} finished) ", tries)),
              std::string::npos)
        << times.out;
  }
}

TEST_F(TryWithBrain, InstantDoesItsCommandsAndAsksNoBrain) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr) << "notepad did not start";
  RunningSorvel sorvel(L"try instant", outputs.path(), L"try-instant");
  ASSERT_TRUE(sorvel.started());
  started_ids.push_back(sorvel.process_id());
  ASSERT_TRUE(wait_for_door(sorvel)) << sorvel.err();
  EXPECT_TRUE(
      wait_until([&] { return sorvel.out() == "Only instant commands work. No brain is asked.\n"; }, 30s))
      << sorvel.out();
  ASSERT_TRUE(ask_in_the_bar(sorvel, "minimize notepad")) << sorvel.err();
  EXPECT_TRUE(wait_until([&] { return IsIconic(notepad.window()) != FALSE; }, 30s));
  ASSERT_TRUE(ask_in_the_bar(sorvel, "tell me a joke")) << sorvel.err();
  Sleep(3000);
  EXPECT_EQ(server.connections(), 0u);
  toggle_off(sorvel);
}

// What is typed into the bar stands for what was heard; the opening line says
// whether anything may leave the PC.
TEST_F(Try, VoiceRepeatsWhatItHearsAndSaysWhoMayHearIt) {
  {
    RunningSorvel sorvel(L"try voice", outputs.path(), L"try-voice");
    ASSERT_TRUE(sorvel.started());
    started_ids.push_back(sorvel.process_id());
    ASSERT_TRUE(ask_in_the_bar(sorvel, "Hello there.")) << sorvel.err();
    EXPECT_TRUE(wait_until([&] { return sorvel.out().ends_with("I heard: Hello there.\n"); }, 30s))
        << sorvel.out() << sorvel.err();
    EXPECT_EQ(sorvel.out(), "I repeat what I hear. Nothing is sent anywhere.\nI heard: Hello there.\n");
  }
  testing::ScopedEnv cloud("SORVEL_HEARING", "sarvam");
  RunningSorvel sorvel(L"try voice", outputs.path(), L"try-voice-sarvam");
  ASSERT_TRUE(sorvel.started());
  started_ids.push_back(sorvel.process_id());
  const std::string line =
      "I repeat what I hear. Nothing goes to a brain, but Sarvam may hear or speak it.\n";
  EXPECT_TRUE(wait_until([&] { return sorvel.out() == line; }, 30s)) << sorvel.out() << sorvel.err();
}

}  // namespace
}  // namespace sorvel
