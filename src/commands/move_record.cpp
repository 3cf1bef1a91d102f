#include "commands/move_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/atomic_write.hpp"
#include "core/file_io.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A small file of ours (the journal, config.json), read only when it is a
// regular file within max_small_file_bytes; a failure says why in French.
result<std::string> read_small_file(const fs::path& path) {
  auto content = core::read_regular_file(path.string(), max_small_file_bytes);
  if (!content) {
    const std::string& code = content.error().code;
    if (code == "not-regular")
      return fail(
          "ce n'est pas un fichier ordinaire (un tube ou un périphérique, par exemple) : il "
          "n'a pas été lu",
          code);
    if (code == "too-large")
      return fail("il dépasse " + std::to_string(max_small_file_bytes / 1024) +
                      " Kio, taille qu'aucun fichier de Velmora n'atteint : il n'a pas été lu",
                  code);
    return fail("il ne peut être lu (" + content.error().message + ")", code);
  }
  // The page accepts a leading byte-order mark; so does this reader.
  if (content->rfind("\xEF\xBB\xBF", 0) == 0) content->erase(0, 3);
  return content;
}

bool is_data_entry(const std::string& name) {
  for (const auto& entry : data_entries)
    if (name == entry.name) return true;
  return false;
}

// The position of a data entry in the order entries move.
std::size_t entry_rank(const std::string& name) {
  for (std::size_t i = 0; i < data_entries.size(); ++i)
    if (name == data_entries[i].name) return i;
  return data_entries.size();
}

// A folder as the journal holds it: an absolute path, compared without its
// trailing separators and "." parts.
fs::path folder_of(const std::string& text) {
  fs::path path = fs::path(text).lexically_normal();
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

// The first link along `path` (the path itself included), or nothing. A part
// that cannot be looked at ends the search: nothing beyond it can be reached
// either, and what reaches it later is looked at again then.
std::optional<fs::path> first_link(const fs::path& path) {
  fs::path along;
  for (const auto& part : path) {
    along /= part;
    struct stat st {};
    if (::lstat(along.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return along;
  }
  return std::nullopt;
}

bool goes_up(const fs::path& path) {
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

// A folder of the journal as the recovery acts on it: absolute, without
// "..", and with no link along it, since the system resolves a link before
// the ".." after it and would land anywhere.
result<fs::path> journal_folder(const std::string& text) {
  const fs::path path(text);
  if (!path.is_absolute()) return fail(in_quotes(text) + " n'est pas un chemin absolu", "damaged");
  if (goes_up(path))
    return fail(in_quotes(text) + " remonte d'un répertoire par « .. »", "damaged");
  fs::path folder = folder_of(text);
  if (auto link = first_link(folder))
    return fail(in_quotes(text) + " passe par le lien symbolique " + in_quotes(link->string()),
                "damaged");
  return folder;
}

// Whether the open folder `folder_fd` lies directly in `parent`: its ".."
// is `parent`, by device and inode.
bool directly_in(int folder_fd, const fs::path& parent) {
  struct stat up {
  }, expected{};
  return ::fstatat(folder_fd, "..", &up, 0) == 0 && ::lstat(parent.c_str(), &expected) == 0 &&
         up.st_dev == expected.st_dev && up.st_ino == expected.st_ino;
}

// The aside folder of a journal: directly in the target (checked by its
// resolved parent once it exists), of our own name form, and no link.
result<std::string> aside_folder(const std::string& text, const fs::path& target) {
  const std::string refused =
      in_quotes(text) + " n'est pas un répertoire de côté de Velmora dans la cible";
  if (!fs::path(text).is_absolute()) return fail(refused, "damaged");
  if (goes_up(text))
    return fail("le répertoire de côté " + in_quotes(text) + " remonte d'un répertoire par « .. »",
                "damaged");
  const fs::path aside = folder_of(text);
  if (aside.parent_path() != target || !is_aside_folder_name(aside.filename().string()))
    return fail(refused, "damaged");
  struct stat st {};
  if (::lstat(aside.c_str(), &st) != 0) return aside.string();
  if (!S_ISDIR(st.st_mode)) return fail(in_quotes(text) + " n'est pas un répertoire", "damaged");
  core::unique_fd folder(::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0 || !directly_in(folder.get(), target))
    return fail(in_quotes(text) + " ne se trouve pas dans " + in_quotes(target.string()),
                "damaged");
  return aside.string();
}

// The list of `key`: data entry names, each at most once, in the order a
// move handles them, as a move of this program writes them.
result<std::vector<std::string>> entry_list(const json& text, const char* key) {
  const json list = text.value(key, json());
  if (!list.is_array())
    return fail("« " + std::string(key) + " » n'est pas une liste de noms", "damaged");
  std::vector<std::string> names;
  for (const auto& item : list) {
    if (!item.is_string())
      return fail("la liste « " + std::string(key) + " » contient autre chose que des noms",
                  "damaged");
    std::string name = item.get<std::string>();
    if (!is_data_entry(name))
      return fail("la liste « " + std::string(key) + " » nomme " + in_quotes(name) +
                      ", qui n'est pas une entrée des données",
                  "damaged");
    if (!names.empty() && entry_rank(name) <= entry_rank(names.back()))
      return fail("la liste « " + std::string(key) + " » ne suit pas l'ordre d'un déplacement",
                  "damaged");
    names.push_back(std::move(name));
  }
  return names;
}

bool has_name(const std::vector<std::string>& names, const char* name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

// What a journal must be to have been written by move_data: anything else
// is refused, so that the recovery never acts on a folder or a name that a
// move of ours cannot have made. A journal that is not even an object with
// the two folders is "unreadable"; one that names what no move makes is
// "damaged".
result<move_record> record_from(const json& text) {
  if (!text.is_object()) return fail("son contenu n'est pas un objet JSON", "unreadable");
  if (!text.value("source", json()).is_string() || !text.value("target", json()).is_string())
    return fail("il ne nomme pas les deux répertoires du déplacement", "unreadable");
  // Only the folders as checked are kept: every action goes through them.
  auto source = journal_folder(text["source"].get<std::string>());
  if (!source) return unexpected(source.error());
  auto target = journal_folder(text["target"].get<std::string>());
  if (!target) return unexpected(target.error());
  if (*source == *target) return fail("la source et la cible sont le même répertoire", "damaged");
  move_record record;
  record.source = source->string();
  record.target = target->string();

  auto set_aside = entry_list(text, "setAside");
  if (!set_aside) return unexpected(set_aside.error());
  auto moved = entry_list(text, "moved");
  if (!moved) return unexpected(moved.error());
  record.set_aside = std::move(*set_aside);
  record.moved = std::move(*moved);
  // A move is refused beforehand when the source lacks either of these.
  for (const auto& entry : data_entries)
    if (entry.required && !has_name(record.moved, entry.name))
      return fail("la liste « moved » ne contient pas " + in_quotes(entry.name), "damaged");

  if (!text.value("asideFolder", json()).is_string())
    return fail("« asideFolder » n'est pas un texte", "damaged");
  const std::string aside = text["asideFolder"].get<std::string>();
  if (aside.empty() != record.set_aside.empty())
    return fail("« asideFolder » et « setAside » ne vont pas ensemble", "damaged");
  if (!aside.empty()) {
    auto checked = aside_folder(aside, *target);
    if (!checked) return unexpected(checked.error());
    record.aside = std::move(*checked);
  }
  return record;
}

}  // namespace

fs::path move_record_path(const fs::path& config_dir) {
  return config_dir / move_record_file_name;
}

result<void> write_move_record(const fs::path& config_dir, const move_record& record) {
  json text = {{"source", record.source},
               {"target", record.target},
               {"asideFolder", record.aside},
               {"setAside", record.set_aside},
               {"moved", record.moved}};
  std::string content;
  try {
    content = text.dump(2);
  } catch (const json::exception&) {
    return fail("un nom de répertoire n'est pas un texte UTF-8 valide");
  }
  return core::write_file_atomically(move_record_path(config_dir).string(), content);
}

result<std::optional<move_record>> read_move_record(const fs::path& config_dir) {
  const fs::path path = move_record_path(config_dir);
  if (!entry_exists(path.string())) return std::optional<move_record>{};
  auto content = read_small_file(path);
  if (!content) return fail(content.error().message, "unreadable");
  auto record = record_from(json::parse(*content, nullptr, false));
  if (!record) return unexpected(record.error());
  return std::optional<move_record>(std::move(*record));
}

std::pair<std::string, std::string> recorded_folders(const fs::path& config_dir) {
  auto content = read_small_file(move_record_path(config_dir));
  json text = content ? json::parse(*content, nullptr, false) : json();
  if (!text.is_object()) return {};
  auto folder = [&](const char* key) {
    const json value = text.value(key, json());
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  return {folder("source"), folder("target")};
}

bool is_aside_folder_name(std::string_view name) {
  constexpr std::string_view prefix = aside_folder_prefix;
  if (name.size() != prefix.size() + aside_suffix_length || name.substr(0, prefix.size()) != prefix)
    return false;
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

result<void> remove_move_record(const fs::path& config_dir) {
  const fs::path path = move_record_path(config_dir);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    int code = errno;
    return fail("le journal du déplacement " + path.string() +
                " ne peut être effacé : " + std::strerror(code));
  }
  if (auto synced = core::sync_folder(config_dir.string()); !synced)
    return fail("l'effacement du journal du déplacement " + path.string() +
                    " n'a pas été confirmé par le disque : " + synced.error().message,
                "unsynced");
  return {};
}

result<std::string> config_text(const std::string& folder) {
  try {
    return json{{"dataPath", folder}}.dump();
  } catch (const json::exception&) {
    return fail("le nom du répertoire choisi n'est pas un texte UTF-8 valide");
  }
}

result<void> write_config(const fs::path& config_dir, const std::string& text) {
  return core::write_file_atomically((config_dir / config_file_name).string(), text);
}

result<std::optional<std::string>> read_configured_folder(const fs::path& config_dir) {
  const fs::path path = config_dir / config_file_name;
  auto content = read_small_file(path);
  if (!content) {
    if (content.error().code == "missing") return std::optional<std::string>{};
    return fail("Le fichier de configuration " + in_quotes(path.string()) +
                    " ne peut servir : " + content.error().message + ".",
                content.error().code);
  }
  json text = json::parse(*content, nullptr, false);
  if (!text.is_object() || !text.value("dataPath", json()).is_string())
    return std::optional<std::string>{};
  return std::optional<std::string>(text["dataPath"].get<std::string>());
}

std::optional<std::string> configured_data_folder(const fs::path& config_dir) {
  auto folder = read_configured_folder(config_dir);
  return folder ? *folder : std::nullopt;
}

std::optional<std::string> foreign_entry(const fs::path& folder, const std::string& name,
                                         dev_t device) {
  const fs::path path = folder / name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return in_quotes(path.string()) + " est inaccessible";
  if (S_ISLNK(st.st_mode)) return in_quotes(path.string()) + " est un lien symbolique";
  if (st.st_dev != device)
    return in_quotes(path.string()) + " se trouve sur un autre disque que " +
           in_quotes(folder.string());
  if (name == "pictures")
    return S_ISDIR(st.st_mode)
               ? std::nullopt
               : std::optional(in_quotes(path.string()) + " n'est pas un répertoire");
  if (!S_ISREG(st.st_mode)) return in_quotes(path.string()) + " n'est pas un fichier ordinaire";
  if (name != "data.sqlite" || st.st_size == 0) return std::nullopt;
  // Every SQLite database begins with these sixteen bytes.
  static const std::string header("SQLite format 3\0", 16);
  std::string head(header.size(), '\0');
  core::unique_fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  ssize_t got = file.get() < 0 ? -1 : ::pread(file.get(), head.data(), head.size(), 0);
  if (got != static_cast<ssize_t>(head.size()) || head != header)
    return in_quotes(path.string()) + " n'est pas une base de données SQLite";
  return std::nullopt;
}

int system_rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string in_quotes(const std::string& text) {
  return "« " + text + " »";
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace velmora::commands
