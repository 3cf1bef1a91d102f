#include "shell/plugins/fs_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace velmora::shell {
namespace {

std::string os_failure(std::string_view what, const std::string& path, int code) {
  return std::string(what) + " " + path + ": " + std::strerror(code) + " (os error " +
         std::to_string(code) + ")";
}

constexpr std::size_t temp_suffix_length = 6;

struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates ".name.XXXXXX" beside the target, the six characters drawn at
// random as mkstemp draws them. The mode asked for is 0666: the kernel takes
// the process's mask away, so a new file gets the usual permissions without
// the mask ever being read or changed here.
int create_temporary(const std::filesystem::path& folder, const std::string& name,
                     std::string& temp) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(temp_suffix_length, '\0');
    for (char& c : suffix) c = letters[pick(random)];
    temp = (folder / ("." + name + "." + suffix)).string();
    int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

result<void> write_file_atomically(const std::string& path, std::string_view content) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp;
  fd_guard file{create_temporary(folder, target.filename().string(), temp)};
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
