// File operations of the picture command, each failure carrying the system's text
// (core/file_io.hpp has the descriptor, the whole write and the file replacement).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/file_io.hpp"
#include "core/result.hpp"

namespace velmora::commands::picture {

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

result<std::vector<std::uint8_t>> read_all(int fd);
// Copies everything from one open file to another (kernel-side where possible).
result<void> copy_contents(int from, int to);

// Opens a file for reading, following links as any program would for a user's file.
result<core::unique_fd> open_for_reading(const std::string& path);

}  // namespace velmora::commands::picture
