// A stand-in for Chrome, which Wine lacks. It records in
// CHROME_STANDIN_DIR\record-N.txt its own path, its arguments, what its
// standard handles are, whether it has a console, whether it is in a job and
// whether it holds the handle named by STANDIN_WATCHED_HANDLE; then it waits
// a moment, as Chrome would go on running.
//
// With CHROME_STANDIN_HOST set it also plays Sorvel's add-on: it starts that
// program with CHROME_STANDIN_ORIGIN as its first argument, as Chrome starts
// a native-messaging host, and speaks framed messages to it from the script
// CHROME_STANDIN_SCRIPT, one line each:
//   send {...}            sent at once, in order (the add-on's hello)
//   answer WORD {...}     the answer to each request whose "do" is WORD; the
//                         request's "number" goes in front of the rest
//   news WORD NEWS        after answering WORD: {"news":NEWS,"work":W}, W the
//                         request's "work"
// Every message both ways goes to CHROME_STANDIN_DIR\add-on.log, after a first
// line with this program's and the host's process ids; the test ends both by
// those ids. The stand-in ends when the host does.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "standin_common.h"

namespace {

const char* kind_of(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "other";
  }
}

struct Script {
  std::vector<std::string> sends;
  std::map<std::string, std::string> answers;
  std::map<std::string, std::string> news;
};

Script read_script(const std::wstring& path) {
  Script script;
  std::string text;
  if (!standin::read_file(path, text)) return script;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string kind = line.substr(0, space), rest = line.substr(space + 1);
    if (kind == "send") {
      script.sends.push_back(rest);
      continue;
    }
    const std::size_t second = rest.find(' ');
    if (second == std::string::npos) continue;
    if (kind == "answer") script.answers[rest.substr(0, second)] = rest.substr(second + 1);
    if (kind == "news") script.news[rest.substr(0, second)] = rest.substr(second + 1);
  }
  return script;
}

// The text or number after "key": in Sorvel's compact JSON.
std::string field(const std::string& message, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return {};
  std::size_t from = at + marker.size();
  if (from < message.size() && message[from] == '"') {
    const std::size_t end = message.find('"', from + 1);
    return end == std::string::npos ? std::string() : message.substr(from + 1, end - from - 1);
  }
  std::size_t end = from;
  while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
  return message.substr(from, end - from);
}

class Log {
 public:
  explicit Log(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, 0, nullptr)) {}
  ~Log() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  void line(const std::string& text) {
    const std::string out = text + "\n";
    DWORD put = 0;
    if (file_ != INVALID_HANDLE_VALUE)
      WriteFile(file_, out.data(), static_cast<DWORD>(out.size()), &put, nullptr);
  }

 private:
  HANDLE file_;
};

bool write_frame(HANDLE to, const std::string& message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string bytes{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                    static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24)};
  bytes += message;
  DWORD put = 0;
  return WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
}

bool read_exactly(HANDLE from, char* into, DWORD count) {
  while (count > 0) {
    DWORD n = 0;
    if (!ReadFile(from, into, count, &n, nullptr) || n == 0) return false;
    into += n;
    count -= n;
  }
  return true;
}

int play_addon(const std::wstring& folder) {
  Log log(folder + L"\\add-on.log");
  const Script script = read_script(standin::wide(standin::env(L"CHROME_STANDIN_SCRIPT")));
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE in_r, in_w, out_r, out_w;
  if (!CreatePipe(&in_r, &in_w, &sa, 0) || !CreatePipe(&out_r, &out_w, &sa, 0)) return 62;
  SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r;
  si.hStdOutput = out_w;
  si.hStdError = nul;
  const std::wstring host = standin::wide(standin::env(L"CHROME_STANDIN_HOST"));
  std::wstring line =
      L"\"" + host + L"\" " + standin::wide(standin::env(L"CHROME_STANDIN_ORIGIN")) + L" --parent-window=0";
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(host.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &si, &pi);
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(nul);
  log.line("pids " + std::to_string(GetCurrentProcessId()) + " " +
           std::to_string(started ? pi.dwProcessId : 0));
  if (!started) return 61;
  for (const std::string& message : script.sends) {
    log.line("to host " + message);
    write_frame(in_w, message);
  }
  for (;;) {
    unsigned char size[4];
    if (!read_exactly(out_r, reinterpret_cast<char*>(size), 4)) break;
    std::string message(size[0] | size[1] << 8 | size[2] << 16 | static_cast<std::uint32_t>(size[3]) << 24,
                        '\0');
    if (!read_exactly(out_r, message.data(), static_cast<DWORD>(message.size()))) break;
    log.line("from host " + message);
    const std::string word = field(message, "do");
    const std::string number = field(message, "number");
    auto answer = script.answers.find(word);
    if (number.empty() || answer == script.answers.end()) continue;
    const std::string reply = "{\"number\":" + number + "," + answer->second.substr(1);
    log.line("to host " + reply);
    write_frame(in_w, reply);
    if (auto news = script.news.find(word); news != script.news.end()) {
      const std::string told = "{\"news\":\"" + news->second + "\",\"work\":" + field(message, "work") + "}";
      log.line("to host " + told);
      write_frame(in_w, told);
    }
  }
  log.line("host gone");
  CloseHandle(in_w);
  CloseHandle(out_r);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = standin::wide(standin::env(L"CHROME_STANDIN_DIR"));
  if (folder.empty()) return 63;
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::string record = "path " + standin::narrow(self, static_cast<int>(n)) + "\n";
  record += "argc " + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg " + standin::narrow(argv[i]) + "\n";
  record += std::string("stdin ") + kind_of(STD_INPUT_HANDLE) + "\n";
  record += std::string("stdout ") + kind_of(STD_OUTPUT_HANDLE) + "\n";
  record += std::string("stderr ") + kind_of(STD_ERROR_HANDLE) + "\n";
  record += std::string("console ") + (GetConsoleWindow() ? "yes" : "no") + "\n";
  record += std::string("job ") + standin::in_any_job() + "\n";
  record += std::string("leaked ") + standin::holds_handle(standin::env(L"STANDIN_WATCHED_HANDLE")) + "\n";
  standin::write_record(folder, record);
  if (!standin::env(L"CHROME_STANDIN_HOST").empty()) return play_addon(folder);
  Sleep(300);
  return 0;
}
