#include "system/windows/child.h"

#include <windows.h>

#include "command_line.h"
#include "system/windows/wide.h"
#include "unicode.h"

namespace sorvel {

std::optional<std::uint32_t> run_hidden_and_wait(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) {
  std::vector<std::u16string> wargs;
  wargs.reserve(args.size());
  for (const auto& a : args) wargs.push_back(utf8_to_utf16(a));
  const std::wstring& prog = program.native();
  std::u16string line16 = join_command_line(std::u16string(prog.begin(), prog.end()), wargs);
  std::wstring line(line16.begin(), line16.end());

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return std::nullopt;

  // Only the NUL handle is inherited, never anything else Sorvel holds open.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  bool attrs_ok = InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul, sizeof(nul), nullptr,
                                            nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = nul;
  if (attrs_ok) si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (attrs_ok ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL started = CreateProcessW(prog.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                &si.StartupInfo, &pi);
  if (attrs_ok) DeleteProcThreadAttributeList(attrs);
  CloseHandle(nul);
  if (!started) return std::nullopt;
  CloseHandle(pi.hThread);
  std::optional<std::uint32_t> result;
  if (WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) result = code;
  }
  CloseHandle(pi.hProcess);
  return result;
}

}  // namespace sorvel
