// What the host tests need of the operating system itself; never a product.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/env.h"
#include "system/files.h"
#include "system/folder_listing.h"
#include "system/held_file.h"
#include "system/random.h"
#include "unicode.h"

namespace sorvel {

std::optional<std::string> env_var(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  std::string value(v);
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

Result<std::array<std::uint8_t, 16>> random_16_bytes() {
  std::array<std::uint8_t, 16> out{};
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("The system gave me no random numbers.");
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::expected<std::string, FileError> read_file_start(const std::filesystem::path& path, std::size_t limit) {
  const std::size_t want = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    const FileError::Kind kind = e == ENOENT || e == ENOTDIR ? FileError::Kind::NotFound
                                 : e == EACCES || e == EPERM ? FileError::Kind::Denied
                                                             : FileError::Kind::Other;
    return std::unexpected(FileError{kind, std::strerror(e)});
  }
  std::string out;
  char buf[65536];
  while (out.size() < want) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(FileError{FileError::Kind::Other, std::strerror(e)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path) {
  return read_file_start(path, SIZE_MAX);
}

namespace {

FileError::Kind kind_of_errno(int e) {
  if (e == ENOENT || e == ENOTDIR) return FileError::Kind::NotFound;
  if (e == EACCES || e == EPERM || e == EROFS) return FileError::Kind::Denied;
  return FileError::Kind::Other;
}

std::unexpected<FileError> errno_failure(int e) {
  return std::unexpected(FileError{kind_of_errno(e), std::strerror(e)});
}

// Writes all of `bytes`: 0 when done, else the error (ENOSPC when the system
// took nothing).
int write_all(int fd, std::string_view bytes) {
  std::size_t done_bytes = 0;
  while (done_bytes < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done_bytes, bytes.size() - done_bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done_bytes += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::expected<void, FileError> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno_failure(errno);
  if (const int e = write_all(fd, bytes)) {
    ::close(fd);
    return errno_failure(e);
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return errno_failure(e);
  }
  if (::close(fd) != 0) return errno_failure(errno);
  return {};
}

Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = write_whole_file(path, bytes); !written) return fail(written.error().message);
  return {};
}

std::expected<void, FileError> replace_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure(errno);
  return {};
}

Result<void> move_file_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return fail(std::strerror(errno));
  return {};
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::strerror(errno));
  const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
  const int e = errno;
  ::close(fd);
  if (wrote < 0) return fail(std::strerror(e));
  if (static_cast<std::size_t>(wrote) != bytes.size()) return fail("The file took only part of the write.");
  return {};
}

bool delete_file_if_holds(const std::filesystem::path& path, std::string_view content) {
  // The host build only serves tests; a plain look, then unlink, is enough there.
  auto text = read_whole_file(path);
  if (!text || *text != content) return false;
  return ::unlink(path.c_str()) == 0;
}

std::optional<std::filesystem::path> system_profile_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

bool is_link(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

}  // namespace sorvel

namespace sorvel {

namespace {

Result<void> errno_sentence(int e) {
  return fail(error_kind(static_cast<std::uint32_t>(e)));
}

}  // namespace

std::optional<EntryLook> look_without_links(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  EntryLook look;
  if (S_ISLNK(st.st_mode))
    look.kind = EntryLook::Kind::Link;
  else if (S_ISDIR(st.st_mode))
    look.kind = EntryLook::Kind::Folder;
  else
    look.size = static_cast<std::uint64_t>(st.st_size);
  look.written = std::max<std::int64_t>(0, st.st_mtime);
  constexpr std::int64_t ticks_to_1970 = 116444736000000000;
  look.write_ticks = ticks_to_1970 + std::int64_t{st.st_mtim.tv_sec} * 10000000 + st.st_mtim.tv_nsec / 100;
  return look;
}

std::optional<std::vector<ListedEntry>> list_folder_without_links(const std::filesystem::path& folder,
                                                                  std::size_t most) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<ListedEntry> entries;
  for (const std::filesystem::directory_iterator end; it != end && entries.size() < most; it.increment(ec)) {
    if (ec) break;
    // One gone since the listing is no entry.
    if (std::optional<EntryLook> look = look_without_links(it->path()))
      entries.push_back({it->path(), look->kind});
  }
  return entries;
}

std::optional<std::filesystem::path> final_path_of(const std::filesystem::path& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::filesystem::path out(real);
  std::free(real);
  return out;
}

std::string error_kind(std::uint32_t code) {
  switch (static_cast<int>(code)) {
    case ENOENT:
      return "entity not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EEXIST:
      return "entity already exists";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case ENOTEMPTY:
      return "directory not empty";
    case ENAMETOOLONG:
    case EILSEQ:
      return "invalid filename";
    case ENOSPC:
      return "no storage space";
    case EFBIG:
      return "file too large";
    case EBUSY:
    case ETXTBSY:
      return "resource busy";
    case EROFS:
      return "read-only filesystem or storage medium";
    case EXDEV:
      return "cross-device link or rename";
    case EINVAL:
      return "invalid input parameter";
    case ELOOP:
      return "filesystem loop or indirection limit";
    default:
      return "uncategorized error";
  }
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno_sentence(errno);
  if (const int e = write_all(fd, bytes)) {
    ::close(fd);
    ::unlink(path.c_str());
    return errno_sentence(e);
  }
  if (::close(fd) != 0) return errno_sentence(errno);
  return {};
}

namespace {
Result<bool> copy_failed(int code) {
  return std::unexpected(errno_sentence(code).error());
}
}  // namespace

Result<bool> copy_to_new_file_in_blocks(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::size_t block, const std::function<bool()>& stop) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return copy_failed(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return copy_failed(e);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return copy_failed(e);
  }
  std::string buffer(block == 0 ? 1 : block, '\0');
  int e = 0;
  bool stopped = false;
  for (;;) {
    if (stop && stop()) {
      stopped = true;
      break;
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) e = errno;
    if (got <= 0) break;
    e = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (e) break;
  }
  ::close(in);
  if (!stopped && !e) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
  }
  if (::close(out) != 0 && !e && !stopped) e = errno;
  if (e || stopped) ::unlink(to.c_str());
  if (e) return copy_failed(e);
  return !stopped;
}

Result<void> make_one_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return errno_sentence(errno);
  return {};
}

Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_sentence(errno);
  return {};
}

Result<void> replace_keeping_file(const std::filesystem::path& replaced,
                                  const std::filesystem::path& replacement,
                                  const std::filesystem::path& aside) {
  if (::link(replaced.c_str(), aside.c_str()) != 0) return errno_sentence(errno);
  if (::rename(replacement.c_str(), replaced.c_str()) != 0) {
    const int e = errno;
    ::unlink(aside.c_str());
    return errno_sentence(e);
  }
  return {};
}

namespace {

std::optional<std::filesystem::path> path_of_descriptor(int fd) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return out;
}

}  // namespace

HeldFile::~HeldFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), link_(std::exchange(other.link_, false)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    link_ = std::exchange(other.link_, false);
  }
  return *this;
}

std::expected<HeldFile, FileError> HeldFile::open_entry(const std::filesystem::path& path) {
  HeldFile out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    out.handle_ = fd;
    return out;
  }
  const int e = errno;
  // The link itself cannot be opened for reading here; it is held as a link.
  if (e == ELOOP) {
    out.link_ = true;
    return out;
  }
  return std::unexpected(FileError{kind_of_errno(e), std::strerror(e)});
}

Result<HeldFile> HeldFile::create_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_sentence(errno).error());
  HeldFile out;
  out.handle_ = fd;
  return out;
}

std::optional<HeldFile::Facts> HeldFile::facts() const {
  if (link_) return Facts{EntryLook::Kind::Link, 0, 1};
  struct stat st {};
  if (handle_ == -1 || ::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  Facts out;
  out.names = static_cast<std::uint32_t>(st.st_nlink);
  if (S_ISDIR(st.st_mode))
    out.kind = EntryLook::Kind::Folder;
  else
    out.size = static_cast<std::uint64_t>(st.st_size);
  return out;
}

std::optional<std::filesystem::path> HeldFile::final_path() const {
  if (handle_ == -1) return std::nullopt;
  return path_of_descriptor(static_cast<int>(handle_));
}

std::expected<std::string, FileError> HeldFile::read_start(std::size_t limit) const {
  if (handle_ == -1) return std::unexpected(FileError{FileError::Kind::Other, "Nothing is held."});
  const std::size_t want = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  std::string out;
  char buf[65536];
  while (out.size() < want) {
    const ssize_t n = ::read(static_cast<int>(handle_), buf, std::min(sizeof buf, want - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FileError{FileError::Kind::Other, std::strerror(errno)});
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> HeldFile::write(std::string_view bytes) {
  if (handle_ == -1) return errno_sentence(EBADF);
  if (const int e = write_all(static_cast<int>(handle_), bytes)) return errno_sentence(e);
  return {};
}

Result<void> HeldFile::close() {
  if (handle_ == -1) return {};
  if (::close(static_cast<int>(std::exchange(handle_, -1))) != 0) return errno_sentence(errno);
  return {};
}

void HeldFile::remove() {
  if (handle_ == -1) return;
  // The host has no delete through a descriptor; its own name is what it
  // holds now.
  if (std::optional<std::filesystem::path> at = path_of_descriptor(static_cast<int>(handle_)))
    ::unlink(at->c_str());
  ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace sorvel
