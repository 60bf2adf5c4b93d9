/*
 * Creates a uniquely named directory under the system temporary directory with mkdtemp and writes
 * files into it on request. On destruction it grants the owner full permissions on every entry,
 * then removes the whole tree.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Throw(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " " + path + ": " + std::generic_category().message(err));
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created directory's path
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) Throw("mkdtemp", tmpl, errno);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave unreadable entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An error here sets ec and ends the walk, but remove_all below still runs, so the destructor
    // never throws.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  const fs::path path = fs::path(path_) / name;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) Throw("mkdir", path.parent_path().string(), ec.value());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // Checking after close also catches failures while flushing buffered data; EIO is reported when
  // errno is zero.
  if (!out) Throw("write", path.string(), errno != 0 ? errno : EIO);
  return path.string();
}

}  // namespace corvane::testing
