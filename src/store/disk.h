// The file operations of the store, behind a small interface so that tests can make one of
// them fail (a disk that fails half-way through a write, a file that cannot be read). The
// base class is the real disk: every operation forwards to net/file.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/file.h"

namespace corvane::store {

class Disk {
 public:
  virtual ~Disk() = default;

  virtual Expected<void> MakeDirs(const std::string& path, net::FileMode mode) const;
  virtual Expected<std::string> ReadFile(const std::string& path) const;
  virtual Expected<std::vector<net::DirEntry>> ListDir(const std::string& dir) const;
  /// Replaces the file whole: readers see the old or the new content, never a part.
  virtual Expected<void> WriteFileAtomic(const std::string& path, std::string_view data,
                                         net::FileMode mode) const;
};

}  // namespace corvane::store
