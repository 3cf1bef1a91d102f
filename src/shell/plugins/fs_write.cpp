#include "shell/plugins/fs_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/temporary_file.hpp"

namespace velmora::shell {
namespace {

std::string os_failure(std::string_view what, const std::string& path, int code) {
  return std::string(what) + " " + path + ": " + std::strerror(code) + " (os error " +
         std::to_string(code) + ")";
}

struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

// Files changed this recently are never taken for leftovers.
constexpr std::time_t leftover_age_seconds = 60;

// Removes what writes of `name` left behind when the program was killed in
// their middle: regular files of our exact pattern that no writer holds and
// that have not changed for a minute. A write going on, in this or another
// process, keeps its lock on the file; the age covers the moment between a
// writer's creating its file and locking it.
void remove_leftovers(const std::filesystem::path& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::time_t now = std::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (!core::is_temporary_of(entry->d_name, name)) continue;
    const std::string path = (folder / entry->d_name).string();
    fd_guard file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_mtime > now - leftover_age_seconds) continue;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

result<void> write_file_atomically(const std::string& path, std::string_view content) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = target.filename().string();
  remove_leftovers(folder, name);
  std::string temp;
  fd_guard file{core::create_temporary_beside(path, temp)};
  if (file.fd < 0) return fail(os_failure("failed to write file", path, errno));
  auto discard = [&](int code) {
    ::unlink(temp.c_str());
    return fail(os_failure("failed to write file", path, code));
  };

  // A replaced file keeps its permissions.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.fd, existing.st_mode & 07777) != 0)
    return discard(errno);

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(file.fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(file.fd) != 0) return discard(errno);
  if (::close(file.fd) != 0) {
    file.fd = -1;
    return discard(errno);
  }
  file.fd = -1;
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno);

  // The rename itself reaches the disk with the folder's entry.
  fd_guard dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY)};
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

}  // namespace velmora::shell
