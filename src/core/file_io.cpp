/*
 * Wraps POSIX calls so that failures come back as results carrying a text and a code, while
 * unique_fd closes descriptors on early returns. Removal is a mutual recursion: remove_entry_at
 * opens a folder and hands it to empty_folder, which calls remove_entry_at for the names inside.
 * replace_file keeps a fixed order of fill, flush, close, rename and folder flush, and a failure
 * up to and including the rename leads to the removal of the temporary file.
 */
#include "core/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/temporary_file.hpp"

namespace velmora::core {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.release();
  }
  return *this;
}

unique_fd::~unique_fd() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string system_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno), "io");
    }
    // A write may take only a part: with 100 bytes left and 60 taken, the next round offers the
    // last 40.
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

result<void> sync_folder(const std::string& folder) {
  unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail(system_text(errno), "io");
  return {};
}

result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  auto refused = [](int code) {
    return fail(system_text(code), code == ENOENT ? "missing" : "io");
  };
  auto not_regular = [] { return fail("not a regular file", "not-regular"); };
  auto too_large = [] { return fail(system_text(EFBIG), "too-large"); };
  // A named pipe would block the open itself, and some devices act on being
  // opened: neither is opened at all.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return refused(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  // An early refusal that spares the reading; the loop below still counts, since the size can
  // change.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return too_large();
  // O_NONBLOCK keeps the open from waiting should a named pipe have replaced the file since the
  // stat.
  unique_fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return refused(errno);
  // The entry may have been swapped between the look and the open.
  if (::fstat(file.get(), &info) != 0) return refused(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  std::string content;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return refused(errno);
    }
    if (got == 0) return content;
    // Checked before the append, so content never exceeds max_bytes: with a limit of 20000, a
    // chunk of 16384 followed by one of 4000 makes 20384 and is refused, while exactly 20000
    // passes.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) return too_large();
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

namespace {

// Empties the open folder `dir` (taken over) of everything in it.
result<void> empty_folder(unique_fd dir) {
  // The descriptor is lent with get, not released, so that dir still closes it when fdopendir
  // fails.
  DIR* listing = ::fdopendir(dir.get());
  if (!listing) return fail(system_text(errno), "io");
  // The listing owns the descriptor from here on; a copy serves the removals.
  const int fd = dir.release();
  // Names are gathered first, so that no entry is removed while the folder is being listed.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int listed = errno;
  result<void> done;
  if (listed != 0) done = fail(system_text(listed), "io");
  for (const auto& name : names) {
    if (!done) break;
    done = remove_entry_at(fd, name);
  }
  ::closedir(listing);
  return done;
}

}  // namespace

result<void> remove_entry_at(int folder_fd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? result<void>{} : fail(system_text(errno), "io");
  if (S_ISDIR(info.st_mode)) {
    unique_fd inner(
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) return fail(system_text(errno), "io");
    // The folder has to be emptied first, as AT_REMOVEDIR below works only on an empty one.
    if (auto emptied = empty_folder(std::move(inner)); !emptied) return emptied;
  }
  if (::unlinkat(folder_fd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT)
    return fail(system_text(errno), "io");
  return {};
}

result<void> replace_file(const std::string& target,
                          const std::function<result<void>(int fd)>& fill) {
  std::string temporary;
  unique_fd file(create_temporary_beside(target, temporary));
  if (file.get() < 0) {
    if (errno == EEXIST) return fail("no free temporary name beside " + target, "io");
    return fail(system_text(errno), "io");
  }
  auto system_failure = [] { return fail(system_text(errno), "io"); };
  result<void> done = fill(file.get());
  if (done && ::fsync(file.get()) != 0) done = system_failure();
  // A file system may report a failed write only when the file is closed.
  if (done && ::close(file.release()) != 0) done = system_failure();
  // Renaming only after the flush keeps target from naming content that has not reached the disk.
  if (done && ::rename(temporary.c_str(), target.c_str()) != 0) done = system_failure();
  if (!done) {
    ::unlink(temporary.c_str());
    return done;
  }
  // The rename itself reaches the disk with the folder's entry.
  const std::size_t slash = target.rfind('/');
  // The slash stays in the folder's name: for "/a" the substring is "/", not an empty name.
  if (auto synced = sync_folder(slash == std::string::npos ? "." : target.substr(0, slash + 1));
      !synced)
    return fail(synced.error().message, "unsynced");
  return {};
}

}  // namespace velmora::core
