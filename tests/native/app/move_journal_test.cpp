// A move journal that a disk, a sync tool or a hand has damaged: the start-up
// acts only on what a move of ours can have made, and refuses anything else
// before it touches a file, keeping the journal for the teacher to see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/data_folder_fixture.hpp"
#include "commands/data_folder_guard.hpp"
#include "commands/move_recovery.hpp"
#include "temp_dir.hpp"

using namespace velmora::testing;
using nlohmann::json;
using velmora::commands::recover_move;
using velmora::commands::recovery_outcome;

namespace {

// A move killed once settings.json had gone into the target, with the
// teacher's other folder beside, holding entries of the data's names.
struct half_done_move {
  // First member, so it is destroyed last and the paths below can be built from it.
  velmora::testing::temp_dir dir;
  fs::path source = dir / "Mes données";
  fs::path target = dir / "Clé USB";
  fs::path documents = dir / "Mes documents";
  fs::path config = dir / "config";
  // Kept as JSON so that a test can change one field before it is written. A null value means the
  // test has already written the journal text itself.
  json journal;

  // The entries move in the order settings.json, data.sqlite, pictures. Here the first is in the
  // target and the other two are still in the source, which is what a move stopped after its first
  // rename leaves.
  half_done_move() {
    fs::create_directories(source);
    database(source / "data.sqlite").exec("CREATE TABLE result(pupil TEXT)");
    write_file(source / "pictures" / "cubes.jpg", "picture bytes");
    write_file(target / "settings.json", school_settings);
    write_file(documents / "lettre.txt", "a letter");
    write_file(documents / "settings.json", "another program's settings");
    write_file(documents / "pictures" / "famille.jpg", "a family photo");
    // config.json decides which way recovery goes. While it names the source the move is undone;
    // once it names the target the move is finished.
    config_naming(config, source);
    // The lock file every start opens, there from the first start on.
    write_file(config / velmora::commands::instance_lock_file_name, "");
    // The journal lists all the entries the move set out to take, not those it had already
    // renamed. Both aside fields are empty together, as the target had nothing to set aside.
    journal = {{"source", source.string()},
               {"target", target.string()},
               {"asideFolder", ""},
               {"setAside", json::array()},
               {"moved", {"settings.json", "data.sqlite", "pictures"}}};
  }

  // Takes text rather than JSON so that a cut-off journal can be written as well.
  void write_journal(const std::string& text) const { write_file(config / "data-move.json", text); }

  // Every entry in the target, config.json still naming the source: the
  // start-up would undo the move, taking them back into the source.
  void all_in_target() {
    // settings.json is already in the target, so these two renames complete the set.
    fs::rename(source / "data.sqlite", target / "data.sqlite");
    fs::rename(source / "pictures", target / "pictures");
  }

  // Every entry moved and config.json naming the target: the start-up would
  // finish the move and delete what the journal says was set aside.
  void all_moved() {
    all_in_target();
    config_naming(config, target);
  }

  // The teacher's other folder as another program keeps it, with a real
  // database of that name.
  void documents_hold_data_names() const {
    database(documents / "data.sqlite").exec("CREATE TABLE letter(text TEXT)");
  }
};

// One way to damage a journal, with what the refusal must then say: the exact code in cause, and
// in says a piece of the French message that tells which check refused it.
struct damaged_case {
  const char* what;
  // Changes the journal (or the folders) of a good half-done move.
  std::function<void(half_done_move&)> damage;
  const char* cause;
  const char* says;
};

// The form the start-up accepts: this prefix, then six characters, directly in the target. The
// cases below vary one part at a time, and the good journal further down shows that this name
// passes.
const std::string aside_name = ".velmora-replaced-Ab12Cd";

}  // namespace

TEST(move_journal, a_damaged_journal_is_refused_and_nothing_is_deleted_or_moved) {
  const damaged_case cases[] = {
      {"an aside folder naming another folder of the user",
       [](half_done_move& m) {
         // With the move finished, recovery would go on to delete what was set aside. The
         // documents folder really holds a settings.json and a pictures folder, so a journal
         // believed as it stands would cost the user both.
         m.all_moved();
         m.journal["asideFolder"] = m.documents.string();
         m.journal["setAside"] = {"settings.json", "pictures"};
       },
       "journal-damaged", "n'est pas un répertoire de côté de Velmora dans la cible"},
      {"an aside folder of our form outside the target",
       [](half_done_move& m) {
         // The name is right here and only the parent is wrong, so a check of the last part of the
         // path would not be enough.
         m.all_moved();
         fs::create_directories(m.documents / aside_name);
         m.journal["asideFolder"] = (m.documents / aside_name).string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder of another name in the target",
       [](half_done_move& m) {
         // The reverse of the case before: the folder is directly in the target but its name is
         // not of our form.
         m.all_moved();
         write_file(m.target / "Photos" / "classe.jpg", "a class photo");
         m.journal["asideFolder"] = (m.target / "Photos").string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder of five letters",
       [](half_done_move& m) {
         // One character short of the accepted six. The folder is not created, so the path alone
         // has to be enough to refuse it.
         m.journal["asideFolder"] = (m.target / ".velmora-replaced-Ab12C").string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder going up out of the target",
       [](half_done_move& m) {
         m.journal["asideFolder"] = (m.target / ".." / "Mes documents").string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder reached through a link and « .. »",
       // The system resolves the link before the "..": the path lands on a
       // folder beside the link's target, itself a link to the documents.
       [](half_done_move& m) {
         // Read as text, target/lien/../.velmora-replaced-Ab12Cd comes down to an aside folder
         // directly in the target. The system goes from lien to Ailleurs/sous, up to Ailleurs, and
         // from there through the second link into the documents. Hence any path holding ".." is
         // refused instead of being shortened.
         m.all_moved();
         fs::create_directories(m.dir / "Ailleurs" / "sous");
         fs::create_directory_symlink(m.documents, m.dir / "Ailleurs" / aside_name);
         fs::create_directory_symlink(m.dir / "Ailleurs" / "sous", m.target / "lien");
         m.journal["asideFolder"] = (m.target / "lien" / ".." / aside_name).string();
         m.journal["setAside"] = {"settings.json", "pictures"};
       },
       "journal-damaged", "remonte d'un répertoire par « .. »"},
      {"an aside folder reached through a link and « .. », to be put back",
       [](half_done_move& m) {
         // The same path, but config.json still names the source. Recovery would undo the move and
         // take pictures out of the documents to put them back in the target.
         fs::create_directories(m.dir / "Ailleurs" / "sous");
         fs::create_directory_symlink(m.documents, m.dir / "Ailleurs" / aside_name);
         fs::create_directory_symlink(m.dir / "Ailleurs" / "sous", m.target / "lien");
         m.journal["asideFolder"] = (m.target / "lien" / ".." / aside_name).string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "remonte d'un répertoire par « .. »"},
      {"a target that is a link to the user's folder",
       // Undoing would take the documents' settings.json into the data folder.
       [](half_done_move& m) {
         // Gives the documents a real SQLite database, so that the check on the database cannot be
         // what refuses this case. The link itself has to be noticed.
         m.documents_hold_data_names();
         fs::remove_all(m.target);
         fs::create_directory_symlink(m.documents, m.target);
       },
       "journal-damaged", "passe par le lien symbolique"},
      {"a source reached through a link",
       [](half_done_move& m) {
         fs::create_directory_symlink(m.dir.path(), m.dir / "lien");
         m.journal["source"] = (m.dir / "lien" / "Mes données").string();
         // config.json gets the same path through the link. Otherwise the journal could be refused
         // for naming neither folder, and the link would go untested.
         config_naming(m.config, m.dir / "lien" / "Mes données");
       },
       "journal-damaged", "passe par le lien symbolique"},
      {"a target folder of another program, whose database is no SQLite database",
       [](half_done_move& m) {
         // Undoing would carry the target's data.sqlite into the source. A file that is not a
         // database cannot have come from a move, so nothing is taken back.
         m.all_in_target();
         write_file(m.target / "data.sqlite", "not a database");
       },
       "journal-damaged", "n'est pas une base de données SQLite"},
      {"a finished move whose database is no SQLite database",
       [](half_done_move& m) {
         // The finishing direction of the same check. The aside folder is a valid one with an
         // entry in it, so going on would delete the old settings beside a database that cannot be
         // read.
         m.all_moved();
         write_file(m.target / "data.sqlite", "not a database");
         write_file(m.target / aside_name / "settings.json", "old settings");
         m.journal["asideFolder"] = (m.target / aside_name).string();
         m.journal["setAside"] = {"settings.json"};
       },
       "journal-damaged", "n'est pas une base de données SQLite"},
      {"a target whose pictures are a link to the user's photos",
       [](half_done_move& m) {
         // The name and place are those of a moved entry, but it is a link. Taking it back would
         // put a link to the user's photos into the data folder.
         m.all_in_target();
         fs::remove_all(m.target / "pictures");
         fs::create_directory_symlink(m.documents / "pictures", m.target / "pictures");
       },
       "journal-damaged", "est un lien symbolique"},
      {"a target whose settings.json is a folder",
       [](half_done_move& m) {
         // Renaming a folder works as well as renaming a file, so the kind of each entry has to be
         // checked and not just its name.
         fs::remove(m.target / "settings.json");
         write_file(m.target / "settings.json" / "lettre.txt", "a letter");
       },
       "journal-damaged", "n'est pas un fichier ordinaire"},
      {"an aside folder that is a link to the user's folder",
       [](half_done_move& m) {
         // The path has the right form and lies directly in the target, so every check on its text
         // passes. Looking at what stands there is what keeps recovery out of the documents.
         m.all_moved();
         fs::create_directory_symlink(m.documents, m.target / aside_name);
         m.journal["asideFolder"] = (m.target / aside_name).string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "n'est pas un répertoire"},
      {"a relative aside folder",
       [](half_done_move& m) {
         m.journal["asideFolder"] = "../../Mes documents";
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder without set-aside entries",
       [](half_done_move& m) { m.journal["asideFolder"] = (m.target / aside_name).string(); },
       "journal-damaged", "ne vont pas ensemble"},
      {"set-aside entries without an aside folder",
       [](half_done_move& m) { m.journal["setAside"] = {"pictures"}; }, "journal-damaged",
       "ne vont pas ensemble"},
      {"a moved entry going up to the user's folder",
       [](half_done_move& m) {
         m.journal["moved"] = {"settings.json", "data.sqlite", "../../Mes documents"};
       },
       "journal-damaged", "« ../../Mes documents », qui n'est pas une entrée des données"},
      {"a moved entry naming another folder",
       [](half_done_move& m) {
         m.journal["moved"] = {"settings.json", "data.sqlite", "Mes documents"};
       },
       "journal-damaged", "n'est pas une entrée des données"},
      {"a moved entry given as an absolute path",
       [](half_done_move& m) {
         m.journal["moved"] = {"settings.json", "data.sqlite", m.documents.string()};
       },
       "journal-damaged", "n'est pas une entrée des données"},
      {"moved given as a text",
       [](half_done_move& m) { m.journal["moved"] = "settings.json, data.sqlite, pictures"; },
       "journal-damaged", "« moved » n'est pas une liste de noms"},
      {"moved missing", [](half_done_move& m) { m.journal.erase("moved"); }, "journal-damaged",
       "« moved » n'est pas une liste"},
      {"moved empty", [](half_done_move& m) { m.journal["moved"] = json::array(); },
       "journal-damaged", "ne contient pas « settings.json »"},
      {"moved without the database",
       [](half_done_move& m) {
         // The names are known and in order, and a missing pictures entry is allowed, but
         // settings.json and data.sqlite must both be listed.
         m.journal["moved"] = {"settings.json", "pictures"};
       },
       "journal-damaged", "ne contient pas « data.sqlite »"},
      {"moved holding a number",
       [](half_done_move& m) {
         m.journal["moved"] = {"settings.json", "data.sqlite", 3};
       },
       "journal-damaged", "autre chose que des noms"},
      {"moved naming an entry twice",
       [](half_done_move& m) {
         // Both names are valid; the repeated one is caught by the same rule as a wrong order,
         // because each name must come after the one before it.
         m.journal["moved"] = {"settings.json", "data.sqlite", "data.sqlite"};
       },
       "journal-damaged", "ne suit pas l'ordre"},
      {"moved out of order",
       [](half_done_move& m) {
         m.journal["moved"] = {"data.sqlite", "settings.json"};
       },
       "journal-damaged", "ne suit pas l'ordre"},
      {"setAside given as an object",
       [](half_done_move& m) {
         m.journal["asideFolder"] = (m.target / aside_name).string();
         // The JSON library reads this pair of braces as an object, {"settings.json": true}, where
         // the lists of plain strings in the other cases become arrays.
         m.journal["setAside"] = {{"settings.json", true}};
       },
       "journal-damaged", "« setAside » n'est pas une liste"},
      {"asideFolder missing", [](half_done_move& m) { m.journal.erase("asideFolder"); },
       "journal-damaged", "« asideFolder » n'est pas un texte"},
      {"a relative source", [](half_done_move& m) { m.journal["source"] = "Mes données"; },
       "journal-damaged", "n'est pas un chemin absolu"},
      {"the same folder twice",
       [](half_done_move& m) { m.journal["target"] = m.source.string() + "/"; }, "journal-damaged",
       "le même répertoire"},
      {"a config.json naming neither folder",
       [](half_done_move& m) { config_naming(m.config, m.documents); }, "journal-damaged",
       "ne nomme aucun de ces deux répertoires"},
      {"moved entries that do not match the source",
       // The journal says the pictures moved first, but the source still
       // holds the database that would have moved before them.
       [](half_done_move& m) {
         // After this the source holds settings.json and data.sqlite but no pictures. A move takes
         // the entries in order, so what is left in the source must be the end of the list, and
         // here it is the beginning.
         fs::rename(m.source / "pictures", m.dir / "pictures elsewhere");
         write_file(m.source / "settings.json", school_settings);
       },
       "journal-damaged", "ne correspond pas à ce que contient"},
      {"a journal that is not JSON",
       [](half_done_move& m) {
         // The text stops in the middle of the second key, as a write cut short would leave it.
         // The null set next tells the loop below not to write over it.
         m.write_journal("{\"source\": \"" + m.source.string() + "\", \"tar");
         m.journal = nullptr;
       },
       "journal-unreadable", "son contenu n'est pas un objet JSON"},
      {"a journal holding a list", [](half_done_move& m) { m.journal = json::array({m.journal}); },
       "journal-unreadable", "son contenu n'est pas un objet JSON"},
      {"a target that is not a text", [](half_done_move& m) { m.journal["target"] = 7; },
       "journal-unreadable", "ne nomme pas les deux répertoires"},
  };
  for (const auto& c : cases) {
    half_done_move m;
    c.damage(m);
    if (!m.journal.is_null()) m.write_journal(m.journal.dump(2));
    // Taken once the damage is done and the journal written, so that the journal itself is among
    // the files that must stay as they are.
    const auto before = snapshot(m.dir.path());

    auto recovered = recover_move(m.config);
    ASSERT_FALSE(recovered) << c.what;
    EXPECT_EQ(recovered.error().code, c.cause) << c.what;
    const std::string& text = recovered.error().message;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find("Rien n'a été déplacé ni effacé."), std::string::npos) << text;
    EXPECT_NE(text.find("« " + (m.config / "data-move.json").string() + " »"), std::string::npos)
        << text;
    EXPECT_EQ(snapshot(m.dir.path()), before) << c.what << ": nothing deleted or moved";

    // The start-up passes the cause on, with the journal's folders when it
    // names them, and opens no database in either folder meanwhile.
    auto refusal = velmora::commands::guard_data_folder(m.config);
    ASSERT_TRUE(refusal) << c.what;
    EXPECT_EQ(refusal->cause, c.cause) << c.what;
    EXPECT_EQ(refusal->journal, (m.config / "data-move.json").string());
    EXPECT_EQ(refusal->data_folder, velmora::commands::configured_data_folder(m.config));
    // The other cause, journal-unreadable, covers journals from which the two folders cannot be
    // read, so there is nothing to compare.
    if (std::string(c.cause) == "journal-damaged") {
      // The folders are passed on as the journal spells them, with no tidying: a relative "Mes
      // données" stays relative, and the target ending in "/" keeps its slash.
      EXPECT_EQ(refusal->source, m.journal["source"].get<std::string>()) << c.what;
      EXPECT_EQ(refusal->target, m.journal["target"].get<std::string>()) << c.what;
    }
    // Both folders stay closed in every case, even for the journal cut short, which does not give
    // the name of the target.
    for (const auto& folder : {m.source, m.target})
      EXPECT_FALSE(velmora::commands::may_open_database((folder / "data.sqlite").string()))
          << c.what;
    EXPECT_EQ(snapshot(m.dir.path()), before) << c.what << ": nothing deleted or moved";
  }
}

TEST(move_journal, the_good_journals_are_still_recovered) {
  {
    // Undone: settings.json comes back from the target.
    half_done_move m;
    m.write_journal(m.journal.dump(2));
    auto recovered = recover_move(m.config);
    ASSERT_TRUE(recovered) << recovered.error().message;
    // config.json still names the source, so the journal leads to an undo. The other two entries
    // never left the source, and settings.json is the one to come back.
    EXPECT_EQ(*recovered, recovery_outcome::undone);
    EXPECT_EQ(read_file(m.source / "settings.json"), school_settings);
    EXPECT_FALSE(fs::exists(m.target / "settings.json"));
    EXPECT_FALSE(fs::exists(m.config / "data-move.json"));
  }
  {
    // Finished over the target's own entries: only the data's names in our
    // own aside folder are deleted; anything else found there is kept.
    half_done_move m;
    fs::rename(m.source / "data.sqlite", m.target / "data.sqlite");
    fs::rename(m.source / "pictures", m.target / "pictures");
    // Built directly in the target with the accepted name, and filled with the two entries the
    // journal lists plus one it does not.
    const fs::path aside = m.target / aside_name;
    write_file(aside / "settings.json", "old settings");
    write_file(aside / "pictures" / "old.jpg", "old picture");
    write_file(aside / "à garder.txt", "put there by hand");
    m.journal["asideFolder"] = aside.string();
    m.journal["setAside"] = {"settings.json", "pictures"};
    m.write_journal(m.journal.dump(2));
    // This is what turns the recovery from undoing into finishing, now that the three entries are
    // in the target.
    config_naming(m.config, m.target);
    auto recovered = recover_move(m.config);
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_EQ(*recovered, recovery_outcome::finished);
    // The aside folder itself stays because it is not empty. The old settings.json and pictures
    // are gone, and the file put there by hand is the one left.
    EXPECT_EQ(snapshot(aside),
              (std::map<std::string, std::string>{{"à garder.txt", "put there by hand"}}));
    EXPECT_EQ(read_file(m.target / "settings.json"), school_settings);
    EXPECT_EQ(read_file(m.documents / "lettre.txt"), "a letter");
    EXPECT_FALSE(fs::exists(m.config / "data-move.json"));
  }
}

namespace {

// What the start-up said in a child process, and whether it ever opened the
// named pipe `pipe` (a reader that blocks on it for ever is let go, and
// told).
struct start_in_child {
  bool ended = false;  // exited by itself, neither killed nor out of memory
  bool opened_pipe = false;
  std::string cause, detail;
};

// Runs guard_data_folder in a child, since a start-up that blocks or uses up its memory would
// otherwise take the whole test program with it. The child sends its answer through a pipe, and
// the parent reads it while trying the named pipe. An empty pipe path means there is none to try.
start_in_child start_beside(const fs::path& config, const fs::path& pipe) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // A reader that takes /dev/zero whole ends on std::bad_alloc here,
    // rather than taking the machine's memory.
    struct rlimit memory {
      // 1 GiB (1,073,741,824 bytes) of address space, as both the soft and the hard limit. It is
      // set after the fork, so it binds the child and not the test program.
      1ul << 30, 1ul << 30
    };
    ::setrlimit(RLIMIT_AS, &memory);
    auto refusal = velmora::commands::guard_data_folder(config);
    // The cause comes first, on a line of its own, and the detail follows. "none" stands for a
    // start-up that refused nothing, so an empty answer means the child ended before it could
    // write one.
    const std::string said = refusal ? refusal->cause + "\n" + refusal->detail : "none\n";
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  start_in_child seen;
  std::string said;
  for (;;) {
    // Until the child is done: a writer opening the pipe finds a reader only
    // when the child opened it, and closing it ends that reader's wait.
    if (!pipe.empty()) {
      // Opening a named pipe for writing without blocking fails while nobody has it open for
      // reading, so a success proves that the child opened it. Without O_NONBLOCK the parent would
      // hang here in the good case.
      int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        seen.opened_pipe = true;
        ::close(writer);
      }
    }
    struct pollfd ready {
      out[0], POLLIN, 0
    };
    // Nothing to read within 10 ms: go round again and try the named pipe once more. The short
    // wait keeps the loop from spinning and still frees a blocked child quickly.
    if (::poll(&ready, 1, 10) == 0) continue;
    char chunk[4096];
    ssize_t got = ::read(out[0], chunk, sizeof chunk);
    // Zero is the end of the stream, reached when the child has gone. It can be seen only because
    // the parent closed its own writing end above; a read error ends the loop too.
    if (got <= 0) break;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A std::bad_alloc that nobody catches ends the child by a signal, so WIFEXITED is false and the
  // test reports a start-up that did not end by itself.
  seen.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto end_of_cause = said.find('\n');
  // Without a line break, substr takes the whole text, so an empty answer gives an empty cause and
  // an empty detail. "none\n" gives the cause "none" and no detail.
  seen.cause = said.substr(0, end_of_cause);
  if (end_of_cause != std::string::npos) seen.detail = said.substr(end_of_cause + 1);
  return seen;
}

}  // namespace

TEST(move_journal, a_journal_or_config_json_that_is_no_plain_file_is_refused_unread) {
  // Valid JSON padded past what any file of ours holds.
  auto padded = [](const json& text) { return text.dump(2) + std::string(300 * 1024, ' '); };
  // The returned path makes start_beside try this pipe while the child runs. The two makers that
  // return an empty path leave nothing to try.
  const auto named_pipe = [](half_done_move&, const fs::path& at) {
    ::mkfifo(at.c_str(), 0600);
    return at;
  };
  const auto link_to_zero = [](half_done_move&, const fs::path& at) {
    // Opening this link works and reading it never reaches an end, so a reader that looks for the
    // end of the file would run into the memory limit.
    fs::create_symlink("/dev/zero", at);
    return fs::path();
  };
  struct {
    const char* what;
    const char* file;  // in the configuration folder
    // Puts something other than a plain file there; answers the named pipe
    // made, if any.
    std::function<fs::path(half_done_move&, const fs::path&)> make;
    const char* cause;
    const char* says;
  } cases[] = {
      {"a journal that is a named pipe", "data-move.json", named_pipe, "journal-unreadable",
       "ce n'est pas un fichier ordinaire"},
      {"a journal that is a link to /dev/zero", "data-move.json", link_to_zero,
       "journal-unreadable", "ce n'est pas un fichier ordinaire"},
      {"a good journal padded to 300 KiB", "data-move.json",
       [&](half_done_move& m, const fs::path& at) {
         // The content is a journal that would be recovered; the size is the sole fault. The
         // padding alone is 307,200 bytes, beyond the limit of 262,144.
         write_file(at, padded(m.journal));
         return fs::path();
       },
       "journal-unreadable", "il dépasse 256 Kio"},
      {"config.json as a named pipe", "config.json", named_pipe, "config-unreadable",
       "ce n'est pas un fichier ordinaire"},
      {"config.json as a link to /dev/zero", "config.json", link_to_zero, "config-unreadable",
       "ce n'est pas un fichier ordinaire"},
      {"config.json padded to 300 KiB", "config.json",
       [&](half_done_move& m, const fs::path& at) {
         write_file(at, padded(json{{"dataPath", m.source.string()}}));
         return fs::path();
       },
       "config-unreadable", "il dépasse 256 Kio"},
  };
  for (const auto& c : cases) {
    half_done_move m;
    // Written for the config.json cases too: a start-up that cannot read config.json cannot tell
    // which way the move should go, so it has to refuse even with a good journal at hand.
    m.write_journal(m.journal.dump(2));
    // The fixture has already put a plain file there, and neither mkfifo nor create_symlink
    // replaces an existing name.
    fs::remove(m.config / c.file);
    const fs::path pipe = c.make(m, m.config / c.file);
    const auto before = snapshot(m.dir.path());

    const auto seen = start_beside(m.config, pipe);
    // Checked first, because a child that was killed may have sent no cause and the comparisons
    // after it would say nothing useful.
    ASSERT_TRUE(seen.ended) << c.what << ": the start-up did not end by itself";
    EXPECT_FALSE(seen.opened_pipe) << c.what << ": the start-up opened the named pipe";
    EXPECT_EQ(seen.cause, c.cause) << c.what << ": " << seen.detail;
    EXPECT_NE(seen.detail.find(c.says), std::string::npos) << c.what << ": " << seen.detail;
    EXPECT_NE(seen.detail.find("Rien n'a été déplacé ni effacé."), std::string::npos)
        << seen.detail;
    // The message must name the file at fault, which is config.json in half of the cases and the
    // journal in the others.
    EXPECT_NE(seen.detail.find("« " + (m.config / c.file).string() + " »"), std::string::npos)
        << seen.detail;
    EXPECT_EQ(snapshot(m.dir.path()), before) << c.what << ": nothing deleted or moved";
  }
}
