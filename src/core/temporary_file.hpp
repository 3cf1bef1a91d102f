// The temporary file a whole-file write is made in before it is renamed over
// its target: ".name.XXXXXX" in the target's folder. core::replace_file
// writes through it; atomic_write.hpp also reads its names to clear what a
// killed write left behind.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::size_t temporary_suffix_length = 6;
inline constexpr std::string_view temporary_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// True when `entry` is ".name." followed by exactly six of the letters: the
// name of a temporary file of `name`, and of nothing else.
inline bool is_temporary_of(std::string_view entry, std::string_view name) {
  const std::size_t prefix = name.size() + 2;
  if (entry.size() != prefix + temporary_suffix_length || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[prefix - 1] != '.')
    return false;
  return entry.substr(prefix).find_first_not_of(temporary_letters) == std::string_view::npos;
}

// Creates ".name.XXXXXX" beside `target` (a path; a bare name is in the
// working folder), the six characters drawn at random as mkstemp draws them,
// and gives its descriptor, open for writing, with its path in `temporary`;
// or -1 with errno set. O_EXCL: never an existing file, nor a link planted
// under the name. The mode asked for is 0666: the kernel takes the process's
// mask away, so a new file gets the usual permissions without the mask ever
// being read or changed here. The file is locked while its descriptor is
// open, so that no clean-up takes it for a leftover of a killed write.
inline int create_temporary_beside(const std::string& target, std::string& temporary) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, temporary_letters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(temporary_suffix_length, '\0');
    for (char& c : suffix) c = temporary_letters[pick(random)];
    temporary = folder + "." + name + "." + suffix;
    const int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace velmora::core
