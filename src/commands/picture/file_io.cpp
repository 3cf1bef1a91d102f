#include "commands/picture/file_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace velmora::commands::picture {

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

result<file_bytes> file_bytes::of(int fd) {
  file_bytes bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    void* mapping = ::mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping != MAP_FAILED) {
      bytes.m_mapping = mapping;
      bytes.m_data = static_cast<const std::uint8_t*>(mapping);
      bytes.m_size = static_cast<std::size_t>(info.st_size);
      return bytes;
    }
  }
  auto read = read_all(fd);
  if (!read) return unexpected(read.error());
  bytes.m_read = std::move(*read);
  bytes.m_data = bytes.m_read.data();
  bytes.m_size = bytes.m_read.size();
  return bytes;
}

file_bytes::file_bytes(file_bytes&& other) noexcept
    : m_data(other.m_data),
      m_size(other.m_size),
      m_mapping(other.m_mapping),
      m_read(std::move(other.m_read)) {
  if (m_mapping == nullptr) m_data = m_read.data();
  other.m_mapping = nullptr;
  other.m_data = nullptr;
  other.m_size = 0;
}

void file_bytes::release(std::size_t bytes) const {
  if (m_mapping == nullptr) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = std::min(bytes, m_size) / page * page;
  if (pages > 0) ::madvise(m_mapping, pages, MADV_DONTNEED);
}

file_bytes::~file_bytes() {
  if (m_mapping != nullptr) ::munmap(m_mapping, m_size);
}

std::string system_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

result<std::vector<std::uint8_t>> read_all(int fd) {
  // Reads straight into the vector, sized from the file when it is a regular one.
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  std::size_t capacity = 1 << 16;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  std::size_t size = 0;
  bytes.resize(capacity);
  while (true) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno), "io");
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  return bytes;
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

result<void> copy_contents(int from, int to) {
  // copy_file_range keeps the bytes in the kernel; some file systems refuse it, and
  // then a plain read and write loop does the same work.
  bool kernel_copy = true;
  while (kernel_copy) {
    const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (moved > 0) continue;
    if (moved == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      kernel_copy = false;
      break;
    }
    return fail(system_text(errno), "io");
  }
  std::uint8_t chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(from, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno), "io");
    }
    if (got == 0) return {};
    auto written = write_all(to, chunk, static_cast<std::size_t>(got));
    if (!written) return written;
  }
}

result<unique_fd> open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_text(errno), "io");
  return unique_fd(fd);
}

result<unique_fd> create_or_truncate(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(system_text(errno), "io");
  return unique_fd(fd);
}

result<new_file> create_beside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "." + name + ".";
    for (int i = 0; i < 6; ++i) candidate += letters[random() % (sizeof letters - 1)];
    // O_EXCL: never an existing file, nor a link planted under the name.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return new_file{std::move(candidate), unique_fd(fd)};
    if (errno != EEXIST) return fail(system_text(errno), "io");
  }
  return fail("no free temporary name beside " + path, "io");
}

}  // namespace velmora::commands::picture
