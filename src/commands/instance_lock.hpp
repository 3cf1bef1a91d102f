// The lock that every running Velmora holds beside config.json. Each process
// holds it shared for its whole run; a data-folder move needs it alone, so a
// move never runs while another window of the program uses the data, and a
// program that starts during a move waits until the move is over before it
// reads config.json.
//
// It is an open-file-description lock (fcntl F_OFD_*): it belongs to this
// descriptor, goes with the process however it ends (SIGKILL included), and
// turning it from shared to exclusive or back is atomic, so a refused
// upgrade keeps the shared lock.
#pragma once

#include <string>
#include <utility>

#include "core/file_io.hpp"
#include "core/result.hpp"

namespace velmora::commands {

class instance_lock {
 public:
  // Opens (and creates) the lock file, holding no lock yet.
  static result<instance_lock> open(const std::string& path);

  // Waits until no move holds the lock, then holds it shared.
  result<void> wait_shared();
  // Holds it alone at once, or answers false (another process holds it)
  // and keeps what was held.
  bool try_exclusive();
  // Back from alone to shared, at once.
  void back_to_shared();
  // Whether the lock file this lock is held on is still the one at its path
  // (same device and inode). A lock file deleted or replaced by hand while
  // this process runs leaves this lock on a file no process started since
  // can see: their locks no longer meet this one.
  bool still_in_place() const;
  const std::string& path() const { return m_path; }

 private:
  instance_lock(core::unique_fd fd, std::string path)
      : m_fd(std::move(fd)), m_path(std::move(path)) {}
  core::unique_fd m_fd;  // the lock goes with it
  std::string m_path;
};

}  // namespace velmora::commands
