#include "core/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "core/file_io.hpp"
#include "core/temporary_file.hpp"

namespace velmora::core {
namespace {

// Files changed this recently are never taken for leftovers.
constexpr std::time_t leftover_age_seconds = 60;

}  // namespace

// A write going on, in this or another process, keeps its lock on its
// temporary file; the age covers the moment between a writer's creating its
// file and locking it.
void remove_leftover_temporaries(const std::string& folder, const std::string& name,
                                 leftovers which) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::time_t now = std::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (!is_temporary_of(entry->d_name, name)) continue;
    const std::string path = (std::filesystem::path(folder) / entry->d_name).string();
    unique_fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (which == leftovers::old && info.st_mtime > now - leftover_age_seconds) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

result<void> write_file_atomically(const std::string& path, std::string_view content) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  remove_leftover_temporaries(folder.string(), target.filename().string());
  auto written = replace_file(path, [&](int fd) -> result<void> {
    // A replaced file keeps its permissions.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
      return fail(system_text(errno));
    return write_all(fd, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  });
  if (!written)
    return fail("failed to write file " + path + ": " + written.error().message,
                written.error().code);
  return {};
}

}  // namespace velmora::core
