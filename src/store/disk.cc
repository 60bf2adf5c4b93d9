/*
 * Forwards each Disk operation unchanged to the net file function of the same name, so the base
 * class is the real file system and test subclasses override single operations.
 */
#include "store/disk.h"

namespace corvane::store {

Expected<void> Disk::MakeDirs(const std::string& path, net::FileMode mode) const {
  return net::MakeDirs(path, mode);
}

Expected<std::string> Disk::ReadFile(const std::string& path) const { return net::ReadFile(path); }

Expected<std::vector<net::DirEntry>> Disk::ListDir(const std::string& dir) const {
  return net::ListDir(dir);
}

Expected<void> Disk::WriteFileAtomic(const std::string& path, std::string_view data,
                                     net::FileMode mode) const {
  return net::WriteFileAtomic(path, data, mode);
}

}  // namespace corvane::store
