/*
 * Implements the file calls on POSIX system calls. Each error is formatted as "<what> <path>:
 * <reason>", with the reason taken from errno. WriteFileAtomic builds on DirName, BaseName and
 * WriteAll. It writes a hidden temporary file, syncs it, closes it, renames it over the target and
 * then syncs the directory, and that order gives a reader either the old file or the new one.
 * ReadFile checks the file type and size before reading. ListDir sorts what readdir returns.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "net/file.h"
#include "net/socket_posix.h"

namespace corvane::net {
namespace {

// The errno text, e.g. ENOENT gives "No such file or directory".
std::string Reason(int err) { return std::generic_category().message(err); }

std::unexpected<Error> Errno(std::string_view what, std::string_view path, int err) {
  return Fail("{} {}: {}", what, path, Reason(err));
}

// "a/b" gives "a", "/x" gives "/", and "x" gives "." so the temporary file goes into the current
// directory.
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of `data`, restarting after signals and short writes.
Expected<void> WriteAll(int fd, const std::string& path, std::string_view data,
                        const WriteFault& fault) {
  // Pieces of at most 64 KiB give the fault hook a call between pieces. A short write just
  // advances written, and the loop writes the rest.
  constexpr size_t kPiece = 64 * 1024;
  size_t written = 0;
  while (written < data.size()) {
    if (fault) {
      if (std::optional<Error> e = fault(written)) return Fail("write {}: {}", path, e->message);
    }
    size_t len = std::min(kPiece, data.size() - written);
    ssize_t n = ::write(fd, data.data() + written, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno("write", path, errno);
    }
    written += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

// ("a", "b") and ("a/", "b") both give "a/b"; ("", "b") gives "b".
std::string PathJoin(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Starting at position 1 keeps a leading '/' from making an empty prefix. "/a/b" tries "/a", then
// "/a/b". A failed mkdir is accepted when the prefix is already a directory. EEXIST on a
// non-directory is reported as ENOTDIR.
Expected<void> MakeDirs(const std::string& path, FileMode mode) {
  if (path.empty()) return Fail("mkdir: {}", Reason(ENOENT));
  // Each prefix ending before a separator, then the whole path.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    int err = errno;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Errno("mkdir", prefix, err == EEXIST ? ENOTDIR : err);
  }
  return {};
}

Expected<std::string> ReadFile(const std::string& path, size_t max_size) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the type is checked
  // before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Errno("open", path, errno);
  // Holds the descriptor for the early returns below.
  posix::ScopedFd closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Errno("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return Errno("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Fail("read {}: not a regular file", path);
  auto too_large = [&] { return Fail("read {}: larger than {} bytes", path, max_size); };
  // The measured size is refused before any byte is read, and it also sizes the reserve.
  if (static_cast<uint64_t>(st.st_size) > max_size) return too_large();

  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno("read", path, errno);
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (static_cast<size_t>(n) > max_size - out.size()) return too_large();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Expected<std::vector<DirEntry>> ListDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Errno("open", dir, errno);
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on error, and only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems leave d_type unknown. fstatat without following links keeps a link to a
    // directory from counting as one.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir =
          ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), is_dir});
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return Errno("read", dir, err);
  // readdir's order is the file system's own, so entries are sorted by name.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Expected<void> WriteFileAtomic(const std::string& path, std::string_view data, FileMode mode,
                               const WriteFault& fault) {
  const std::string dir = DirName(path);
  // A leading dot and a suffix other than the target's keep readers of the directory from
  // mistaking a leftover for a finished file.
  std::string tmp = PathJoin(dir, "." + BaseName(path) + ".tmp-XXXXXX");
  // mkostemp replaces the XXXXXX in tmp in place: "d/f.json" gives "d/.f.json.tmp-" followed by
  // six generated characters.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Fail("create temporary file in {}: {}", dir, Reason(errno));
  posix::ScopedFd closer(fd);

  // Closes the temporary file and removes it, so a failed write leaves no temporary behind and the
  // target untouched.
  auto fail = [&](std::unexpected<Error> e) {
    ::close(closer.Release());
    ::unlink(tmp.c_str());
    return e;
  };
  // mkostemp creates the file with its own owner-only mode, so the requested mode is applied
  // explicitly.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(Errno("chmod", tmp, errno));
  if (auto w = WriteAll(fd, tmp, data, fault); !w) return fail(std::unexpected(w.error()));
  // The data must be on disk before the rename makes the new name point at it.
  if (::fsync(fd) != 0) return fail(Errno("sync", tmp, errno));
  // A close error can report a write that failed late. The descriptor is already released, so the
  // cleanup here is done by hand rather than through fail.
  if (::close(closer.Release()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Errno("close", tmp, err);
  }
  // rename replaces the target in one step; on failure only the temporary file is removed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail("rename {} to {}: {}", tmp, path, Reason(err));
  }
  // The new name is durable only once the directory is flushed; some file systems cannot
  // flush a directory, and the file itself is complete either way, so this is best effort.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Expected<AppendFile> AppendFile::Open(const std::string& path, FileMode mode) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  // O_APPEND places every write at the current end of file, even with other writers.
  if (fd < 0) return Errno("open", path, errno);
  return AppendFile(fd, path);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The descriptor held before is closed first; the self check keeps x = std::move(x) from closing
// its own descriptor.
AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Only an interrupted call with nothing written is retried. A short write is reported as EIO and
// not completed, since a second write could land between other writers' lines.
Expected<void> AppendFile::Append(std::string_view data) {
  ssize_t n;
  do {
    n = ::write(fd_, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Errno("write", path_, errno);
  if (static_cast<size_t>(n) != data.size()) return Errno("write", path_, EIO);
  return {};
}

Expected<FileMode> FilePermissions(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Errno("stat", path, errno);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  return static_cast<FileMode>(st.st_mode & 07777);
}

}  // namespace corvane::net
