// Small POSIX file helpers that the shell and the commands share: an owned
// descriptor, the system's text for an errno value, a whole write, a bounded
// read of a regular file, a removal that never follows a link, and the
// replacement of a file through a temporary one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace velmora::core {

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

// The system's text for an errno value, as rejection texts show it:
// "No space left on device (os error 28)".
std::string system_text(int error_number);

// Writes every byte, going on after interrupted or partial writes. A failure
// carries system_text and the code "io".
result<void> write_all(int fd, const std::uint8_t* data, std::size_t size);

// Flushes a folder's entries (a rename or a new name in it) to the disk. A
// folder that cannot be opened or flushed fails with system_text and the code
// "io": whatever was renamed in it may not survive a power cut.
result<void> sync_folder(const std::string& folder);

// The whole content of the regular file at `path` (a link to one is
// followed), read without ever blocking: anything else (a named pipe, a
// device, a folder) is refused before it is opened, and checked again on the
// open descriptor. A file of more than `max_bytes` is refused too, on what is
// read and not only on the size the folder gives, so that a file growing
// meanwhile cannot hold the reader. Failure codes: "missing" (nothing there),
// "not-regular", "too-large", "io"; the message is system_text of the
// failure, or "not a regular file".
result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

// Removes the entry `name` of the open folder `folder_fd`, with everything
// inside it when it is a folder. Links are removed themselves, never
// followed, at any depth, and every step works from an open descriptor, so a
// folder swapped for a link meanwhile is not gone through. Fails with the
// first failure's system_text (code "io"); a missing entry is no failure.
result<void> remove_entry_at(int folder_fd, const std::string& name);

// Replaces `target` as a whole: `fill` writes the new content into a new
// temporary file beside it (see temporary_file.hpp), which is then flushed to
// the disk, closed and renamed over `target`, and the folder's entry flushed
// too. A crash or a failure leaves `target` as it was, never half written,
// and the temporary file is removed on failure; except that when the folder's
// entry cannot be flushed after the rename, the call fails with the code
// "unsynced": `target` holds the new content, which a power cut may undo. The new file has mode
// 0666 less the process's mask unless `fill` changes it. Failures of the system carry system_text
// and the code "io"; a failure of `fill` comes back as it is.
result<void> replace_file(const std::string& target,
                          const std::function<result<void>(int fd)>& fill);

}  // namespace velmora::core
