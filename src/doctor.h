#pragma once
// `doctor`: whether each thing Sorvel depends on is in place on this PC, one
// short sentence per check. It starts nothing of the assistant, sends nothing
// anywhere and never shows a key.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "result.h"
#include "system/api_keys.h"
#include "system/platform.h"

namespace sorvel {

struct CheckResult {
  bool fine = false;
  std::string words;
  bool operator==(const CheckResult&) const = default;
};

struct DoctorCheck {
  std::string_view name;
  std::function<CheckResult(const Platform&)> check;
};

inline constexpr std::string_view check_timed_out_words = "It did not answer in 3 seconds.";

// The fixed table, in the order of the output.
std::span<const DoctorCheck> doctor_checks();

CheckResult check_settings_file(const Platform& platform);
CheckResult check_monitors(const Platform& platform);
CheckResult check_picture(const Platform& platform);
CheckResult check_mouse_and_keyboard(const Platform& platform);
CheckResult check_microphone(const Platform& platform);
CheckResult check_speakers(const Platform& platform);
CheckResult check_speech_tools(const Platform& platform);
CheckResult check_voice_id(const Platform& platform);
CheckResult check_llama_server(const Platform& platform);
CheckResult check_models_folder(const Platform& platform);
CheckResult check_claude_code(const Platform& platform);
CheckResult check_claude_key(const Platform& platform);
CheckResult check_codex(const Platform& platform);
CheckResult check_gemini_key(const Platform& platform);

// Where a key comes from, never the key itself.
CheckResult describe_api_key(const Platform& platform, ApiKeyKind kind, std::string_view service);

// The printed outcome: one line per check, or one JSON line.
std::string doctor_text(std::span<const DoctorCheck> checks, std::span<const CheckResult> results, bool json);

// Runs every check on a thread of its own, all at once, and waits for each
// in turn at most `wait` from the moment it is waited for. A check still
// running is left behind holding its share of the platform; it ends with the
// process. Always succeeds.
Done run_doctor(PlatformPtr platform, bool json, Console& console,
                std::span<const DoctorCheck> checks = doctor_checks(),
                std::chrono::milliseconds wait = std::chrono::seconds(3));

}  // namespace sorvel
