// The file-system calls of the store and the application log: directories with owner-only
// permissions, whole-file reads, atomic whole-file writes, directory listings and append-only
// log files. Paths are the platform's own; PathJoin puts its separator between two parts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace corvane::net {

/// `dir` and `name` joined with the platform's separator (none added when `dir` is empty or
/// already ends with one).
std::string PathJoin(std::string_view dir, std::string_view name);

/// Permission bits where the platform has them (ignored elsewhere).
using FileMode = unsigned;

/// Creates `path` and every missing parent with `mode`; an existing directory is accepted as
/// it is. Error: "mkdir <path>: <reason>".
Expected<void> MakeDirs(const std::string& path, FileMode mode);

/// The default cap of ReadFile: far above any template, configuration, rule pack or stored
/// scan (a full scan is tens of kilobytes), low enough that a wrong path to a disk image or a
/// log cannot exhaust memory.
inline constexpr size_t kMaxReadFileSize = 64 * 1024 * 1024;

/// The whole content of the regular file `path` (a link is followed), at most `max_size`
/// bytes. A directory, FIFO, socket or device is refused without reading or waiting for a
/// writer, and a file larger than `max_size` is refused before it is read. Errors:
/// "open <path>: <reason>", "read <path>: Is a directory", "read <path>: not a regular file",
/// "read <path>: larger than <max_size> bytes" or "read <path>: <reason>".
Expected<std::string> ReadFile(const std::string& path, size_t max_size = kMaxReadFileSize);

struct DirEntry {
  std::string name;
  bool is_dir = false;  // the entry itself; a link to a directory is not one
};

/// The entries of `dir` without "." and "..", in ascending byte order of their names.
/// Error: "open <dir>: <reason>".
Expected<std::vector<DirEntry>> ListDir(const std::string& dir);

/// Test seam: called before each piece of the temporary file is written, with the number of
/// bytes written so far; an error returned aborts the write as a failing disk would.
using WriteFault = std::function<std::optional<Error>(size_t written)>;

/// Replaces `path` with `data` so that a reader always sees either the old or the new complete
/// file, also after a crash or power loss: the data goes to a new temporary file in the same
/// directory (created with `mode`), is flushed to the disk, and is renamed over `path`; the
/// directory is then flushed so the rename itself is durable. Data is written in pieces of at
/// most 64 KiB. On failure the temporary file is removed and `path` is untouched.
/// Errors: "create temporary file in <dir>: <reason>", "write <tmp>: <reason>",
/// "sync <tmp>: <reason>", "rename <tmp> to <path>: <reason>".
Expected<void> WriteFileAtomic(const std::string& path, std::string_view data, FileMode mode,
                               const WriteFault& fault = {});

/// A file opened for appending only, created with `mode` when missing. Each Append is one
/// write call, so lines written by whole Appends never interleave with other writers' lines.
class AppendFile {
 public:
  /// Error: "open <path>: <reason>".
  static Expected<AppendFile> Open(const std::string& path, FileMode mode);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  /// Writes `data` with one write call. Error: "write <path>: <reason>" (also for a short
  /// write).
  Expected<void> Append(std::string_view data);

 private:
  AppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

/// The permission bits of `path` (the file itself, not a link's target), for tests and
/// diagnostics. Error: "stat <path>: <reason>".
Expected<FileMode> FilePermissions(const std::string& path);

}  // namespace corvane::net
