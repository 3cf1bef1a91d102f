/*
 * Gives the picture code a file's bytes and plain copies between descriptors. file_bytes maps a
 * regular file when it can and otherwise holds what read_all returned; its data pointer covers
 * both cases, and a null mapping tells them apart. The descriptors passed in are used from their
 * current position, except by a mapping, which starts at byte 0, and they are left open for the
 * caller to close.
 */
#include "commands/picture/file_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::commands::picture {

result<file_bytes> file_bytes::of(int fd) {
  file_bytes bytes;
  struct stat info {};
  // An empty file cannot be mapped, and a pipe has no size to map, so both go on to read_all, as
  // does a mapping that fails.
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
  // The read bytes now belong to this object's vector, so the pointer is taken from it again.
  // Clearing the other's mapping keeps its destructor from unmapping memory that is in use here.
  if (m_mapping == nullptr) m_data = m_read.data();
  other.m_mapping = nullptr;
  other.m_data = nullptr;
  other.m_size = 0;
}

void file_bytes::release(std::size_t bytes) const {
  if (m_mapping == nullptr) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded down to whole pages: with pages of 4096, 10000 bytes release 8192. The bytes remain
  // readable, since the kernel fetches a dropped page from the file again.
  const std::size_t pages = std::min(bytes, m_size) / page * page;
  if (pages > 0) ::madvise(m_mapping, pages, MADV_DONTNEED);
}

file_bytes::~file_bytes() {
  if (m_mapping != nullptr) ::munmap(m_mapping, m_size);
}

result<std::vector<std::uint8_t>> read_all(int fd) {
  // Reads straight into the vector, sized from the file when it is a regular one.
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  std::size_t capacity = 1 << 16;
  // The extra byte leaves room for the read that reports the end: without it, a file of 100 bytes
  // would fill the buffer and double it first.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  std::size_t size = 0;
  bytes.resize(capacity);
  while (true) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(core::system_text(errno), "io");
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  return bytes;
}

result<void> copy_contents(int from, int to) {
  // copy_file_range keeps the bytes in the kernel; some file systems refuse it, and
  // then a plain read and write loop does the same work.
  bool kernel_copy = true;
  while (kernel_copy) {
    // Null offsets make the call move both file positions, so each round, and the loop below if it
    // takes over, continues where the last one stopped.
    const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (moved > 0) continue;
    if (moved == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      kernel_copy = false;
      break;
    }
    return fail(core::system_text(errno), "io");
  }
  std::uint8_t chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(from, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(core::system_text(errno), "io");
    }
    if (got == 0) return {};
    auto written = core::write_all(to, chunk, static_cast<std::size_t>(got));
    if (!written) return written;
  }
}

result<core::unique_fd> open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(core::system_text(errno), "io");
  return core::unique_fd(fd);
}

}  // namespace velmora::commands::picture
