/*
 * Ties together, in one process-wide state, a lock shared between running instances, the journal
 * of an unfinished move and the folders this process has moved its data away from.
 * guard_data_folder runs first and fills that state; it tries for the exclusive lock to clean up
 * and recover, then returns to shared. move_data_under_guard needs the lock it left behind and
 * lists the source folder after a success. may_open_database checks that list, then the journal on
 * disk.
 */
#include "commands/data_folder_guard.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "commands/instance_lock.hpp"
#include "commands/move_data.hpp"
#include "commands/move_recovery.hpp"
#include "core/atomic_write.hpp"
#include "core/log.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* log_target = "velmora::move";

struct guard_state {
  // Set once at start-up, before the page can call anything.
  fs::path config_dir;
  // Set only once the shared lock is held; while empty, moves are refused and a recorded move is
  // left alone.
  std::optional<instance_lock> lock;
  bool guarded = false;
  // One move at a time; taken by the move's worker only.
  std::mutex moving;
  // The folders this process moved its data away from.
  std::mutex left_mutex;
  // Only ever added to: a folder stays refused until the process ends, hence the advice to
  // relaunch.
  std::vector<std::string> left;
};

guard_state& state() {
  static guard_state s;
  return s;
}

// The text is compared first, which works even for a folder that no longer exists: "/d/x/../y"
// equals "/d/y". Otherwise device and inode decide, so a symbolic link matches its target; if stat
// fails on either path, the answer is no.
bool same_folder(const std::string& a, const std::string& b) {
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<start_refusal> guard_data_folder(const fs::path& config_dir) {
  guard_state& s = state();
  s.config_dir = config_dir;
  s.guarded = true;
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  std::string lock_failure;
  auto lock = instance_lock::open((config_dir / instance_lock_file_name).string());
  if (!lock) {
    lock_failure = lock.error().message;
  } else if (auto held = lock->wait_shared(); !held) {
    lock_failure = held.error().message;
  } else {
    s.lock = std::move(*lock);
  }
  if (!lock_failure.empty())
    core::log_warn(log_target, lock_failure + "; data moves are refused in this run");

  // Alone, this process knows that no write of config.json or of the journal
  // is going on: whatever temporary file of theirs is there was left by a
  // killed write. With another window open, only those no writer holds and
  // old enough are.
  const bool alone = s.lock && s.lock->try_exclusive();
  for (const char* name : {config_file_name, move_record_file_name})
    core::remove_leftover_temporaries(config_dir.string(), name,
                                      alone ? core::leftovers::any_age : core::leftovers::old);

  auto pending = read_move_record(config_dir);
  // Ends here only when the journal was read and records nothing, with or without the lock. An
  // unreadable one goes on, so that recover_move can report it.
  if (pending && !*pending) {
    if (alone) s.lock->back_to_shared();
    return std::nullopt;
  }
  auto refused = [&](std::string cause, std::string detail) {
    core::log_error(log_target, detail);
    start_refusal refusal{std::move(cause),
                          std::move(detail),
                          move_record_path(config_dir).string(),
                          (config_dir / config_file_name).string(),
                          configured_data_folder(config_dir),
                          {},
                          {}};
    std::tie(refusal.source, refusal.target) = recorded_folders(config_dir);
    return std::optional<start_refusal>(std::move(refusal));
  };
  // Only one process may put the folders in order: the others wait for no
  // one and leave the journal, and their page opens nothing.
  if (!s.lock)
    return refused("no-lock",
                   "Un déplacement des données interrompu est enregistré, et le verrou de "
                   "Velmora ne peut être pris (" +
                       lock_failure + ") : il est laissé tel quel.");
  if (!alone)
    return refused("other-window",
                   "Un déplacement des données interrompu est enregistré, et une autre fenêtre de "
                   "Velmora est ouverte : il est laissé tel quel.");
  auto recovered = recover_move(config_dir);
  // Done before the result is looked at, so a failed recovery does not keep the lock exclusive for
  // the rest of the run.
  s.lock->back_to_shared();
  if (!recovered) return refused(recovered.error().code, recovered.error().message);
  if (*recovered == recovery_outcome::finished)
    core::log_info(log_target, "an interrupted data move was finished");
  else if (*recovered == recovery_outcome::undone)
    core::log_info(log_target, "an interrupted data move was undone");
  return std::nullopt;
}

nlohmann::json refusal_fact(const start_refusal& refusal) {
  return {{"cause", refusal.cause},
          {"detail", refusal.detail},
          {"journal", refusal.journal},
          {"configFile", refusal.config_file},
          {"dataFolder", refusal.data_folder.value_or("")},
          {"source", refusal.source},
          {"target", refusal.target}};
}

result<void> move_data_under_guard(const std::string& src_folder,
                                   const std::string& target_folder) {
  guard_state& s = state();
  if (!s.guarded || !s.lock)
    return fail(
        "Impossible de vérifier qu'aucune autre fenêtre de Velmora n'utilise les données. Rien "
        "n'a été déplacé.");
  // Tried, not waited for: a second request fails at once, and the first keeps the mutex until its
  // move returns.
  std::unique_lock one_at_a_time(s.moving, std::try_to_lock);
  if (!one_at_a_time)
    return fail("Un déplacement des données est déjà en cours. Rien n'a été déplacé.");
  move_options options;
  options.config_dir = s.config_dir;
  options.lock = &*s.lock;
  auto moved = move_data(src_folder, target_folder, options);
  if (moved) {
    // A mutex of its own, held briefly, so may_open_database need not wait for a whole move.
    std::lock_guard guard(s.left_mutex);
    s.left.push_back(src_folder);
    core::log_info(log_target, "data moved from " + src_folder + " to " + target_folder);
  }
  return moved;
}

result<void> may_open_database(const std::string& path) {
  guard_state& s = state();
  // Without guard_data_folder there is no configuration folder to look for a journal in.
  if (!s.guarded) return {};
  const std::string folder = fs::path(path).parent_path().string();
  {
    std::lock_guard guard(s.left_mutex);
    for (const auto& left : s.left)
      if (same_folder(folder, left))
        return fail("Les données ont été déplacées hors de " + in_quotes(left) +
                    " : relancez Velmora pour les ouvrir dans leur nouveau répertoire.");
  }
  // Read afresh at each call, so a move recorded after the start-up counts too. An unreadable
  // journal blocks every folder, since the two it concerns are unknown.
  auto pending = read_move_record(s.config_dir);
  if (!pending)
    return fail(
        "Un déplacement des données a été interrompu et son journal est illisible : la "
        "base de données n'est pas ouverte, pour que rien ne soit perdu.");
  // Both ends are closed, as either may hold only part of the data; other folders open normally.
  if (*pending &&
      (same_folder(folder, (*pending)->source) || same_folder(folder, (*pending)->target)))
    return fail("Le déplacement des données de " + in_quotes((*pending)->source) + " vers " +
                in_quotes((*pending)->target) +
                " n'est pas terminé : la base de données n'est pas ouverte, pour que rien ne "
                "soit perdu.");
  return {};
}

}  // namespace velmora::commands
