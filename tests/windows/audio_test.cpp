// Core Audio under Wine (a null ALSA device: both endpoints, silent
// capture), and the microphone consent on the real registry.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;

TEST(AudioTest, BothDevicesArePresent) {
  auto p = make_windows_platform();
  const AudioDevices found = p->audio_devices_present();
  EXPECT_TRUE(found.capture);
  EXPECT_TRUE(found.playback);
}

TEST(AudioTest, CaptureDeliversExactBlocksUntilItsHandleIsDropped) {
  auto p = make_windows_platform();
  auto [tx, rx] = make_channel<MicBlock>(100);
  auto capture = p->start_audio_input(std::move(tx));
  ASSERT_NE(capture, nullptr);
  for (int i = 0; i < 10; ++i) {
    auto block = rx.recv_for(5s);
    ASSERT_TRUE(block) << i;
    ASSERT_FALSE(block->failed) << i;
    EXPECT_EQ(block->samples.size(), 320u);
  }
  capture.reset();
  // The thread lets go of the sender within a pass; nothing Failed comes.
  bool closed = false;
  for (int i = 0; i < 500 && !closed; ++i) {
    while (auto block = rx.recv_for(10ms)) EXPECT_FALSE(block->failed);
    closed = rx.closed();
  }
  EXPECT_TRUE(closed);
}

TEST(AudioTest, PushedSpeechPlaysUntilDoneAndALaterPushPlaysAgain) {
  auto p = make_windows_platform();
  auto speaker = p->start_audio_output();
  ASSERT_NE(speaker, nullptr);
  for (int round = 0; round < 2; ++round) {
    speaker->push(std::vector<float>(4800, 0.0f));
    EXPECT_TRUE(speaker->is_playing());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (speaker->is_playing() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(speaker->is_playing()) << round;
  }
}

constexpr wchar_t consent_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

void set_consent(const wchar_t* subkey, const wchar_t* value) {
  if (!value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, subkey, L"Value");
    return;
  }
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, subkey, L"Value", REG_SZ, value,
                            static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

TEST(AudioTest, MicrophoneConsentFollowsBothValues) {
  auto p = make_windows_platform();
  const std::wstring non_packaged = std::wstring(consent_key) + L"\\NonPackaged";
  struct Case {
    const wchar_t* top;
    const wchar_t* desktop;
    MicrophoneAccess want;
  } cases[] = {
      {nullptr, L"Deny", MicrophoneAccess::Unknown},    {L"Allow", nullptr, MicrophoneAccess::Allowed},
      {L"dEnY", L"Allow", MicrophoneAccess::Denied},    {L"Allow", L"DENY", MicrophoneAccess::Denied},
      {L"Allow", L"Prompt", MicrophoneAccess::Allowed}, {L"Denied", nullptr, MicrophoneAccess::Allowed},
  };
  for (const auto& c : cases) {
    set_consent(consent_key, c.top);
    set_consent(non_packaged.c_str(), c.desktop);
    EXPECT_EQ(p->microphone_allowed(), c.want)
        << (c.top ? from_wide(c.top) : "none") << " / " << (c.desktop ? from_wide(c.desktop) : "none");
  }
  set_consent(consent_key, nullptr);
  set_consent(non_packaged.c_str(), nullptr);
}

}  // namespace
}  // namespace sorvel
