#include "shell/plugins/fs_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

}  // namespace

result<void> write_file_atomically(const std::string& path, std::string_view content) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

  fd_guard file{::mkstemp(temp.data())};
  if (file.fd < 0) return fail(os_failure("failed to write file", path, errno));
  auto discard = [&](int code) {
    ::unlink(temp.c_str());
    return fail(os_failure("failed to write file", path, code));
  };

  // A replaced file keeps its permissions; a new one gets the usual ones.
  struct stat existing {};
  mode_t mode;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(file.fd, mode) != 0) return discard(errno);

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
