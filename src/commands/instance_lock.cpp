#include "commands/instance_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::commands {
namespace {

// Sets the whole file's lock to `type`; `wait` makes it wait for a
// conflicting lock to go.
int set_lock(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

result<instance_lock> instance_lock::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int code = errno;
    return fail("cannot open the lock file " + path + ": " + std::strerror(code));
  }
  return instance_lock(core::unique_fd(fd), path);
}

result<void> instance_lock::wait_shared() {
  if (int code = set_lock(m_fd.get(), F_RDLCK, true); code != 0)
    return fail(std::string("cannot take the instance lock: ") + std::strerror(code));
  return {};
}

bool instance_lock::try_exclusive() {
  return set_lock(m_fd.get(), F_WRLCK, false) == 0;
}

void instance_lock::back_to_shared() {
  // Giving up exclusivity never conflicts with anyone.
  set_lock(m_fd.get(), F_RDLCK, false);
}

bool instance_lock::still_in_place() const {
  struct stat held {
  }, named{};
  return ::fstat(m_fd.get(), &held) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace velmora::commands
