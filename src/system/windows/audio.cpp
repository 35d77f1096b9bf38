// Sound through Core Audio in shared mode on the default console endpoints:
// the devices behind the portable capture and playback loops, and the checks
// of the microphone, the speakers and the microphone consent.
#include <windows.h>
// After windows.h, which they need.
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "system/detached.h"
#include "system/windows/registry.h"
#include "system/windows/windows_platform.h"
#include "text.h"
#include "voice/audio.h"

namespace sorvel {

namespace {

using Microsoft::WRL::ComPtr;

constexpr REFERENCE_TIME device_buffer = 2'000'000;  // 200 ms
constexpr DWORD convert_flags = 0x88000000;          // AUTOCONVERTPCM | SRC_DEFAULT_QUALITY

std::string hresult_text(HRESULT hr) {
  char text[32];
  snprintf(text, sizeof text, "Audio error 0x%08lX.", static_cast<unsigned long>(hr));
  return text;
}

Done checked(HRESULT hr) {
  if (FAILED(hr)) return fail(hresult_text(hr));
  return done();
}

// COM for the calling thread, for as long as the value lives.
struct ComThread {
  bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  ~ComThread() {
    if (ok) CoUninitialize();
  }
};

Result<ComPtr<IMMDevice>> default_device(EDataFlow flow) {
  ComPtr<IMMDeviceEnumerator> devices;
  if (HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    IID_PPV_ARGS(devices.GetAddressOf()));
      FAILED(hr))
    return fail(hresult_text(hr));
  ComPtr<IMMDevice> device;
  if (HRESULT hr = devices->GetDefaultAudioEndpoint(flow, eConsole, device.GetAddressOf()); FAILED(hr))
    return fail(hresult_text(hr));
  if (!device) return fail(hresult_text(E_POINTER));
  return device;
}

// An initialised shared-mode client of the default endpoint for 32-bit float
// mono at the rate; Windows converts from the device's own format.
Result<ComPtr<IAudioClient>> open_audio_client(EDataFlow flow, DWORD rate) {
  auto device = default_device(flow);
  if (!device) return fail(device.error());
  ComPtr<IAudioClient> client;
  if (HRESULT hr = (*device)->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(client.GetAddressOf()));
      FAILED(hr))
    return fail(hresult_text(hr));
  if (!client) return fail(hresult_text(E_POINTER));
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = 1;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = rate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 32;
  format.cbSize = 0;
  if (HRESULT hr =
          client->Initialize(AUDCLNT_SHAREMODE_SHARED, convert_flags, device_buffer, 0, &format, nullptr);
      FAILED(hr))
    return fail(hresult_text(hr));
  return client;
}

class WasapiCapture final : public CaptureDevice {
 public:
  WasapiCapture(ComPtr<IAudioClient> client, ComPtr<IAudioCaptureClient> capture)
      : client_(std::move(client)), capture_(std::move(capture)) {}
  ~WasapiCapture() override { client_->Stop(); }
  Result<std::uint32_t> next_packet_size() override {
    UINT32 frames = 0;
    if (auto d = checked(capture_->GetNextPacketSize(&frames)); !d) return fail(d.error());
    return frames;
  }
  Result<CapturePacket> take_packet() override {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    if (auto d = checked(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr)); !d)
      return fail(d.error());
    return CapturePacket{frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0,
                         reinterpret_cast<const float*>(data)};
  }
  Done release_packet(std::uint32_t frames) override { return checked(capture_->ReleaseBuffer(frames)); }

 private:
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> capture_;
};

Result<std::unique_ptr<CaptureDevice>> open_capture() {
  auto client = open_audio_client(eCapture, 16000);
  if (!client) return fail(client.error());
  ComPtr<IAudioCaptureClient> capture;
  if (auto d = checked((*client)->GetService(IID_PPV_ARGS(capture.GetAddressOf()))); !d)
    return fail(d.error());
  if (auto d = checked((*client)->Start()); !d) return fail(d.error());
  return std::unique_ptr<CaptureDevice>(
      std::make_unique<WasapiCapture>(std::move(*client), std::move(capture)));
}

class WasapiRender final : public RenderDevice {
 public:
  WasapiRender(ComPtr<IAudioClient> client, ComPtr<IAudioRenderClient> render, std::uint32_t frames)
      : client_(std::move(client)), render_(std::move(render)), frames_(frames) {}
  std::uint32_t buffer_frames() const override { return frames_; }
  Result<std::uint32_t> padding() override {
    UINT32 queued = 0;
    if (auto d = checked(client_->GetCurrentPadding(&queued)); !d) return fail(d.error());
    return queued;
  }
  Done write(std::span<const float> samples) override {
    BYTE* data = nullptr;
    const UINT32 n = static_cast<UINT32>(samples.size());
    if (auto d = checked(render_->GetBuffer(n, &data)); !d) return d;
    std::memcpy(data, samples.data(), samples.size_bytes());
    return checked(render_->ReleaseBuffer(n, 0));
  }
  Done start() override { return checked(client_->Start()); }
  Done stop() override { return checked(client_->Stop()); }
  Done reset() override { return checked(client_->Reset()); }

 private:
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioRenderClient> render_;
  std::uint32_t frames_;
};

Result<std::unique_ptr<RenderDevice>> open_render() {
  auto client = open_audio_client(eRender, 24000);
  if (!client) return fail(client.error());
  ComPtr<IAudioRenderClient> render;
  if (auto d = checked((*client)->GetService(IID_PPV_ARGS(render.GetAddressOf()))); !d)
    return fail(d.error());
  UINT32 frames = 0;
  if (auto d = checked((*client)->GetBufferSize(&frames)); !d) return fail(d.error());
  return std::unique_ptr<RenderDevice>(
      std::make_unique<WasapiRender>(std::move(*client), std::move(render), frames));
}

AudioTiming real_timing() {
  return AudioTiming{
      [] {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
      },
      [](Duration d) { std::this_thread::sleep_for(d); }};
}

bool is_deny(const std::optional<std::string>& value) {
  return value && equals_ascii_nocase(*value, "deny");
}

}  // namespace

std::unique_ptr<MicCapture> WindowsPlatform::start_audio_input(Sender<MicBlock> blocks) const {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    start_detached([blocks = std::move(blocks), stop]() mutable {
      ComThread com;
      capture_loop(open_capture, std::move(blocks), stop, real_timing());
    });
  } catch (...) {
    // No thread, no capture: the voice thread counts it as a failure and
    // tries again later.
    return nullptr;
  }
  return std::make_unique<StopOnDrop>(stop);
}

std::unique_ptr<Speaker> WindowsPlatform::start_audio_output() const {
  auto queue = std::make_shared<SpeakerQueue>();
  try {
    start_detached([queue] {
      ComThread com;
      audio_out_loop(queue, open_render, real_timing());
    });
  } catch (...) {
    return nullptr;
  }
  return std::make_unique<QueueSpeaker>(queue);
}

AudioDevices WindowsPlatform::audio_devices_present() const {
  ComThread com;
  AudioDevices found;
  found.capture = static_cast<bool>(default_device(eCapture));
  found.playback = static_cast<bool>(default_device(eRender));
  return found;
}

MicrophoneAccess WindowsPlatform::microphone_allowed() const {
  const std::string key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
  auto top = read_hkcu_string(key, "Value");
  if (!top) return MicrophoneAccess::Unknown;
  if (is_deny(top) || is_deny(read_hkcu_string(key + "\\NonPackaged", "Value")))
    return MicrophoneAccess::Denied;
  return MicrophoneAccess::Allowed;
}

Done WindowsPlatform::open_microphone_settings() const {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", L"ms-settings:privacy-microphone", nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail("Windows Settings did not open.");
  return done();
}

}  // namespace sorvel
