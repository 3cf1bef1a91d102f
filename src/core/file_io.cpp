#include "core/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/temporary_file.hpp"

namespace velmora::core {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.release();
  }
  return *this;
}

unique_fd::~unique_fd() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string system_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno), "io");
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

void sync_folder(const std::string& folder) {
  unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

result<void> replace_file(const std::string& target,
                          const std::function<result<void>(int fd)>& fill) {
  std::string temporary;
  unique_fd file(create_temporary_beside(target, temporary));
  if (file.get() < 0) {
    if (errno == EEXIST) return fail("no free temporary name beside " + target, "io");
    return fail(system_text(errno), "io");
  }
  auto system_failure = [] { return fail(system_text(errno), "io"); };
  result<void> done = fill(file.get());
  if (done && ::fsync(file.get()) != 0) done = system_failure();
  // A file system may report a failed write only when the file is closed.
  if (done && ::close(file.release()) != 0) done = system_failure();
  if (done && ::rename(temporary.c_str(), target.c_str()) != 0) done = system_failure();
  if (!done) {
    ::unlink(temporary.c_str());
    return done;
  }
  // The rename itself reaches the disk with the folder's entry.
  const std::size_t slash = target.rfind('/');
  sync_folder(slash == std::string::npos ? "." : target.substr(0, slash + 1));
  return {};
}

}  // namespace velmora::core
