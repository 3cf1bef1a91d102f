/*
 * Sets up one folder per user and hands out an object through which temporary copies are written
 * and read back. open_locked() makes the folder, opens it, then checks and locks it through the
 * open descriptor. copy_in() and read() look names up relative to that same descriptor, so they
 * keep to the checked folder even if its path is renamed meanwhile.
 */
#include "commands/picture/private_temp.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velmora::commands::picture {

std::string temporary_base() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

result<private_temp> private_temp::open_locked() {
  // Trailing slashes go, so "/tmp//" becomes "/tmp"; a lone "/" stays.
  std::string base = temporary_base();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = base + "/velmora-" + std::to_string(::geteuid());

  // EEXIST is the normal case after the first import, and the folder found is judged below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(core::system_text(errno), "io");
  }
  // O_NOFOLLOW refuses a link planted under our name; the checks below refuse a
  // folder that someone else made or that others may enter.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(core::system_text(errno) + ": " + path, "io");
  core::unique_fd folder(fd);
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return fail(core::system_text(errno), "io");
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail("the temporary folder " + path + " does not belong to this user", "io");
  }
  // Any group or other bit refuses the folder: 0750 & 0077 leaves 0050.
  if ((info.st_mode & 0077) != 0) {
    return fail("the temporary folder " + path + " is open to other users", "io");
  }
  // A signal can interrupt the wait, which then starts again.
  while (::flock(folder.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(core::system_text(errno), "io");
  }
  return private_temp(path, std::move(folder));
}

result<void> private_temp::copy_in(int from, const std::string& name) const {
  const int fd = ::openat(m_folder.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(core::system_text(errno), "io");
  core::unique_fd copy(fd);
  return copy_contents(from, copy.get());
}

result<file_bytes> private_temp::read(const std::string& name) const {
  const int fd = ::openat(m_folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(core::system_text(errno), "io");
  core::unique_fd copy(fd);
  return file_bytes::of(copy.get());
}

}  // namespace velmora::commands::picture
