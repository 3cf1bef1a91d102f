// File operations of the picture command, each failure carrying the system's text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace velmora::commands::picture {

// An open file descriptor, closed when the holder goes.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : m_fd(fd) {}
  unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd();

  int get() const { return m_fd; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd = -1;
};

// The bytes of an open file: mapped when it is a regular file, read otherwise.
class file_bytes {
 public:
  static result<file_bytes> of(int fd);
  file_bytes(file_bytes&& other) noexcept;
  file_bytes& operator=(file_bytes&&) = delete;
  file_bytes(const file_bytes&) = delete;
  ~file_bytes();

  std::span<const std::uint8_t> span() const { return {m_data, m_size}; }
  // Gives the pages of the first `bytes` back to the system when the file is mapped:
  // they are read from the file again if they are touched after that.
  void release(std::size_t bytes) const;

 private:
  file_bytes() = default;
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  void* m_mapping = nullptr;
  std::vector<std::uint8_t> m_read;
};

// The system's text for an errno value, as the rejection texts show it.
std::string system_text(int error_number);

result<std::vector<std::uint8_t>> read_all(int fd);
result<void> write_all(int fd, const std::uint8_t* data, std::size_t size);
// Copies everything from one open file to another (kernel-side where possible).
result<void> copy_contents(int from, int to);

// Opens a file for reading, following links as any program would for a user's file.
result<unique_fd> open_for_reading(const std::string& path);
// Creates a file or empties an existing one.
result<unique_fd> create_or_truncate(const std::string& path, unsigned mode = 0666);

// Creates a new file in the folder of `path`, named after it with a random suffix
// (".<name>.XXXXXX"), with mode 0666 less the umask; gives its path and the open file.
struct new_file {
  std::string path;
  unique_fd file;
};
result<new_file> create_beside(const std::string& path);

}  // namespace velmora::commands::picture
