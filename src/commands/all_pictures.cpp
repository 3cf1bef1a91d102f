/*
 * Lists a folder with opendir and readdir, and words errno values as a structured text. A folder
 * that cannot be opened is reported on the stream and counts as empty, while a failure during the
 * listing returns an error and drops the names gathered so far. Entries are not filtered by type,
 * so subfolders are listed too.
 */
#include "commands/all_pictures.hpp"

#include <dirent.h>
#include <glib.h>

#include <cerrno>
#include <cstring>

namespace velmora::commands {
namespace {

const char* error_kind(int code) {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ENOTDIR:
      return "NotADirectory";
    case ELOOP:
      return "FilesystemLoop";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOMEM:
      return "OutOfMemory";
    default:
      return "Uncategorized";
  }
}

// Closes the folder on every way out of the listing, its failures included.
struct dir_guard {
  DIR* dir;
  ~dir_guard() {
    if (dir) closedir(dir);
  }
};

}  // namespace

std::string describe_os_error(int code) {
  return "Os { code: " + std::to_string(code) + ", kind: " + error_kind(code) + ", message: \"" +
         std::strerror(code) + "\" }";
}

result<std::vector<std::string>> get_all_pictures(const std::string& pictures_path,
                                                  std::ostream& out) {
  dir_guard folder{opendir(pictures_path.c_str())};
  if (!folder.dir) {
    out << "Error " << describe_os_error(errno) << std::endl;
    return std::vector<std::string>{};
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and sets errno only for the error.
    errno = 0;
    dirent* entry = readdir(folder.dir);
    if (!entry) {
      if (errno != 0) return fail("cannot list " + pictures_path + ": " + std::strerror(errno));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
      return fail("the name of an entry of " + pictures_path + " is not valid UTF-8");
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace velmora::commands
