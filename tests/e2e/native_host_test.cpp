// sorvel.exe as Chrome starts it for the add-on: the origin first, framed
// messages on its pipes, relayed to the running copy's add-on line.
#include <gtest/gtest.h>

#include <chrono>

#include "door_client.h"
#include "e2e/running_sorvel.h"
#include "web/addon_key.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::RunningSorvel;

// A host started with pipes both ways, as Chrome starts it.
class PipedHost {
 public:
  explicit PipedHost(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE in_r, out_w;
    CreatePipe(&in_r, &in_w_, &sa, 0);
    CreatePipe(&out_r_, &out_w, &sa, 0);
    SetHandleInformation(in_w_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_r_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_r;
    si.hStdOutput = out_w;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::filesystem::path program = testing::beside_this_program(L"sorvel.exe");
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &si, &pi_);
    CloseHandle(in_r);
    CloseHandle(out_w);
  }
  ~PipedHost() {
    close_input();
    CloseHandle(out_r_);
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  PipedHost(const PipedHost&) = delete;
  PipedHost& operator=(const PipedHost&) = delete;

  bool started() const { return started_; }
  bool send(std::string_view message) {
    const auto n = static_cast<std::uint32_t>(message.size());
    std::string bytes{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                      static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24)};
    bytes += message;
    DWORD put = 0;
    return WriteFile(in_w_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size();
  }
  // One framed message, or none when the pipe ended first.
  std::optional<std::string> receive() {
    unsigned char size[4];
    if (!read_exactly(reinterpret_cast<char*>(size), 4)) return std::nullopt;
    std::string message(size[0] | size[1] << 8 | size[2] << 16 | size[3] << 24, '\0');
    if (!read_exactly(message.data(), message.size())) return std::nullopt;
    return message;
  }
  void close_input() {
    if (in_w_) CloseHandle(in_w_);
    in_w_ = nullptr;
  }

 private:
  bool read_exactly(char* into, std::size_t count) {
    while (count > 0) {
      DWORD n = 0;
      if (!ReadFile(out_r_, into, static_cast<DWORD>(count), &n, nullptr) || n == 0) return false;
      into += n;
      count -= n;
    }
    return true;
  }

  bool started_ = false;
  PROCESS_INFORMATION pi_{};
  HANDLE in_w_ = nullptr;
  HANDLE out_r_ = nullptr;
};

class NativeHost : public testing::DataFolders {
 protected:
  NativeHost() : DataFolders("native-host") {}
};

TEST_F(NativeHost, AnOldAddonIsAskedToRenewThroughTheRunningCopy) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  PipedHost host(to_wide(std::string(addon_origin)) + L" --parent-window=0");
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.send("{\"hello\":\"0.9\"}"));
  EXPECT_EQ(host.receive(), "{\"do\":\"renew\"}");
}

TEST_F(NativeHost, AForeignOriginIsRefusedAndNoAppEndsQuietly) {
  const std::filesystem::path sorvel = testing::beside_this_program(L"sorvel.exe");
  ProgramRun foreign = testing::run_program(sorvel, L"chrome-extension://" + std::wstring(32, L'b') + L"/");
  EXPECT_EQ(foreign.exit_code, 1u);
  EXPECT_EQ(foreign.out, "");
  EXPECT_EQ(foreign.err, "Only Sorvel's own add-on may use this.\n");
  ProgramRun alone = testing::run_program(sorvel, to_wide(std::string(addon_origin)));
  EXPECT_EQ(alone.exit_code, 0u);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "");
}

TEST_F(NativeHost, AStaleAddOnDoorFileWithAnotherProgramOnItsPortGetsNothing) {
  testing::ForeignListener foreign;
  std::filesystem::create_directories(data(L"add-on-door.txt").parent_path());
  ASSERT_TRUE(write_file_flushed(
      data(L"add-on-door.txt"),
      door_file_text(std::to_string(foreign.port()) + " " + std::string(32, 'a'), GetCurrentProcessId())));
  ProgramRun host =
      testing::run_program(testing::beside_this_program(L"sorvel.exe"), to_wide(std::string(addon_origin)));
  EXPECT_EQ(host.exit_code, 0u);
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(host.err, "");
  foreign.stop();
  EXPECT_EQ(foreign.reached(), 0);
}

}  // namespace
}  // namespace sorvel
