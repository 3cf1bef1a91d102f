#include "shell/plugins/fs_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

constexpr std::string_view temp_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".name." followed by exactly six of the letters: the name of our own
// temporary files, and of nothing else.
bool is_temporary_of(std::string_view entry, const std::string& name) {
  const std::size_t prefix = name.size() + 2;
  if (entry.size() != prefix + temp_suffix_length || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[prefix - 1] != '.')
    return false;
  return entry.substr(prefix).find_first_not_of(temp_letters) == std::string_view::npos;
}

// Removes what writes of `name` left behind when the program was killed in
// their middle: regular files of our exact pattern that no writer holds.
// A write going on, in this or another process, keeps its lock on the file.
void remove_leftovers(const std::filesystem::path& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    if (!is_temporary_of(entry->d_name, name)) continue;
    const std::string path = (folder / entry->d_name).string();
    fd_guard file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Creates ".name.XXXXXX" beside the target, the six characters drawn at
// random as mkstemp draws them. The mode asked for is 0666: the kernel takes
// the process's mask away, so a new file gets the usual permissions without
// the mask ever being read or changed here.
int create_temporary(const std::filesystem::path& folder, const std::string& name,
                     std::string& temp) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, temp_letters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(temp_suffix_length, '\0');
    for (char& c : suffix) c = temp_letters[pick(random)];
    temp = (folder / ("." + name + "." + suffix)).string();
    int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    // Locked while it is written, so that no other write takes it for a
    // leftover; the lock goes with the descriptor.
    if (fd >= 0) ::flock(fd, LOCK_EX);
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
  const std::string name = target.filename().string();
  remove_leftovers(folder, name);
  std::string temp;
  fd_guard file{create_temporary(folder, name, temp)};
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
