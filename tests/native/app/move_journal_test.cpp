// A move journal that a disk, a sync tool or a hand has damaged: the start-up
// acts only on what a move of ours can have made, and refuses anything else
// before it touches a file, keeping the journal for the teacher to see.
#include <gtest/gtest.h>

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
  velmora::testing::temp_dir dir;
  fs::path source = dir / "Mes données";
  fs::path target = dir / "Clé USB";
  fs::path documents = dir / "Mes documents";
  fs::path config = dir / "config";
  json journal;

  half_done_move() {
    write_file(source / "data.sqlite", "the teacher's database");
    write_file(source / "pictures" / "cubes.jpg", "picture bytes");
    write_file(target / "settings.json", school_settings);
    write_file(documents / "lettre.txt", "a letter");
    write_file(documents / "settings.json", "another program's settings");
    write_file(documents / "pictures" / "famille.jpg", "a family photo");
    config_naming(config, source);
    // The lock file every start opens, there from the first start on.
    write_file(config / velmora::commands::instance_lock_file_name, "");
    journal = {{"source", source.string()},
               {"target", target.string()},
               {"asideFolder", ""},
               {"setAside", json::array()},
               {"moved", {"settings.json", "data.sqlite", "pictures"}}};
  }

  void write_journal(const std::string& text) const { write_file(config / "data-move.json", text); }

  // Every entry moved and config.json naming the target: the start-up would
  // finish the move and delete what the journal says was set aside.
  void all_moved() {
    fs::rename(source / "data.sqlite", target / "data.sqlite");
    fs::rename(source / "pictures", target / "pictures");
    config_naming(config, target);
  }
};

struct damaged_case {
  const char* what;
  // Changes the journal (or the folders) of a good half-done move.
  std::function<void(half_done_move&)> damage;
  const char* cause;
  const char* says;
};

const std::string aside_name = ".velmora-replaced-Ab12Cd";

}  // namespace

TEST(move_journal, a_damaged_journal_is_refused_and_nothing_is_deleted_or_moved) {
  const damaged_case cases[] = {
      {"an aside folder naming another folder of the user",
       [](half_done_move& m) {
         m.all_moved();
         m.journal["asideFolder"] = m.documents.string();
         m.journal["setAside"] = {"settings.json", "pictures"};
       },
       "journal-damaged", "n'est pas un répertoire de côté de Velmora dans la cible"},
      {"an aside folder of our form outside the target",
       [](half_done_move& m) {
         m.all_moved();
         fs::create_directories(m.documents / aside_name);
         m.journal["asideFolder"] = (m.documents / aside_name).string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder of another name in the target",
       [](half_done_move& m) {
         m.all_moved();
         write_file(m.target / "Photos" / "classe.jpg", "a class photo");
         m.journal["asideFolder"] = (m.target / "Photos").string();
         m.journal["setAside"] = {"pictures"};
       },
       "journal-damaged", "répertoire de côté"},
      {"an aside folder of five letters",
       [](half_done_move& m) {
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
      {"an aside folder that is a link to the user's folder",
       [](half_done_move& m) {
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
         fs::rename(m.source / "pictures", m.dir / "pictures elsewhere");
         write_file(m.source / "settings.json", school_settings);
       },
       "journal-damaged", "ne correspond pas à ce que contient"},
      {"a journal that is not JSON",
       [](half_done_move& m) {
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
    if (std::string(c.cause) == "journal-damaged") {
      EXPECT_EQ(refusal->source, m.journal["source"].get<std::string>()) << c.what;
      EXPECT_EQ(refusal->target, m.journal["target"].get<std::string>()) << c.what;
    }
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
    const fs::path aside = m.target / aside_name;
    write_file(aside / "settings.json", "old settings");
    write_file(aside / "pictures" / "old.jpg", "old picture");
    write_file(aside / "à garder.txt", "put there by hand");
    m.journal["asideFolder"] = aside.string();
    m.journal["setAside"] = {"settings.json", "pictures"};
    m.write_journal(m.journal.dump(2));
    config_naming(m.config, m.target);
    auto recovered = recover_move(m.config);
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_EQ(*recovered, recovery_outcome::finished);
    EXPECT_EQ(snapshot(aside),
              (std::map<std::string, std::string>{{"à garder.txt", "put there by hand"}}));
    EXPECT_EQ(read_file(m.target / "settings.json"), school_settings);
    EXPECT_EQ(read_file(m.documents / "lettre.txt"), "a letter");
    EXPECT_FALSE(fs::exists(m.config / "data-move.json"));
  }
}
