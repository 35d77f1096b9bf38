#pragma once
// The one way every part of Sorvel reaches the computer. The operations keep a
// fixed order (their slot numbers are given beside them) so that the Windows
// implementation and the test double stay easy to compare line by line.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "result.h"
#include "system/canvas.h"
#include "system/keys.h"
#include "system/pooled_bytes.h"

namespace sorvel {

// Time since the process-wide start instant (see clock_now). All instants in
// Sorvel are values of this clock.
using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::nanoseconds;

struct Capabilities {
  bool can_see = false;
  bool can_control = false;
  bool can_act = false;
  bool background_built = false;
  bool may_act() const { return can_see && can_control && can_act; }
};

struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct MonitorInfo {
  std::string name;
  ScreenRect rect;
  std::uint32_t dpi = 96;
  bool operator==(const MonitorInfo&) const = default;
};

// Blue, green, red, alpha; rows top down, no padding; alpha always 255.
struct ScreenCapture {
  PooledBytes pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct WindowInfo {
  std::string id;
  std::string app;
  std::string title;
  ScreenRect rect;
  bool elevated = false;
  bool operator==(const WindowInfo&) const = default;
};

struct OpenWindow {
  std::string id;
  std::string title;
  std::string app;
  bool minimized = false;
  bool in_front = false;
  bool operator==(const OpenWindow&) const = default;
};

enum class MouseButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };

// One step of injected input.
struct InputAction {
  enum class Kind : std::uint8_t { PressKey, ReleaseKey, TypeChar, MoveTo, ButtonDown, ButtonUp, Wheel };
  Kind kind = Kind::PressKey;
  Key key{};                               // PressKey, ReleaseKey
  char32_t character = 0;                  // TypeChar
  std::int32_t x = 0, y = 0;               // MoveTo
  MouseButton button = MouseButton::Left;  // ButtonDown, ButtonUp
  std::int32_t notches = 0;                // Wheel

  static InputAction press_key(Key k) { return {Kind::PressKey, k}; }
  static InputAction release_key(Key k) { return {Kind::ReleaseKey, k}; }
  static InputAction type_char(char32_t c) { return {Kind::TypeChar, {}, c}; }
  static InputAction move_to(std::int32_t x, std::int32_t y) { return {Kind::MoveTo, {}, 0, x, y}; }
  static InputAction button_down(MouseButton b) { return {Kind::ButtonDown, {}, 0, 0, 0, b}; }
  static InputAction button_up(MouseButton b) { return {Kind::ButtonUp, {}, 0, 0, 0, b}; }
  static InputAction wheel(std::int32_t n) { return {Kind::Wheel, {}, 0, 0, 0, MouseButton::Left, n}; }
  bool operator==(const InputAction&) const = default;
};

// The time span in which a lone Tab press confirms the waiting question.
struct TabGestureWindow {
  std::optional<Instant> start;
  std::optional<Instant> end;
  bool operator==(const TabGestureWindow&) const = default;
};

enum class WindowAction : std::uint8_t { Show = 0, Minimize = 1, Maximize = 2, Close = 3 };

// What an Open action opens: a web address, an app's display name, or an app
// id of the Start-apps list.
struct OpenTarget {
  enum class Kind : std::uint8_t { Website = 0, App = 1, Entry = 2 };
  Kind kind = Kind::App;
  std::string text;
  bool operator==(const OpenTarget&) const = default;
};

enum class ClickSource : std::uint8_t { User, Program };

struct PrimaryClick {
  std::int32_t x = 0;
  std::int32_t y = 0;
  ClickSource source = ClickSource::User;
  bool press = false;
};

// One control read through UI Automation: its kind word, its name as the app
// gives it, its rectangle, the address or link text of links and address
// fields, and its accelerator key text.
struct UiElement {
  std::string kind;
  std::string name;
  ScreenRect rect;
  std::optional<std::string> value;
  std::optional<std::string> shortcut;
  bool operator==(const UiElement&) const = default;
};

struct StartApp {
  std::string name;
  OpenTarget target;
};

// A block of 20 ms of microphone sound at 16000 Hz, or the sign that the
// microphone failed.
struct MicBlock {
  static constexpr std::size_t samples_per_block = 320;
  bool failed = false;
  std::vector<float> samples;
};

enum class MicrophoneAccess : std::uint8_t { Allowed, Denied, Unknown };

struct AudioDevices {
  bool capture = false;
  bool playback = false;
};

// The process that holds a TCP listener on the loopback address.
struct ListenerProcess {
  std::uint32_t process_id = 0;
  // Whether that process runs this very program file.
  bool runs_this_program = false;
};

// The tray menu's requests to the app run.
enum class WindowEvent : std::uint8_t { Stop, Quit };

// 0 toggles the quick panel, 2 opens the main window, any other value quits.
using AppWindowCommand = std::uint8_t;

enum class PageWindowOutcome : std::uint8_t { Native, Browser };

// Owned handles whose drop releases what they stand for.
class MicCapture {
 public:
  virtual ~MicCapture() = default;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void push(const std::vector<float>& samples) = 0;
  virtual void clear() = 0;
  virtual bool is_playing() const = 0;
};

class InstanceSignal {
 public:
  virtual ~InstanceSignal() = default;
  // True once for each later start that signalled this copy, and once when
  // the system ends the session or closes the console.
  virtual bool poll() = 0;
  // The system is ending the session or closing the console: it waits only
  // a little, until this signal goes at the very end of the run.
  virtual bool session_ending() const { return false; }
};

// The six layered face and bar windows, in their stacking order from the
// lowest.
enum class BarWindow : std::uint8_t {
  StepsLayer = 0,
  GlowLayer = 1,
  BarLayer = 2,
  FaceLayer = 3,
  OrbLayer = 4,
  CaptionLayer = 5,
};

// One keyboard event of the bar's text box.
struct BarEvent {
  enum class Kind : std::uint8_t { Text, Backspace, Enter, Escape, FocusLost };
  Kind kind = Kind::Text;
  std::string text;       // Text
  bool hardware = false;  // Enter: typed on a keyboard, not sent by a program
  bool operator==(const BarEvent&) const = default;
};

// The windows the face and bar are painted into. Only the thread that made
// them may use them.
class BarWindows {
 public:
  virtual ~BarWindows() = default;
  // Puts the picture on the screen with its top left at (x, y) in physical
  // pixels; false when the system did not take it.
  virtual bool paint_layered(BarWindow window, std::int32_t x, std::int32_t y,
                             const Canvas& canvas) = 0;           // 0
  virtual void hide_layered(BarWindow window) = 0;                // 1
  virtual void set_click_through(BarWindow window, bool on) = 0;  // 2
  // The text box's events since the last call.
  virtual std::vector<BarEvent> pump_bar_messages() = 0;  // 3
  // Whether the face window took the keyboard.
  virtual bool take_bar_focus() = 0;   // 4
  virtual void give_focus_back() = 0;  // 5
};

// The person's own folders, looked up where Explorer keeps them.
enum class KnownFolder : std::uint8_t { Desktop, Documents, Downloads, Pictures, Music, Videos };

// A refusal of the system itself, which the caller words.
struct SystemError {
  std::uint32_t code = 0;
  std::string text;
};

// Answers whether the person or the job asked to stop.
using StopTest = std::function<bool()>;

// The file actions of Explorer and the shell. Each blocks its caller until
// done and may run on any thread.
class FileShell {
 public:
  virtual ~FileShell() = default;
  // The files selected in one Explorer window (its id as in WindowInfo), or on
  // the desktop when there is none.
  [[nodiscard]] virtual Result<std::vector<std::filesystem::path>> explorer_selection(
      const std::optional<std::string>& window_id) const = 0;                                      // 0
  [[nodiscard]] virtual Result<std::filesystem::path> known_folder(KnownFolder folder) const = 0;  // 1
  // Never replaces what lies at `to`.
  [[nodiscard]] virtual std::expected<void, SystemError> move_path(
      const std::filesystem::path& from,
      const std::filesystem::path& to) const = 0;                                                       // 2
  [[nodiscard]] virtual Done recycle_paths(const std::vector<std::filesystem::path>& paths) const = 0;  // 3
  // Puts back the newest item recycled from that full path; with
  // `recycled_by` (a Windows file time), the newest recycled at or before
  // then, so an item of that name recycled later stays in the bin.
  [[nodiscard]] virtual Done restore_from_recycle_bin(const std::filesystem::path& path,
                                                      std::optional<std::uint64_t> recycled_by) const = 0;  // 4
  [[nodiscard]] virtual Done open_path(const std::filesystem::path& path) const = 0;                  // 5
  [[nodiscard]] virtual Done show_in_explorer(const std::filesystem::path& path) const = 0;           // 6
  // The zip path must not exist yet; a failed zip leaves none behind.
  [[nodiscard]] virtual Done zip_files(const std::vector<std::filesystem::path>& paths,
                                       const std::filesystem::path& zip,
                                       const StopTest& stop) const = 0;  // 7
  [[nodiscard]] virtual Done unzip_file(const std::filesystem::path& zip, const std::filesystem::path& folder,
                                        const StopTest& stop) const = 0;  // 8
};

// A child process handle as the platform layer knows it.
struct ChildProcessRef {
  std::uintptr_t handle = 0;
};

class ControlEventQueue;

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::string platform_name() const = 0;                                               // 0
  virtual Capabilities capabilities() const = 0;                                               // 1
  virtual Duration clock_now() const = 0;                                                      // 2
  virtual void sleep(Duration d) const = 0;                                                    // 3
  [[nodiscard]] virtual Result<std::vector<MonitorInfo>> monitors() const = 0;                 // 4
  [[nodiscard]] virtual Result<ScreenCapture> capture_screen(const MonitorInfo& m) const = 0;  // 5
  virtual std::optional<WindowInfo> front_window() const = 0;                                  // 6
  virtual std::pair<std::int32_t, std::int32_t> cursor_position() const = 0;                   // 7
  [[nodiscard]] virtual Done send_input(const InputAction& a) const = 0;                       // 8
  [[nodiscard]] virtual Done watch_input(std::shared_ptr<ControlEventQueue> queue) const = 0;  // 9
  virtual bool input_watch_alive() const = 0;                                                  // 10
  virtual bool any_key_down() const = 0;                                                       // 11
  virtual bool set_tab_gesture_window(const TabGestureWindow& w) const = 0;                    // 12
  virtual std::optional<std::string> element_at(std::int32_t x, std::int32_t y) const = 0;     // 13
  virtual std::vector<OpenWindow> list_open_windows() const = 0;                               // 14
  virtual bool window_action(WindowAction action, const std::string& id) const = 0;            // 15
  [[nodiscard]] virtual Done open_app_by_name(const OpenTarget& target) const = 0;             // 16
  [[nodiscard]] virtual Result<std::unique_ptr<BarWindows>> make_native_window(
      bool keep_out_of_captures) const = 0;                                                              // 17
  virtual std::vector<PrimaryClick> take_primary_clicks() const = 0;                                     // 18
  virtual ScreenRect work_area_at(const MonitorInfo& m) const = 0;                                       // 19
  virtual std::optional<ScreenRect> element_rect_at(std::int32_t x, std::int32_t y) const = 0;           // 20
  virtual std::optional<std::vector<UiElement>> front_window_controls(const std::string& id) const = 0;  // 21
  virtual std::string ui_font() const = 0;                                                               // 22
  virtual bool animations_enabled() const = 0;                                                           // 23
  [[nodiscard]] virtual Done set_clipboard_text(const std::string& text) const = 0;                      // 24
  virtual bool add_child_to_job(ChildProcessRef child) const = 0;                                        // 25
  virtual std::unique_ptr<MicCapture> start_audio_input(Sender<MicBlock> blocks) const = 0;              // 26
  virtual std::unique_ptr<Speaker> start_audio_output() const = 0;                                       // 27
  [[nodiscard]] virtual Done watch_talk_key(const TalkKey& key, Sender<bool> events) const = 0;          // 28
  [[nodiscard]] virtual Done run_voice_worker(const std::filesystem::path& voice_folder) const = 0;      // 29
  virtual bool voice_id_available() const = 0;                                                           // 30
  [[nodiscard]] virtual Done run_who_process(const std::filesystem::path& voice_folder) const = 0;       // 31
  [[nodiscard]] virtual Result<std::string> protect_bytes(const std::string& bytes) const = 0;           // 32
  [[nodiscard]] virtual Result<std::string> unprotect_bytes(const std::string& bytes) const = 0;         // 33
  virtual std::optional<std::filesystem::path> local_data_dir() const = 0;                               // 34
  [[nodiscard]] virtual Done unpack_archive(const std::filesystem::path& archive,                        // 35
                                            const std::vector<std::string>& members,
                                            const std::filesystem::path& folder) const = 0;
  virtual std::optional<std::filesystem::path> roaming_data_dir() const = 0;                         // 36
  virtual std::vector<std::filesystem::path> program_folders() const = 0;                            // 37
  virtual std::vector<StartApp> start_menu_apps() const = 0;                                         // 38
  virtual std::string main_modifier_name() const = 0;                                                // 39
  virtual bool is_own_window(const std::string& id) const = 0;                                       // 40
  virtual std::shared_ptr<FileShell> file_shell() const = 0;                                         // 41
  virtual std::optional<std::uint32_t> local_time_of_day() const = 0;                                // 42
  virtual std::uint64_t unix_time() const = 0;                                                       // 43
  virtual void beep() const = 0;                                                                     // 44
  virtual std::unique_ptr<InstanceSignal> claim_single_instance(bool signal_running) const = 0;      // 45
  virtual bool wake_running_copy() const = 0;                                                        // 46
  [[nodiscard]] virtual Result<PageWindowOutcome> open_page_window(const std::string& page_address,  // 47
                                                                   const std::string& quick_address,
                                                                   Sender<WindowEvent> events) const = 0;
  virtual void post_to_window(AppWindowCommand command) const = 0;                 // 48
  virtual AudioDevices audio_devices_present() const = 0;                          // 49
  virtual std::optional<std::string> read_key(const std::string& name) const = 0;  // 50
  [[nodiscard]] virtual Done store_key(const std::string& name,
                                       const std::optional<std::string>& key) const = 0;  // 51
  virtual bool starts_with_windows() const = 0;                                           // 52
  [[nodiscard]] virtual Done set_start_with_windows(bool on) const = 0;                   // 53
  virtual MicrophoneAccess microphone_allowed() const = 0;                                // 54
  [[nodiscard]] virtual Done open_microphone_settings() const = 0;                        // 55
  [[nodiscard]] virtual Done register_addon_host(const std::string& host_name,            // 56
                                                 const std::filesystem::path& manifest) const = 0;
  [[nodiscard]] virtual Done start_chrome() const = 0;  // 57
  // Done unless the speech library in the voice folder cannot load for want
  // of a runtime the system lacks; then the sentence that says so.
  [[nodiscard]] virtual Done speech_library_runtime(const std::filesystem::path& voice_folder) const = 0;  // 58
  virtual std::optional<ListenerProcess> loopback_listener_owner(std::uint16_t port) const = 0;  // 59
};

using PlatformPtr = std::shared_ptr<const Platform>;

}  // namespace sorvel
