// Environment, files and random bytes through the Windows API itself, so
// sharing violations can be told apart and writes reach the disk.
#include <windows.h>
// bcrypt.h needs the types of windows.h above it.
#include <bcrypt.h>
#include <shlobj.h>

#include "system/env.h"
#include "system/files.h"
#include "system/folder_listing.h"
#include "system/held_file.h"
#include "system/random.h"
#include "system/windows/unique_handle.h"
#include "system/windows/wide.h"

namespace sorvel {

namespace {

bool valid_utf16(std::wstring_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    wchar_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
  std::wstring wname = to_wide(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    // A variable that is set but empty answers 0 with no error.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  if (got == 0 || got >= n) {
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (got == 0) return std::string();
    return std::nullopt;  // it changed under us; treat as unset rather than guess
  }
  value.resize(got);
  if (!valid_utf16(value)) return std::nullopt;
  return from_wide(value);
}

namespace {

std::unexpected<FileError> open_failure(DWORD e) {
  FileError::Kind kind = FileError::Kind::Other;
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) kind = FileError::Kind::NotFound;
  if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) kind = FileError::Kind::Busy;
  if (e == ERROR_ACCESS_DENIED) kind = FileError::Kind::Denied;
  return std::unexpected(FileError{kind, system_error_text(e)});
}

std::expected<std::string, FileError> read_handle_start(HANDLE f, std::size_t limit) {
  const std::size_t want = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  std::string out;
  char buf[65536];
  while (out.size() < want) {
    DWORD got = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, want - out.size()));
    if (!ReadFile(f, buf, chunk, &got, nullptr)) {
      DWORD e = GetLastError();
      FileError::Kind kind = e == ERROR_LOCK_VIOLATION ? FileError::Kind::Busy : FileError::Kind::Other;
      return std::unexpected(FileError{kind, system_error_text(e)});
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

}  // namespace

std::expected<std::string, FileError> read_file_start(const std::filesystem::path& path, std::size_t limit) {
  const UniqueHandle f(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return open_failure(GetLastError());
  return read_handle_start(f.get(), limit);
}

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path) {
  return read_file_start(path, SIZE_MAX);
}

namespace {

std::unexpected<FileError> write_failure(DWORD e) {
  FileError::Kind kind = FileError::Kind::Other;
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) kind = FileError::Kind::NotFound;
  if (e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT) kind = FileError::Kind::Denied;
  if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) kind = FileError::Kind::Busy;
  return std::unexpected(FileError{kind, system_error_text(e)});
}

std::unexpected<FileError> last_write_failure() {
  return write_failure(GetLastError());
}

// Writes all of `bytes`: 0 when done, else the error (a disk full when the
// system took nothing).
DWORD write_all(HANDLE f, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD got = 0;
    if (!WriteFile(f, bytes.data() + written, chunk, &got, nullptr)) return GetLastError();
    if (got == 0) return ERROR_DISK_FULL;
    written += got;
  }
  return 0;
}

}  // namespace

std::expected<void, FileError> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueHandle f(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return last_write_failure();
  if (const DWORD e = write_all(f.get(), bytes)) return write_failure(e);
  if (!FlushFileBuffers(f.get())) return last_write_failure();
  // The close of a written file can still report a failed write, so it is
  // made here and looked at.
  if (!CloseHandle(f.release())) return last_write_failure();
  return {};
}

Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = write_whole_file(path, bytes); !written) return fail(written.error().message);
  return {};
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  const UniqueHandle f(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return fail(system_error_text(GetLastError()));
  if (bytes.size() > 0xFFFFFFFFu) return fail("The text is too long to add in one write.");
  DWORD got = 0;
  if (!WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
    return fail(system_error_text(GetLastError()));
  if (got != bytes.size()) return fail("The file took only part of the write.");
  return {};
}

std::expected<void, FileError> replace_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_write_failure();
  return {};
}

Result<void> move_file_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
    return fail(system_error_text(GetLastError()));
  return {};
}

Result<std::array<std::uint8_t, 16>> random_16_bytes() {
  std::array<std::uint8_t, 16> out{};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return fail("Windows gave me no random numbers.");
  return out;
}

bool delete_file_if_holds(const std::filesystem::path& path, std::string_view content) {
  // Readers may share the file; writers and renames may not while it is held,
  // so what is read is what gets deleted.
  const UniqueHandle f(CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.get(), &size) || static_cast<unsigned long long>(size.QuadPart) != content.size())
    return false;
  std::string text(content.size(), '\0');
  std::size_t got_total = 0;
  while (got_total < text.size()) {
    DWORD got = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - got_total, 1u << 20));
    if (!ReadFile(f.get(), text.data() + got_total, chunk, &got, nullptr) || got == 0) return false;
    got_total += got;
  }
  if (text != content) return false;
  FILE_DISPOSITION_INFO dispose{TRUE};
  return SetFileInformationByHandle(f.get(), FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
}

namespace {

// Where the file or folder really lies, with every link on the way resolved;
// none when it cannot be opened.
std::optional<std::wstring> final_path_of_handle(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

std::optional<std::wstring> final_path(const std::filesystem::path& path) {
  UniqueHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  return final_path_of_handle(h.get());
}

// The reparse point held by `h` leads somewhere else. Wine shows a link made
// on the Linux side with tag 0, and through the handle without the reparse
// flag at all; only a tag read as something else makes an ordinary file.
bool held_point_is_link(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return true;
  return info.ReparseTag == 0 || IsReparseTagNameSurrogate(info.ReparseTag);
}

// The reparse tag, read through a handle to the point itself: a search by
// name would take "*", "?" or "<" in it as a pattern and answer for another
// entry.
bool reparse_is_link(const std::filesystem::path& path) {
  const UniqueHandle h(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return true;
  return held_point_is_link(h.get());
}

std::int64_t unix_seconds(const FILETIME& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t ticks_1970 = 116444736000000000ull;
  if (ticks < ticks_1970) return 0;
  return static_cast<std::int64_t>((ticks - ticks_1970) / 10000000ull);
}

Result<void> kind_failure(DWORD code) {
  return fail(error_kind(code));
}

}  // namespace

std::optional<EntryLook> look_without_links(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  EntryLook look;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && reparse_is_link(path))
    look.kind = EntryLook::Kind::Link;
  else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    look.kind = EntryLook::Kind::Folder;
  else
    look.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  look.written = unix_seconds(data.ftLastWriteTime);
  look.write_ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
  return look;
}

std::optional<std::vector<ListedEntry>> list_folder_without_links(const std::filesystem::path& folder,
                                                                  std::size_t most) {
  WIN32_FIND_DATAW data{};
  const std::filesystem::path pattern = folder / L"*";
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  std::vector<ListedEntry> entries;
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry, so an empty one finds nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
    return std::nullopt;
  }
  for (bool more = true; more && entries.size() < most; more = FindNextFileW(search, &data) != 0) {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    ListedEntry entry{folder / std::wstring(name)};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && reparse_is_link(entry.path))
      entry.kind = EntryLook::Kind::Link;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      entry.kind = EntryLook::Kind::Folder;
    entries.push_back(std::move(entry));
  }
  FindClose(search);
  return entries;
}

std::optional<std::filesystem::path> final_path_of(const std::filesystem::path& path) {
  std::optional<std::wstring> out = final_path(path);
  if (!out) return std::nullopt;
  return std::filesystem::path(*out);
}

std::string error_kind(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "entity not found";
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return "permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "entity already exists";
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_DIR_NOT_EMPTY:
      return "directory not empty";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return "invalid filename";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no storage space";
    case ERROR_FILE_TOO_LARGE:
      return "file too large";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return "resource busy";
    case ERROR_WRITE_PROTECT:
      return "read-only filesystem or storage medium";
    case ERROR_NOT_SAME_DEVICE:
      return "cross-device link or rename";
    case ERROR_INVALID_PARAMETER:
      return "invalid input parameter";
    default:
      return "uncategorized error";
  }
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return kind_failure(GetLastError());
  if (const DWORD e = write_all(f.get(), bytes)) {
    // Only the file made here goes: the handle never let go of it.
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(f.get(), FileDispositionInfo, &dispose, sizeof dispose);
    return kind_failure(e);
  }
  if (!CloseHandle(f.release())) return kind_failure(GetLastError());
  return {};
}

namespace {
Result<bool> copy_failed(DWORD code) {
  return std::unexpected(kind_failure(code).error());
}
}  // namespace

Result<bool> copy_to_new_file_in_blocks(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::size_t block, const std::function<bool()>& stop) {
  const UniqueHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr));
  if (!in) return copy_failed(GetLastError());
  UniqueHandle out(CreateFileW(to.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, 0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return copy_failed(GetLastError());
  // A half copy goes again; only this handle's own file can be named here.
  auto dispose = [&] {
    FILE_DISPOSITION_INFO info{TRUE};
    SetFileInformationByHandle(out.get(), FileDispositionInfo, &info, sizeof info);
  };
  std::string buffer(block == 0 || block > 0x40000000 ? 1 << 20 : block, '\0');
  for (;;) {
    if (stop && stop()) {
      dispose();
      return false;
    }
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      const DWORD e = GetLastError();
      dispose();
      return copy_failed(e);
    }
    if (got == 0) break;
    if (const DWORD e = write_all(out.get(), std::string_view(buffer.data(), got))) {
      dispose();
      return copy_failed(e);
    }
  }
  FILETIME written{};
  if (GetFileTime(in.get(), nullptr, nullptr, &written))
    (void)SetFileTime(out.get(), nullptr, nullptr, &written);
  if (!CloseHandle(out.release())) return copy_failed(GetLastError());
  return true;
}

Result<void> make_one_folder(const std::filesystem::path& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return kind_failure(GetLastError());
  return {};
}

Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return kind_failure(GetLastError());
  return {};
}

namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<std::filesystem::path> system_profile_folder() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder)) && folder && *folder)
    out = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return out;
}

bool is_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && reparse_is_link(path)) return true;
  // Wine shows a Linux link to a file as an ordinary file, and deleting it
  // deletes what it leads to; only where it really lies tells it apart. What
  // cannot be told counts as a link, so nothing is deleted on a guess.
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path) return false;
  std::optional<std::wstring> self = final_path(path);
  std::optional<std::wstring> folder = final_path(parent);
  if (!self || !folder) return true;
  if (!folder->ends_with(L'\\')) *folder += L'\\';
  return !same_path(*self, *folder + path.filename().wstring());
}

Result<void> replace_keeping_file(const std::filesystem::path& replaced,
                                  const std::filesystem::path& replacement,
                                  const std::filesystem::path& aside) {
  const DWORD before = GetFileAttributesW(replaced.c_str());
  if (!ReplaceFileW(replaced.c_str(), replacement.c_str(), aside.c_str(),
                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
    const DWORD e = GetLastError();
    // Stopped half-way, the replaced file is left only under the aside name:
    // it goes back to its own.
    if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
      (void)MoveFileExW(aside.c_str(), replaced.c_str(), MOVEFILE_WRITE_THROUGH);
    return kind_failure(e);
  }
  // Windows merges the attributes itself; Wine's replace leaves the new
  // file's own, so they are given again where they differ.
  constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD after = GetFileAttributesW(replaced.c_str());
  if (before != INVALID_FILE_ATTRIBUTES && after != INVALID_FILE_ATTRIBUTES &&
      (after & kept) != (before & kept))
    (void)SetFileAttributesW(replaced.c_str(), (after & ~kept) | (before & kept));
  return {};
}

namespace {

HANDLE held(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

std::intptr_t holding(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

HeldFile::~HeldFile() {
  if (handle_ != -1) CloseHandle(held(handle_));
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), link_(std::exchange(other.link_, false)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(held(handle_));
    handle_ = std::exchange(other.handle_, -1);
    link_ = std::exchange(other.link_, false);
  }
  return *this;
}

std::expected<HeldFile, FileError> HeldFile::open_entry(const std::filesystem::path& path) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  UniqueHandle h(CreateFileW(path.c_str(), GENERIC_READ | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return open_failure(GetLastError());
  HeldFile out;
  BY_HANDLE_FILE_INFORMATION point{};
  if (GetFileInformationByHandle(h.get(), &point) &&
      (point.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !held_point_is_link(h.get())) {
    // A placeholder of a cloud folder or a deduplicated file is an ordinary
    // file whose bytes are reached only past its reparse point. It is opened
    // again so, and kept only when that is the same file.
    UniqueHandle data(CreateFileW(path.c_str(), GENERIC_READ | FILE_READ_ATTRIBUTES, share, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION reached{};
    if (data && GetFileInformationByHandle(data.get(), &reached) && same_file(point, reached))
      h = std::move(data);
    else
      out.link_ = true;
  }
  out.handle_ = holding(h.release());
  return out;
}

Result<HeldFile> HeldFile::create_new(const std::filesystem::path& path) {
  UniqueHandle h(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return std::unexpected(kind_failure(GetLastError()).error());
  HeldFile out;
  out.handle_ = holding(h.release());
  return out;
}

std::optional<HeldFile::Facts> HeldFile::facts() const {
  if (handle_ == -1) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(held(handle_), &info)) return std::nullopt;
  Facts out;
  out.names = info.nNumberOfLinks;
  if (link_ || ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && held_point_is_link(held(handle_))))
    out.kind = EntryLook::Kind::Link;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    out.kind = EntryLook::Kind::Folder;
  else
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return out;
}

std::optional<std::filesystem::path> HeldFile::final_path() const {
  if (handle_ == -1) return std::nullopt;
  std::optional<std::wstring> out = final_path_of_handle(held(handle_));
  if (!out) return std::nullopt;
  return std::filesystem::path(*out);
}

std::expected<std::string, FileError> HeldFile::read_start(std::size_t limit) const {
  if (handle_ == -1) return std::unexpected(FileError{FileError::Kind::Other, "Nothing is held."});
  return read_handle_start(held(handle_), limit);
}

Result<void> HeldFile::write(std::string_view bytes) {
  if (handle_ == -1) return kind_failure(ERROR_INVALID_HANDLE);
  if (const DWORD e = write_all(held(handle_), bytes)) return kind_failure(e);
  return {};
}

Result<void> HeldFile::close() {
  if (handle_ == -1) return {};
  if (!CloseHandle(held(std::exchange(handle_, -1)))) return kind_failure(GetLastError());
  return {};
}

void HeldFile::remove() {
  if (handle_ == -1) return;
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(held(handle_), FileDispositionInfo, &dispose, sizeof dispose);
  CloseHandle(held(std::exchange(handle_, -1)));
}

}  // namespace sorvel
