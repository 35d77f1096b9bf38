#include "system/windows/child.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "command_line.h"
#include "system/windows/wide.h"
#include "unicode.h"

namespace sorvel {

namespace {

std::atomic<UpdateAttributeCall> update_attribute{nullptr};

std::atomic<int> child_runs{0};

// Initialised on success; deleted on every path once it was.
class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    if (size == 0) return;
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (InitializeProcThreadAttributeList(list, count, 0, &size)) list_ = list;
  }
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

UniqueHandle inheritable_copy(HANDLE h) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return {};
  return UniqueHandle(copy);
}

std::wstring upper_name(std::wstring_view name) {
  std::wstring out(name);
  if (!out.empty()) CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

std::wstring_view entry_name(std::wstring_view entry) {
  // A leading "=" belongs to the name (the per-drive folders "=C:=C:\").
  std::size_t eq = entry.find(L'=', 1);
  return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

}  // namespace

void replace_update_attribute_for_tests(UpdateAttributeCall call) {
  update_attribute.store(call);
}

ChildRunMark::ChildRunMark() {
  child_runs.fetch_add(1);
}
ChildRunMark::~ChildRunMark() {
  child_runs.fetch_sub(1);
}

void wait_for_child_runs() {
  for (int waited = 0; child_runs.load() > 0 && waited < 5000; waited += 10) Sleep(10);
}

std::wstring child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring wanted = upper_name(to_wide(name));
    std::erase_if(entries, [&](const std::wstring& e) { return upper_name(entry_name(e)) == wanted; });
    if (value) entries.push_back(to_wide(name) + L"=" + to_wide(*value));
  }
  // Windows wants the block sorted by name, without regard to letter case.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper_name(entry_name(a)) < upper_name(entry_name(b));
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

std::vector<std::pair<std::string, std::optional<std::string>>> without_api_keys() {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (const char* name : api_key_variables) out.emplace_back(name, std::nullopt);
  return out;
}

std::optional<StartedChild> start_child(const ChildSpec& spec) {
  std::vector<std::u16string> wargs;
  wargs.reserve(spec.args.size());
  for (const auto& a : spec.args) wargs.push_back(utf8_to_utf16(a));
  const std::wstring& prog = spec.program.native();
  std::u16string line16 = join_command_line(std::u16string(prog.begin(), prog.end()),
                                            spec.raw_arguments ? std::vector<std::u16string>{} : wargs);
  if (spec.raw_arguments) line16 += u" " + utf8_to_utf16(*spec.raw_arguments);
  std::wstring line(line16.begin(), line16.end());

  // The child gets inheritable copies of its own handles and nothing else.
  UniqueHandle nul;
  auto copy_for_child = [&](HANDLE given) -> UniqueHandle {
    if (given) return inheritable_copy(given);
    if (!nul) {
      SECURITY_ATTRIBUTES no_inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
      nul.reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &no_inherit, OPEN_EXISTING, 0, nullptr));
      if (!nul) return {};
    }
    return inheritable_copy(nul.get());
  };
  UniqueHandle in = copy_for_child(spec.input);
  UniqueHandle out = copy_for_child(spec.output);
  UniqueHandle err = copy_for_child(spec.error);
  if (!in || !out || !err) return std::nullopt;
  std::array<HANDLE, 3> inherited{in.get(), out.get(), err.get()};

  AttributeList attrs(spec.jobs.empty() ? 1 : 2);
  if (!attrs.get()) return std::nullopt;
  UpdateAttributeCall update = update_attribute.load();
  if (!update) update = &UpdateProcThreadAttribute;
  // Without the list the child would inherit every inheritable handle of
  // Sorvel, so a refusal is a failed start.
  if (!update(attrs.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(), sizeof(inherited), nullptr,
              nullptr))
    return std::nullopt;
  // The system puts the child into its jobs as it makes the process, so
  // there is no moment in which it runs outside them.
  std::vector<HANDLE> jobs = spec.jobs;
  if (!jobs.empty() && !update(attrs.get(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs.data(),
                               jobs.size() * sizeof(HANDLE), nullptr, nullptr))
    return std::nullopt;

  std::wstring environment;
  if (!spec.env.empty()) environment = child_environment(spec.env);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.get();
  si.StartupInfo.hStdOutput = out.get();
  si.StartupInfo.hStdError = err.get();
  si.lpAttributeList = attrs.get();
  PROCESS_INFORMATION pi{};
  ChildRunMark starting;
  const DWORD flags = spec.creation_flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(prog.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(),
                      spec.folder ? spec.folder->c_str() : nullptr, &si.StartupInfo, &pi))
    return std::nullopt;
  StartedChild child;
  child.process.reset(pi.hProcess);
  child.thread.reset(pi.hThread);
  child.process_id = pi.dwProcessId;
  return child;
}

std::optional<std::uint32_t> run_hidden_and_wait(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) {
  ChildSpec spec;
  spec.program = program;
  spec.args = args;
  auto child = start_child(spec);
  if (!child) return std::nullopt;
  if (WaitForSingleObject(child->process.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(child->process.get(), &code)) return std::nullopt;
  return code;
}

std::optional<Pipe> make_pipe() {
  HANDLE r = nullptr, w = nullptr;
  SECURITY_ATTRIBUTES no_inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (!CreatePipe(&r, &w, &no_inherit, 0)) return std::nullopt;
  return Pipe{UniqueHandle(r), UniqueHandle(w)};
}

std::string read_until_closed(HANDLE handle) {
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(handle, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

}  // namespace sorvel
