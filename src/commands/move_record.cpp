#include "commands/move_record.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/atomic_write.hpp"
#include "core/file_io.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string content = text.str();
  // The page accepts a leading byte-order mark; so does this reader.
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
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
  move_record record;
  record.source = text["source"].get<std::string>();
  record.target = text["target"].get<std::string>();
  for (const std::string* folder : {&record.source, &record.target})
    if (!fs::path(*folder).is_absolute())
      return fail(in_quotes(*folder) + " n'est pas un chemin absolu", "damaged");
  if (folder_of(record.source) == folder_of(record.target))
    return fail("la source et la cible sont le même répertoire", "damaged");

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
  record.aside = text["asideFolder"].get<std::string>();
  if (record.aside.empty() != record.set_aside.empty())
    return fail("« asideFolder » et « setAside » ne vont pas ensemble", "damaged");
  if (!record.aside.empty()) {
    const fs::path aside = folder_of(record.aside);
    if (!fs::path(record.aside).is_absolute() || aside.parent_path() != folder_of(record.target) ||
        !is_aside_folder_name(aside.filename().string()))
      return fail(
          in_quotes(record.aside) + " n'est pas un répertoire de côté de Velmora dans la cible",
          "damaged");
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return fail(in_quotes(record.aside) + " n'est pas un répertoire", "damaged");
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
  auto content = read_text(path);
  if (!content) return fail("il ne peut être lu", "unreadable");
  auto record = record_from(json::parse(*content, nullptr, false));
  if (!record) return unexpected(record.error());
  return std::optional<move_record>(std::move(*record));
}

std::pair<std::string, std::string> recorded_folders(const fs::path& config_dir) {
  auto content = read_text(move_record_path(config_dir));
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
  core::sync_folder(config_dir.string());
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

std::optional<std::string> configured_data_folder(const fs::path& config_dir) {
  auto content = read_text(config_dir / config_file_name);
  if (!content) return std::nullopt;
  json text = json::parse(*content, nullptr, false);
  if (!text.is_object() || !text.value("dataPath", json()).is_string()) return std::nullopt;
  return text["dataPath"].get<std::string>();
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
