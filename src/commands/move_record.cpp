#include "commands/move_record.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/file_io.hpp"
#include "shell/plugins/fs_write.hpp"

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

std::vector<std::string> names_of(const json& list) {
  std::vector<std::string> names;
  if (!list.is_array()) return names;
  for (const auto& name : list)
    if (name.is_string()) names.push_back(name.get<std::string>());
  return names;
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
  return shell::write_file_atomically(move_record_path(config_dir).string(), content);
}

result<std::optional<move_record>> read_move_record(const fs::path& config_dir) {
  const fs::path path = move_record_path(config_dir);
  if (!entry_exists(path.string())) return std::optional<move_record>{};
  auto content = read_text(path);
  json text = content ? json::parse(*content, nullptr, false) : json();
  if (!text.is_object() || !text.value("source", json()).is_string() ||
      !text.value("target", json()).is_string())
    return fail("le journal du déplacement " + path.string() + " est illisible");
  move_record record;
  record.source = text["source"].get<std::string>();
  record.target = text["target"].get<std::string>();
  if (text.value("asideFolder", json()).is_string())
    record.aside = text["asideFolder"].get<std::string>();
  record.set_aside = names_of(text.value("setAside", json()));
  record.moved = names_of(text.value("moved", json()));
  return std::optional<move_record>(std::move(record));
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
  return shell::write_file_atomically((config_dir / config_file_name).string(), text);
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
