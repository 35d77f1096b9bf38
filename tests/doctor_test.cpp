#include "doctor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/captured_console.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/host_env.h"
#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

MonitorInfo monitor_at(std::uint32_t dpi) {
  return MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1280, 800}, dpi};
}

TEST(DoctorChecks, ScreenAndDevices) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> set;
    CheckResult (*check)(const Platform&);
    CheckResult expected;
  } cases[] = {
      {"two monitors",
       [](FakePlatform& p) {
         p.monitor_list = std::vector<MonitorInfo>{monitor_at(96), monitor_at(144)};
       },
       check_monitors,
       {true, "2 found, scaled 100%, 150%."}},
      {"integer division",
       [](FakePlatform& p) {
         p.monitor_list = std::vector<MonitorInfo>{monitor_at(120), monitor_at(110)};
       },
       check_monitors,
       {true, "2 found, scaled 125%, 114%."}},
      {"monitors fail",
       [](FakePlatform& p) { p.monitor_list = fail("No screen answered."); },
       check_monitors,
       {false, "No screen answered."}},
      {"no monitor",
       [](FakePlatform& p) { p.monitor_list = std::vector<MonitorInfo>{}; },
       check_picture,
       {false, "There is no monitor."}},
      {"capture fails",
       [](FakePlatform& p) { p.capture = fail("The screen came out black."); },
       check_picture,
       {false, "The screen came out black."}},
      {"capture",
       [](FakePlatform& p) { p.capture = flat_capture(1280, 800, 9); },
       check_picture,
       {true, "Seen, 1280 by 800. It stayed on this PC."}},
      {"allowed",
       [](FakePlatform& p) {
         p.caps = {true, true, true, false};
       },
       check_mouse_and_keyboard,
       {true, "Allowed."}},
      {"sees only",
       [](FakePlatform& p) {
         p.caps = {true, false, true, true};
       },
       check_mouse_and_keyboard,
       {false,
        "Not allowed yet: It can see the screen but cannot control it. It is switched on once it was "
        "tested."}},
      {"blind",
       [](FakePlatform& p) {
         p.caps = {false, true, true, true};
       },
       check_mouse_and_keyboard,
       {false,
        "Not allowed yet: It cannot see or control the screen yet. It is switched on once it was tested."}},
      {"microphone",
       [](FakePlatform& p) {
         p.audio_devices = {true, false};
       },
       check_microphone,
       {true, "There is one. It was not opened."}},
      {"no microphone",
       [](FakePlatform& p) {
         p.audio_devices = {false, true};
       },
       check_microphone,
       {false, "No microphone found. Plug one in, or set one in Windows sound settings."}},
      {"speakers",
       [](FakePlatform& p) {
         p.audio_devices = {false, true};
       },
       check_speakers,
       {true, "There are some. Nothing was played."}},
      {"no speakers",
       [](FakePlatform& p) {
         p.audio_devices = {true, false};
       },
       check_speakers,
       {false, "No speakers found."}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.set(platform);
    EXPECT_EQ(c.check(platform), c.expected) << c.what;
  }
}

TEST(DoctorChecks, KeysAreNamedByWhereTheyAreNeverShown) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> stored;
    CheckResult expected;
  } cases[] = {
      {"sk-env-secret-1234", std::nullopt, {true, "ANTHROPIC_API_KEY is set. It is not shown."}},
      {"sk-env-secret-1234", "sk-stored-secret-5678", {true, "ANTHROPIC_API_KEY is set. It is not shown."}},
      {"   ", "sk-stored-secret-5678", {true, "Kept in the system's safe store. It is not shown."}},
      {std::nullopt, "  ", {false, "Not there. Only needed for the Claude API."}},
      {std::nullopt, std::nullopt, {false, "Not there. Only needed for the Claude API."}},
  };
  for (const Case& c : cases) {
    HostEnv key("ANTHROPIC_API_KEY", c.env);
    FakePlatform platform;
    if (c.stored) platform.stored_keys[std::string(stored_key_name(ApiKeyKind::Claude))] = *c.stored;
    EXPECT_EQ(check_claude_key(platform), c.expected) << c.env.value_or("-") << c.stored.value_or("-");
  }
  HostEnv gemini("GEMINI_API_KEY", "gm-secret-9999");
  EXPECT_EQ(check_gemini_key(FakePlatform{}), (CheckResult{true, "GEMINI_API_KEY is set. It is not shown."}));
}

TEST(DoctorChecks, SettingsAndModels) {
  TempFolder data("doctor");
  FakePlatform platform;
  platform.roaming_dir = data.path();
  HostEnv models("SORVEL_MODELS_FOLDER", std::nullopt);
  EXPECT_EQ(check_settings_file(platform), (CheckResult{true, "Read fine, or not made yet."}));
  EXPECT_EQ(check_models_folder(platform),
            (CheckResult{false, "No models folder chosen: sorvel brain local <folder>"}));

  const std::string folder = path_to_utf8(data.path() / "models");
  std::filesystem::create_directories(data.path() / "models" / "empty");
  put_file(data.path() / "settings.toml", "models_folder = \"" + folder + "\"\n");
  EXPECT_EQ(check_models_folder(platform), (CheckResult{false, "No model found in " + folder + "."}));

  put_file(data.path() / "settings.toml", "this is = = not toml [\n");
  EXPECT_EQ(check_settings_file(platform),
            (CheckResult{false, "My settings file is broken, so I use the defaults."}));
}

TEST(RunDoctor, EachRowWaitsItsOwnTurnAndHungChecksAreLeftBehind) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::atomic<int> started{0};
  const DoctorCheck table[] = {
      {"First",
       [&](const Platform&) {
         ++started;
         return CheckResult{true, "One."};
       }},
      {"Hangs",
       [&, released](const Platform&) {
         ++started;
         released.wait();
         return CheckResult{true, "Too late."};
       }},
      {"Throws",
       [&](const Platform&) -> CheckResult {
         ++started;
         throw std::runtime_error("x");
       }},
      {"Codex",
       [&](const Platform&) {
         ++started;
         return CheckResult{false, "Two\n    lines"};
       }},
  };
  auto platform = std::make_shared<FakePlatform>();
  CapturedConsole console;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_doctor(platform, false, console, table, 300ms));
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(console.out_text,
            "[fine ] First: One.\n"
            "[check] Hangs: It did not answer in 3 seconds.\n"
            "[check] Throws: It did not answer in 3 seconds.\n"
            "[check] Codex: Two\n    lines\n");
  // A check that ends without an answer is not waited for.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(started.load(), 4);

  CapturedConsole json;
  EXPECT_TRUE(run_doctor(platform, true, json, table, 50ms));
  release->set_value();
  EXPECT_EQ(json.out_text,
            "[{\"fine\":true,\"part\":\"First\",\"words\":\"One.\"},"
            "{\"fine\":false,\"part\":\"Hangs\",\"words\":\"It did not answer in 3 seconds.\"},"
            "{\"fine\":false,\"part\":\"Throws\",\"words\":\"It did not answer in 3 seconds.\"},"
            "{\"fine\":false,\"part\":\"Codex\",\"words\":\"Two\\n    lines\"}]\n");
}

TEST(RunDoctor, TheWholeTableOnABarePcShowsNoKey) {
  TempFolder data("doctor");
  HostEnv path("PATH", path_to_utf8(data.path()));
  HostEnv profile("USERPROFILE", path_to_utf8(data.path()));
  HostEnv claude("ANTHROPIC_API_KEY", "sk-ant-never-printed-1");
  HostEnv gemini("GEMINI_API_KEY", std::nullopt);
  HostEnv llama("SORVEL_LLAMA_SERVER", std::nullopt);
  HostEnv models("SORVEL_MODELS_FOLDER", std::nullopt);
  auto platform = std::make_shared<FakePlatform>();
  platform->roaming_dir = data.path() / "Roaming";
  platform->local_dir = data.path() / "Local";
  platform->stored_keys[std::string(stored_key_name(ApiKeyKind::Gemini))] = "gm-never-printed-2";
  CapturedConsole console;
  EXPECT_TRUE(run_doctor(platform, true, console));
  const std::string out = console.out_text;
  EXPECT_EQ(out.find("never-printed"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  const nlohmann::json rows = nlohmann::json::parse(out);
  ASSERT_EQ(rows.size(), 14u);
  std::vector<std::string> parts;
  for (const auto& row : rows) parts.push_back(row["part"]);
  EXPECT_EQ(parts,
            (std::vector<std::string>{"Settings", "Monitors", "Picture", "Mouse and keyboard", "Microphone",
                                      "Speakers", "Whisper and Kokoro", "Voice ID", "llama.cpp", "Models",
                                      "Claude Code", "Claude API key", "Codex", "Gemini API key"}));
  EXPECT_EQ(rows[11]["words"], "ANTHROPIC_API_KEY is set. It is not shown.");
  EXPECT_EQ(rows[13]["words"], "Kept in the system's safe store. It is not shown.");
  EXPECT_EQ(rows[8]["words"], "llama.cpp was not found, so the local model cannot run.");
  EXPECT_EQ(rows[10]["words"], "Not installed. Only needed to use it as the brain.");
  EXPECT_EQ(rows[12]["words"], "Not installed. Only needed to use it as the brain.");
}

}  // namespace
}  // namespace sorvel::testing
