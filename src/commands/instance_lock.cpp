#include "commands/instance_lock.hpp"

#include <fcntl.h>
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
  return instance_lock(fd);
}

instance_lock::instance_lock(instance_lock&& other) noexcept : m_fd(other.m_fd) {
  other.m_fd = -1;
}

instance_lock& instance_lock::operator=(instance_lock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

instance_lock::~instance_lock() {
  if (m_fd >= 0) ::close(m_fd);
}

result<void> instance_lock::wait_shared() {
  if (int code = set_lock(m_fd, F_RDLCK, true); code != 0)
    return fail(std::string("cannot take the instance lock: ") + std::strerror(code));
  return {};
}

bool instance_lock::try_exclusive() {
  return set_lock(m_fd, F_WRLCK, false) == 0;
}

void instance_lock::back_to_shared() {
  // Giving up exclusivity never conflicts with anyone.
  set_lock(m_fd, F_RDLCK, false);
}

}  // namespace velmora::commands
