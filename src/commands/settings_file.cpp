#include "commands/settings_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "core/atomic_write.hpp"
#include "core/file_io.hpp"

namespace velmora::commands {
namespace {

using nlohmann::ordered_json;

// The lock is taken on the data folder itself, which every window of every
// Velmora on that folder opens the same way: no lock file is left among the
// data, and the one a data move renames goes with the folder's content.
// flock() on a folder's descriptor is the system's own (it needs no write
// access), and it goes with the descriptor however the process ends.
class folder_lock {
 public:
  static result<folder_lock> take(const std::string& folder) {
    core::unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return fail(core::system_text(errno));
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(core::system_text(errno));
    return folder_lock(std::move(fd));
  }

 private:
  explicit folder_lock(core::unique_fd fd) : m_fd(std::move(fd)) {}
  core::unique_fd m_fd;  // the lock goes with it
};

std::string unsaved(const std::string& path, const std::string& why) {
  return "Le fichier des paramètres « " + path + " » " + why +
         " : les paramètres n'ont pas été enregistrés.";
}

// The file's bytes, nothing when it does not exist, or the refusal's text.
// It is read only when it is a regular file, without blocking, so a named
// pipe or a device put in its place holds nothing up.
result<std::optional<std::string>> read_settings_bytes(const std::string& path) {
  auto bytes = core::read_regular_file(path, max_settings_file_bytes);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  const std::string& code = bytes.error().code;
  if (code == "missing") return std::optional<std::string>();
  if (code == "not-regular") return fail(unsaved(path, "n'est pas un fichier ordinaire"));
  if (code == "too-large") return fail(unsaved(path, "dépasse la taille maximale de 1 Mio"));
  return fail(unsaved(path, "ne peut pas être lu (" + bytes.error().message + ")"));
}

result<ordered_json> parse_settings(const std::string& path, std::string bytes) {
  // A byte-order mark in front is no part of the JSON.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  ordered_json parsed = ordered_json::parse(bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail(unsaved(path, "est illisible"));
  return parsed;
}

}  // namespace

result<ordered_json> merge_settings_file(const std::string& folder, const ordered_json& changes,
                                         const ordered_json& fallback) {
  const std::string path = (std::filesystem::path(folder) / settings_file_name).string();
  if (!changes.is_object()) return fail("changes: an object of settings is expected");
  auto lock = folder_lock::take(folder);
  if (!lock)
    return fail("Le répertoire des données « " + folder + " » ne peut pas être ouvert (" +
                lock.error().message + ") : les paramètres n'ont pas été enregistrés.");
  auto bytes = read_settings_bytes(path);
  if (!bytes) return velmora::unexpected(bytes.error());
  ordered_json settings = fallback.is_object() ? fallback : ordered_json::object();
  if (*bytes) {
    auto parsed = parse_settings(path, std::move(**bytes));
    if (!parsed) return velmora::unexpected(parsed.error());
    settings = std::move(*parsed);
  }
  settings.merge_patch(changes);
  // Pretty-printed with two spaces and no newline at the end, as the page
  // writes it; a text that is not valid UTF-8 is written with the
  // replacement character rather than refused.
  const std::string text = settings.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  if (auto written = core::write_file_atomically(path, text); !written)
    return fail(unsaved(path, "ne peut pas être écrit (" + written.error().message + ")"));
  return settings;
}

result<ordered_json> merge_settings_texts(const std::string& folder, const std::string& changes,
                                          const std::string& fallback) {
  auto parsed_changes = ordered_json::parse(changes, nullptr, false);
  auto parsed_fallback = ordered_json::parse(fallback, nullptr, false);
  if (parsed_changes.is_discarded() || parsed_fallback.is_discarded())
    return fail("changes, fallback: JSON texts are expected");
  return merge_settings_file(folder, parsed_changes, parsed_fallback);
}

}  // namespace velmora::commands
