// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes away. Every failure to create it or to write into it throws
// std::runtime_error naming the path and the reason, so a test never runs on against a
// directory that is not there.
#pragma once

#include <string>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// Removes the tree, also entries a test made unreadable.
  ~TempDir();

  const std::string& path() const { return path_; }
  /// The path of `name` inside the directory (which need not exist).
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  /// Writes `text` to `name` inside the directory, creating missing parent directories, and
  /// returns its path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace corvane::testing
