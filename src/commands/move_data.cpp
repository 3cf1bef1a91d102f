#include "commands/move_data.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

struct data_entry {
  const char* name;
  bool required;
};

// In the order they move. The database and its two companion files are one
// unit: the -wal file may hold committed changes not yet written into the
// database, so the three always travel together.
constexpr std::array<data_entry, 5> data_entries{{
    {"settings.json", true},
    {"data.sqlite", true},
    {"data.sqlite-wal", false},
    {"data.sqlite-shm", false},
    {"pictures", true},
}};

std::string in_quotes(const std::string& text) {
  return "« " + text + " »";
}

std::optional<struct stat> stat_of(const std::string& path, bool follow_links = true) {
  struct stat st {};
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return st;
}

bool same_node(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `folder` lies somewhere below `ancestor`, links resolved: each
// parent of the folder is compared with the ancestor by device and inode.
bool lies_inside(const std::string& folder, const struct stat& ancestor) {
  std::error_code ec;
  fs::path path = fs::canonical(folder, ec);
  if (ec) return false;
  while (path.has_relative_path()) {
    path = path.parent_path();
    auto st = stat_of(path.string());
    if (st && same_node(*st, ancestor)) return true;
  }
  return false;
}

result<struct stat> existing_folder(const std::string& folder, const char* what) {
  auto st = stat_of(folder);
  if (!st) {
    int code = errno;
    return fail(std::string(what) + " " + in_quotes(folder) +
                " est inaccessible : " + std::strerror(code) + ". Rien n'a été déplacé.");
  }
  if (!S_ISDIR(st->st_mode))
    return fail(std::string(what) + " " + in_quotes(folder) +
                " n'est pas un répertoire. Rien n'a été déplacé.");
  return *st;
}

// Every reason known beforehand for which the move could not complete.
result<void> check_move(const std::string& src, const std::string& target) {
  auto src_st = existing_folder(src, "Le répertoire des données");
  if (!src_st) return unexpected(src_st.error());
  auto target_st = existing_folder(target, "Le répertoire choisi");
  if (!target_st) return unexpected(target_st.error());

  if (same_node(*src_st, *target_st))
    return fail("Le répertoire choisi " + in_quotes(target) +
                " est déjà le répertoire des données. Rien n'a été déplacé.");
  if (lies_inside(target, *src_st))
    return fail("Le répertoire choisi " + in_quotes(target) +
                " se trouve dans le répertoire des données " + in_quotes(src) +
                ". Rien n'a été déplacé.");
  if (lies_inside(src, *target_st))
    return fail("Le répertoire des données " + in_quotes(src) +
                " se trouve dans le répertoire choisi " + in_quotes(target) +
                ". Rien n'a été déplacé.");

  for (const auto& entry : data_entries) {
    std::string path = (fs::path(src) / entry.name).string();
    auto st = stat_of(path, false);
    if (!st) {
      if (!entry.required) continue;
      return fail("Le répertoire des données " + in_quotes(src) + " ne contient pas " +
                  in_quotes(entry.name) + ". Rien n'a été déplacé.");
    }
    if (std::string(entry.name) == "pictures") {
      auto followed = stat_of(path);
      if (!followed || !S_ISDIR(followed->st_mode))
        return fail(in_quotes(path) + " n'est pas un répertoire. Rien n'a été déplacé.");
    }
    // A rename cannot cross file systems: it would fail halfway.
    if (st->st_dev != target_st->st_dev)
      return fail("Le répertoire choisi " + in_quotes(target) +
                  " se trouve sur un autre disque que les données : elles ne peuvent y être "
                  "déplacées que sur le même disque. Rien n'a été déplacé.");
  }
  return {};
}

struct rename_step {
  std::string from;
  std::string to;
};

// The renames done so far, undone newest first when a later one fails.
class move_journal {
 public:
  explicit move_journal(const rename_function& rename) : m_rename(rename) {}

  result<void> rename(const std::string& from, const std::string& to) {
    if (int code = m_rename(from, to); code != 0)
      return fail("Le déplacement de " + in_quotes(from) + " vers " + in_quotes(to) +
                  " a échoué : " + std::strerror(code) + ".");
    m_done.push_back({from, to});
    return {};
  }

  // Answers what could not be put back, for the rejection text.
  std::string undo() {
    std::string left_over;
    for (auto step = m_done.rbegin(); step != m_done.rend(); ++step) {
      if (int code = m_rename(step->to, step->from); code != 0)
        left_over += " " + in_quotes(step->from) + " est resté en " + in_quotes(step->to) + " (" +
                     std::strerror(code) + ").";
    }
    m_done.clear();
    return left_over;
  }

 private:
  const rename_function& m_rename;
  std::vector<rename_step> m_done;
};

}  // namespace

int system_rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

result<void> move_data(const std::string& src_folder, const std::string& target_folder,
                       const rename_function& rename) {
  if (auto checked = check_move(src_folder, target_folder); !checked) return checked;

  const fs::path src(src_folder);
  const fs::path target(target_folder);

  // The target's own entries of those names go into a hidden folder of the
  // target first; they are deleted only once the move is complete, and put
  // back if it is not.
  std::optional<std::string> aside;
  auto make_aside = [&]() -> result<void> {
    std::string pattern = (target / ".velmora-replaced-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      int code = errno;
      return fail("Impossible d'écrire dans le répertoire choisi " + in_quotes(target_folder) +
                  " : " + std::strerror(code) + ". Rien n'a été déplacé.");
    }
    aside = pattern;
    return {};
  };

  move_journal journal(rename);
  auto give_up = [&](const velmora::error& failure) -> result<void> {
    std::string left_over = journal.undo();
    if (aside) ::rmdir(aside->c_str());
    if (left_over.empty()) return fail(failure.message + " Rien n'a été déplacé.");
    return fail(failure.message + " La remise en place a échoué :" + left_over);
  };

  for (const auto& entry : data_entries) {
    std::string existing = (target / entry.name).string();
    if (!stat_of(existing, false)) continue;
    if (!aside) {
      if (auto made = make_aside(); !made) return made;
    }
    auto moved = journal.rename(existing, (fs::path(*aside) / entry.name).string());
    if (!moved) return give_up(moved.error());
  }

  for (const auto& entry : data_entries) {
    std::string from = (src / entry.name).string();
    if (!entry.required && !stat_of(from, false)) continue;
    auto moved = journal.rename(from, (target / entry.name).string());
    if (!moved) return give_up(moved.error());
  }

  if (aside) {
    // The move is complete: what was set aside is no longer needed. A link
    // among it is removed itself, never followed.
    std::error_code ec;
    fs::remove_all(*aside, ec);
  }
  return {};
}

}  // namespace velmora::commands
