#include "system/windows/windows_file_shell.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <system_error>

#include "system/env.h"
#include "system/file_shell.h"
#include "system/files.h"
#include "system/powershell_scripts.h"
#include "system/windows/child.h"
#include "system/windows/powershell.h"
#include "system/windows/unique_handle.h"
#include "system/windows/wide.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool exists_here(const std::filesystem::path& p) {
  return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_plain_folder(const std::filesystem::path& p) {
  const DWORD attributes = GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(p);
}

SystemError last_error() {
  const DWORD code = GetLastError();
  return SystemError{code, system_error_text(code)};
}

// A move that may copy across volumes and never replaces what is there.
std::expected<void, SystemError> move_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) return std::unexpected(last_error());
  return {};
}

// Creates the folder and every missing folder above it.
std::expected<void, SystemError> make_folders(const std::filesystem::path& folder) {
  if (folder.empty() || exists_here(folder)) return {};
  const std::filesystem::path parent = folder.parent_path();
  if (parent != folder)
    if (auto made = make_folders(parent); !made) return made;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::unexpected(last_error());
  return {};
}

// The drive's root: its first two parts (C: and its separator, or a share).
std::filesystem::path drive_root(const std::filesystem::path& path) {
  std::filesystem::path root;
  int parts = 0;
  for (auto it = path.begin(); it != path.end() && parts < 2; ++it, ++parts) root /= *it;
  return root;
}

// The index file's item must be there for it to count.
std::optional<RecycleCandidate> candidate_of(const std::filesystem::path& index, const std::string& wanted) {
  const std::string entry_name = path_to_utf8(index.filename());
  if (entry_name.size() <= 1 || !entry_name.starts_with("$I")) return std::nullopt;
  const std::filesystem::path item = index.parent_path() / path_from_utf8("$R" + entry_name.substr(2));
  auto bytes = read_whole_file(index);
  if (!bytes) return std::nullopt;
  auto parsed = parse_recycle_index(*bytes);
  if (!parsed || to_lower(parsed->path) != wanted) return std::nullopt;
  if (!exists_here(item)) return std::nullopt;
  return RecycleCandidate{index, item, parsed->deleted};
}

// The items recycled from that path found in one account's folder of a bin.
void candidates_in(const std::filesystem::path& account, const std::string& wanted,
                   std::vector<RecycleCandidate>& out) {
  std::error_code ec;
  for (std::filesystem::directory_iterator entries(account, ec), end; !ec && entries != end;
       entries.increment(ec))
    if (auto found = candidate_of(entries->path(), wanted)) out.push_back(std::move(*found));
}

std::uint64_t file_time_now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// Whether this account's bin on the path's drive holds what was recycled
// from the path at or after `since`.
BinFind find_in_own_bin(const std::filesystem::path& path, std::uint64_t since) {
  const std::optional<std::filesystem::path> own = own_recycle_folder(path);
  if (!own || !is_plain_folder(*own)) return BinFind::CannotTell;
  std::vector<RecycleCandidate> found;
  candidates_in(*own, to_lower(path_to_utf8(path)), found);
  for (const RecycleCandidate& c : found)
    if (c.deleted >= since) return BinFind::InBin;
  return BinFind::NotInBin;
}

std::filesystem::path system_root() {
  auto root = env_var("SystemRoot");
  return path_from_utf8(root && !root->empty() ? *root : "C:\\Windows");
}

// COM for the shell calls of this thread, for as long as the call lasts.
class ComForCall {
 public:
  ComForCall() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForCall() {
    if (ok_) CoUninitialize();
  }
  ComForCall(const ComForCall&) = delete;
  ComForCall& operator=(const ComForCall&) = delete;

 private:
  bool ok_;
};

class WindowsFileShell final : public FileShell {
 public:
  explicit WindowsFileShell(RecycleCalls calls) : calls_(std::move(calls)) {}

  Result<std::vector<std::filesystem::path>> explorer_selection(
      const std::optional<std::string>& window_id) const override {
    auto output = window_id ? run_powershell(window_selection_script, {{"SORVEL_WINDOW", *window_id}})
                            : run_powershell(desktop_selection_script, {});
    if (!output) return std::unexpected(output.error());
    return selection_from_output(*output, exists_here);
  }

  Result<std::filesystem::path> known_folder(KnownFolder folder) const override {
    auto output =
        run_powershell(known_folder_script, {{"SORVEL_NAME", std::string(known_folder_value_name(folder))}});
    if (!output) return std::unexpected(output.error());
    const std::filesystem::path p = path_from_utf8(trim(*output));
    if (!p.is_absolute() || !is_plain_folder(p)) return fail("I cannot find that folder.");
    return p;
  }

  std::expected<void, SystemError> move_path(const std::filesystem::path& from,
                                             const std::filesystem::path& to) const override {
    return move_new(from, to);
  }

  Done recycle_paths(const std::vector<std::filesystem::path>& paths) const override {
    if (auto checked = check_recyclable(paths); !checked) return checked;
    std::wstring list;
    for (const auto& p : paths) {
      list += to_wide(path_to_utf8(p));
      list.push_back(L'\0');
    }
    list.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    // No error dialog on the worker thread; only Windows' question before a
    // delete for good may still show.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_WANTNUKEWARNING | FOF_NOERRORUI;
    // Index files are stamped by the same clock; a little before the call
    // covers one that steps meanwhile.
    constexpr std::uint64_t two_seconds = 20000000;
    const std::uint64_t since = file_time_now() - two_seconds;
    RecycleReport report;
    report.items_before = calls_.bin_items();
    const int result = calls_.file_operation(op);
    report.shell_failed = result != 0 || op.fAnyOperationsAborted;
    for (const auto& p : paths) {
      if (look_without_links(p))
        ++report.left;
      else
        report.gone.push_back(find_in_own_bin(p, since));
    }
    report.items_after = calls_.bin_items();
    return judge_recycle(report);
  }

  Done restore_from_recycle_bin(const std::filesystem::path& path,
                                std::optional<std::uint64_t> recycled_by) const override;

  Done open_path(const std::filesystem::path& path) const override {
    ComForCall com;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // The shell answers some folders with a failure code yet opens them.
    if (result > 32 || is_plain_folder(path)) return done();
    return fail("Windows could not open that.");
  }

  Done show_in_explorer(const std::filesystem::path& path) const override {
    // By full path: a bare name would find an explorer.exe planted in the
    // current folder first.
    ChildSpec spec;
    spec.program = system_root() / L"explorer.exe";
    spec.raw_arguments = "/select,\"" + path_to_utf8(path) + "\"";
    spec.creation_flags = 0;
    if (!start_child(spec)) return fail("Windows could not show that.");
    return done();
  }

  Done zip_files(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& zip,
                 const StopTest& stop) const override {
    // Compress-Archive refuses a zip that exists already; deleting after a
    // failure must then spare it, so only a zip this run made is removed.
    const bool was_there = exists_here(zip);
    std::string joined;
    for (const auto& p : paths) {
      if (!joined.empty()) joined.push_back('\n');
      joined += path_to_utf8(p);
    }
    auto zipped = run_zip_script(zip_script, joined, zip, stop);
    if (!zipped && !was_there) DeleteFileW(zip.c_str());
    return zipped;
  }

  Done unzip_file(const std::filesystem::path& zip, const std::filesystem::path& folder,
                  const StopTest& stop) const override {
    return run_zip_script(unzip_script, path_to_utf8(zip), folder, stop);
  }

 private:
  RecycleCalls calls_;
};

Done WindowsFileShell::restore_from_recycle_bin(const std::filesystem::path& path,
                                                std::optional<std::uint64_t> recycled_by) const {
  const std::string name = path_to_utf8(path.filename());
  const std::string wanted = to_lower(path_to_utf8(path));
  const std::filesystem::path bin = drive_root(path) / L"$Recycle.Bin";

  std::vector<RecycleCandidate> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator accounts(bin, ec), end; !ec && accounts != end;
       accounts.increment(ec))
    candidates_in(accounts->path(), wanted, candidates);
  auto best = newest_candidate(candidates, recycled_by);
  if (!best) return fail(name + " is not in the Recycle Bin.");
  auto could_not = [&](const SystemError& e) {
    return fail("Could not put back " + name + " (" + e.text + ").");
  };
  if (path.has_parent_path() && path.parent_path() != path)
    if (auto made = make_folders(path.parent_path()); !made) return could_not(made.error());
  if (auto moved = move_new(best->item, path); !moved) return could_not(moved.error());
  DeleteFileW(best->index.c_str());
  return done();
}

}  // namespace

RecycleCalls system_recycle_calls() {
  RecycleCalls calls;
  calls.file_operation = [](SHFILEOPSTRUCTW& op) { return SHFileOperationW(&op); };
  calls.bin_items = []() -> std::optional<std::uint64_t> {
    SHQUERYRBINFO info{};
    info.cbSize = sizeof(info);
    if (FAILED(SHQueryRecycleBinW(nullptr, &info)) || info.i64NumItems < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.i64NumItems);
  };
  return calls;
}

std::shared_ptr<FileShell> make_windows_file_shell_with(RecycleCalls calls) {
  return std::make_shared<WindowsFileShell>(std::move(calls));
}

std::shared_ptr<FileShell> make_windows_file_shell() {
  static const auto shell = make_windows_file_shell_with(system_recycle_calls());
  return shell;
}

std::optional<std::filesystem::path> own_recycle_folder(const std::filesystem::path& on_drive) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return std::nullopt;
  std::filesystem::path folder = drive_root(on_drive) / L"$Recycle.Bin" / std::wstring(text);
  LocalFree(text);
  return folder;
}

}  // namespace sorvel
