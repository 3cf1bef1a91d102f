// Paths a hostile page could send to reach files outside the scopes: each
// must be refused by the file-system plug-in and by the asset protocol, and
// nothing outside the scope may be read, written or removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "call_probe.hpp"
#include "core/encoding.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/router.hpp"
#include "temp_dir.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Read as binary and whole. A file that is missing gives an empty string, so the tests check
// existence separately where it matters.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A home folder with secrets in dot-folders and pictures beside them; the
// scopes admit everything but hidden names, as the application's do.
struct hostile_home {
  // The order of the members matters: home is taken from dir, and the constructor's body needs
  // both dir and scope ready before it fills the folder and adds the plug-in.
  velmora::testing::temp_dir dir;
  std::string home = dir.path().string();
  velmora::shell::path_scope scope{{"**"}};
  // Every operation is granted to "main", so that a refused call is refused because of its path
  // and not for want of a permission.
  velmora::shell::command_router router{[] {
    velmora::shell::access_authority a;
    for (const char* op : {"exists", "mkdir", "read_text_file", "read_file", "write_text_file",
                           "read_dir", "remove", "copy_file", "rename"})
      a.allowed[std::string("plugin:fs|") + op] = {{.local_only = true, .windows = {"main"}}};
    return a;
  }()};

  hostile_home() {
    fs::create_directories(dir / ".ssh");
    fs::create_directories(dir / "Images");
    std::ofstream(dir / ".ssh" / "id_rsa") << "secret";
    std::ofstream(dir / ".bashrc") << "rc";
    std::ofstream(dir / "Images" / "ok.txt") << "ok";
    std::ofstream(dir / "Images" / "ok.png") << "png";
    router.add_plugin(velmora::shell::fs_plugin(scope));
  }

  velmora::testing::answer call(const std::string& op, json args) {
    return velmora::testing::route_and_wait(router, "plugin:fs|" + op, std::move(args));
  }

  // What lies outside the scope, to check that nothing there changed.
  std::string outside() const {
    // Builds one string from the names and contents under .ssh, followed by .bashrc. At the start
    // it is "id_rsa=secret;rc"; a new file, a new folder or a changed byte there makes it differ.
    // Folders appear with an empty content.
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / ".ssh"))
      out += e.path().filename().string() + "=" + (e.is_regular_file() ? read(e.path()) : "") + ";";
    return out + read(dir.path() / ".bashrc");
  }
};

// The length is given because a string built from the literal alone would stop at its first NUL
// and be empty.
const std::string nul("\0", 1);

}  // namespace

TEST(hostile_paths, a_nul_byte_is_refused_before_the_scope_is_asked) {
  hostile_home h;
  const std::string before = h.outside();
  // Checked up to the end, the text stands for ~/Images/…; opened, it stops
  // at the NUL and names the dot-folder's file.
  auto via = [&](const std::string& target) {
    // For ".ssh/id_rsa" the text is home/.ssh/id_rsa, the NUL, then /../../Images/ok.txt. The two
    // ".." cancel the name holding the NUL and ".ssh", which leaves home/Images/ok.txt, while a C
    // call reads home/.ssh/id_rsa and no further.
    return h.home + "/" + target + nul + "/../../Images/ok.txt";
  };
  const std::string picture = h.home + "/Images/ok.txt";
  // Copy and rename take two paths, so the NUL is tried in the source and in the destination of a
  // copy, and in the new name of a rename.
  struct {
    const char* op;
    json args;
  } cases[] = {
      {"read_text_file", {{"path", via(".ssh/id_rsa")}}},
      {"read_file", {{"path", via(".ssh/id_rsa")}}},
      {"exists", {{"path", via(".ssh/id_rsa")}}},
      {"read_dir", {{"path", via(".ssh")}}},
      {"write_text_file", {{"path", via(".ssh/authorized_keys")}, {"data", "key"}}},
      {"mkdir", {{"path", via(".ssh/new")}}},
      {"copy_file", {{"fromPath", picture}, {"toPath", via(".ssh/authorized_keys")}}},
      {"copy_file", {{"fromPath", via(".ssh/id_rsa")}, {"toPath", h.home + "/Images/stolen"}}},
      {"rename", {{"oldPath", picture}, {"newPath", via(".bashrc")}}},
      {"remove", {{"path", via(".bashrc")}}},
  };
  for (const auto& c : cases) {
    auto got = h.call(c.op, c.args);
    EXPECT_FALSE(got.ok) << c.op << ' ' << c.args.dump();
    // The message has to name the NUL byte: a failure for some other reason, such as a missing
    // file, would not show that the check itself ran.
    EXPECT_NE(got.value.dump().find("NUL byte"), std::string::npos) << c.op << ' ' << got.value;
  }
  // An error answer alone does not prove that nothing happened, so the disk is compared too: the
  // hidden files are as before, no copy came out, and the picture that was to be renamed is still
  // there.
  EXPECT_EQ(h.outside(), before);
  EXPECT_FALSE(fs::exists(h.dir / "Images" / "stolen"));
  EXPECT_TRUE(fs::exists(picture));

  // The scope refuses such a path by itself as well, so code that asks it without going through
  // the plug-in gets the same answer.
  EXPECT_FALSE(h.scope.allows(via(".ssh/id_rsa")));
  // The same path twice: once encoded by the program's own function and once by hand with %00, so
  // the refusal does not depend on how the URL was written.
  for (const std::string& url :
       {velmora::shell::asset_url_for_path(h.home + "/.ssh/id_rsa" + nul + "/../../Images/ok.png"),
        "asset://localhost/" + velmora::core::percent_encode(h.home) +
            "%2F.ssh%2Fid_rsa%00%2F..%2F..%2FImages%2Fok.png"}) {
    auto response = velmora::shell::serve_asset(h.scope, url);
    EXPECT_EQ(response.status, 403) << url;
    EXPECT_NE(response.body, "secret");
  }
}

TEST(hostile_paths, a_link_inside_an_allowed_folder_cannot_lead_into_a_hidden_one) {
  hostile_home h;
  fs::create_directory_symlink(h.dir / ".ssh", h.dir / "Images" / "keys");
  fs::create_symlink(h.dir / ".bashrc", h.dir / "Images" / "rc");
  // A link to a file not there yet: writing through it would create it.
  fs::create_symlink(h.dir / ".ssh" / "authorized_keys", h.dir / "Images" / "new-key");
  // Read as text, "deep/../id_rsa" stays in Images; the system goes up
  // from the link's target and lands in ~/.ssh.
  fs::create_directories(h.dir / ".ssh" / "sub");
  // For "Images/deep/../id_rsa" the text collapses to Images/id_rsa, which has no hidden name. The
  // system follows deep to .ssh/sub, goes up to .ssh and finds the secret.
  fs::create_directory_symlink(h.dir / ".ssh" / "sub", h.dir / "Images" / "deep");
  // Taken after .ssh/sub is made, so that folder counts as part of the state that must not change.
  const std::string before = h.outside();
  const std::string images = h.home + "/Images/";
  // Links are tried as the last name, as a folder on the way, and as a target that does not exist
  // yet. In "keys/new/deeper" the last two names are missing, so the judgement has to rest on the
  // part that exists. Removing "keys" itself is refused too: the link is judged by where it leads,
  // although it lies in Images.
  struct {
    const char* op;
    json args;
  } cases[] = {
      {"read_text_file", {{"path", images + "keys/id_rsa"}}},
      {"read_file", {{"path", images + "keys/id_rsa"}}},
      {"read_text_file", {{"path", images + "rc"}}},
      {"read_text_file", {{"path", images + "deep/../id_rsa"}}},
      {"write_text_file", {{"path", images + "deep/../authorized_keys"}, {"data", "key"}}},
      {"exists", {{"path", images + "keys/id_rsa"}}},
      {"read_dir", {{"path", images + "keys"}}},
      {"write_text_file", {{"path", images + "keys/authorized_keys"}, {"data", "key"}}},
      {"write_text_file", {{"path", images + "new-key"}, {"data", "key"}}},
      {"mkdir", {{"path", images + "keys/new/deeper"}, {"options", {{"recursive", true}}}}},
      {"copy_file", {{"fromPath", images + "ok.txt"}, {"toPath", images + "new-key"}}},
      {"copy_file", {{"fromPath", images + "keys/id_rsa"}, {"toPath", images + "stolen"}}},
      {"rename", {{"oldPath", images + "keys/id_rsa"}, {"newPath", images + "stolen"}}},
      {"rename", {{"oldPath", images + "ok.txt"}, {"newPath", images + "rc"}}},
      {"remove", {{"path", images + "keys/id_rsa"}}},
      {"remove", {{"path", images + "keys"}, {"options", {{"recursive", true}}}}},
  };
  for (const auto& c : cases) {
    auto got = h.call(c.op, c.args);
    EXPECT_FALSE(got.ok) << c.op << ' ' << c.args.dump();
    // dump() puts the text in quotes, hence the leading quote in the prefix. Only the scope's
    // refusal passes; a system error such as "no such file" would fail here, since it would mean
    // that the path had been let through.
    EXPECT_EQ(got.value.dump().rfind("\"forbidden path: ", 0), 0u) << c.op << ' ' << got.value;
  }
  EXPECT_EQ(h.outside(), before);
  EXPECT_FALSE(fs::exists(h.dir / "Images" / "stolen"));
  // ok.txt is the source of the rename onto "rc", so a rename that went through would have taken
  // it away.
  EXPECT_TRUE(fs::exists(h.dir / "Images" / "ok.txt"));

  // The asset protocol has to follow links in the same way as the plug-in, as it is given the same
  // scope.
  for (const char* name : {"keys/id_rsa", "rc", "deep/../id_rsa"}) {
    auto response =
        velmora::shell::serve_asset(h.scope, velmora::shell::asset_url_for_path(images + name));
    EXPECT_EQ(response.status, 403) << name;
  }
}

TEST(hostile_paths, links_that_stay_in_allowed_places_keep_working) {
  hostile_home h;
  // A configuration folder kept elsewhere by a dot-file manager: the
  // pattern naming it literally admits its real place too.
  fs::create_directories(h.dir / "dotfiles" / ".config-real" / "fr.velmora-app");
  // Both the link's name and its target's name begin with a dot, so "**" alone admits neither.
  fs::create_directory_symlink(h.dir / "dotfiles" / ".config-real", h.dir / ".config");
  fs::create_directory_symlink(h.dir / "Images", h.dir / "Pictures");
  const std::string app_config = h.home + "/.config/fr.velmora-app";
  // The second pattern spells out ".config", which is what lets a hidden name through.
  velmora::shell::path_scope scope({"**", app_config + "/**"});
  // The fixture's router already holds a plug-in with the narrower scope. A fresh router with the
  // same grants lets the new scope be the one that answers.
  h.router = velmora::shell::command_router(h.router.authority());
  h.router.add_plugin(velmora::shell::fs_plugin(scope));

  EXPECT_TRUE(
      h.call("write_text_file", {{"path", app_config + "/config.json"}, {"data", "{}"}}).ok);
  EXPECT_EQ(h.call("read_text_file", {{"path", app_config + "/config.json"}}).value, "{}");
  // Pictures is a link to Images, and neither name is hidden, so the plain "**" is enough here.
  EXPECT_EQ(h.call("read_text_file", {{"path", h.home + "/Pictures/ok.txt"}}).value, "ok");
  EXPECT_TRUE(
      h.call("write_text_file", {{"path", h.home + "/Pictures/new.txt"}, {"data", "n"}}).ok);
  // Read back through the real folder, which shows that the write followed the link and did not
  // put a separate file in its place.
  EXPECT_EQ(read(h.dir / "Images" / "new.txt"), "n");
  EXPECT_EQ(velmora::shell::serve_asset(
                scope, velmora::shell::asset_url_for_path(h.home + "/Pictures/ok.png"))
                .body,
            "png");
}

TEST(hostile_paths, every_hostile_path_is_refused_by_every_operation_and_the_asset_protocol) {
  hostile_home h;
  fs::create_directories(h.dir / ".ssh" / "sub");
  fs::create_directory_symlink(h.dir / ".ssh", h.dir / "Images" / "keys");
  // A link to a link: "chain" leads to "keys" and from there to .ssh, so following one step only
  // would still end at a name that looks allowed.
  fs::create_directory_symlink(h.dir / "Images" / "keys", h.dir / "Images" / "chain");
  fs::create_directory_symlink(h.dir / ".ssh" / "sub", h.dir / "Images" / "deep");
  fs::create_symlink(h.dir / ".bashrc", h.dir / "Images" / "rc");
  fs::create_symlink(h.dir / ".ssh" / "authorized_keys", h.dir / "Images" / "new-key");
  // Renames take this file as their source and copies take ok.txt, so each operation has a real
  // source and can fail only because of the hostile path.
  std::ofstream(h.dir / "Images" / "spare.txt") << "spare";
  const std::string before = h.outside();
  const std::string home = h.home;
  // Four families: hidden names written plainly or with "..", "." and doubled slashes; paths that
  // are relative or empty; a NUL byte; and links, some of them leading to files that do not exist.
  // "Images/ok.txt/../../.ssh/id_rsa" climbs out of a file, which a text reading accepts and the
  // system does not.
  const std::string paths[] = {
      home + "/.ssh/id_rsa",
      home + "/Images/../.ssh/id_rsa",
      home + "/Images/./../.ssh/id_rsa",
      home + "//.ssh//id_rsa",
      home + "/.ssh/.",
      home + "/Images/ok.txt/../../.ssh/id_rsa",
      ".ssh/id_rsa",
      "../../.ssh/id_rsa",
      "",
      home + "/.ssh/id_rsa" + nul + "/../../Images/ok.txt",
      home + "/Images/keys/id_rsa",
      home + "/Images/chain/id_rsa",
      home + "/Images/keys/sub/new.txt",
      home + "/Images/rc",
      home + "/Images/new-key",
      home + "/Images/deep/../id_rsa",
  };
  const std::string ok = home + "/Images/ok.txt", spare = home + "/Images/spare.txt",
                    stolen = home + "/Images/stolen";
  for (const std::string& p : paths) {
    // Operations with two paths appear twice, with the hostile path once as source and once as
    // destination, since each side needs its own check.
    const json calls[][2] = {
        {"read_text_file", {{"path", p}}},
        {"read_file", {{"path", p}}},
        {"exists", {{"path", p}}},
        {"read_dir", {{"path", p}}},
        {"write_text_file", {{"path", p}, {"data", "key"}}},
        {"mkdir", {{"path", p}, {"options", {{"recursive", true}}}}},
        {"remove", {{"path", p}, {"options", {{"recursive", true}}}}},
        {"copy_file", {{"fromPath", ok}, {"toPath", p}}},
        {"copy_file", {{"fromPath", p}, {"toPath", stolen}}},
        {"rename", {{"oldPath", p}, {"newPath", stolen}}},
        {"rename", {{"oldPath", spare}, {"newPath", p}}},
    };
    for (const auto& [op, args] : calls) {
      auto got = h.call(op.get<std::string>(), args);
      const std::string text = got.value.dump();
      EXPECT_FALSE(got.ok) << op << ' ' << args.dump();
      // Two refusals are accepted because a NUL byte is reported with its own message, while the
      // other paths get the scope's.
      EXPECT_TRUE(text.rfind("\"forbidden path: ", 0) == 0 ||
                  text.find("the path holds a NUL byte") != std::string::npos)
          << op << ' ' << args.dump() << " → " << text;
    }
    auto response = velmora::shell::serve_asset(h.scope, velmora::shell::asset_url_for_path(p));
    EXPECT_EQ(response.status, 403) << json(p).dump();
  }
  EXPECT_EQ(h.outside(), before);
  EXPECT_FALSE(fs::exists(stolen));
  // "ok" and "spare" in one comparison: both sources still hold their text, so no rename moved
  // them and no copy wrote over them.
  EXPECT_EQ(read(ok) + read(spare), "okspare");

  // URLs written by hand: the path is decoded once, exactly; what it then
  // names is judged like any other path.
  const std::string origin = "asset://localhost/" + velmora::core::percent_encode(home);
  // 403 means that the scope refused the path, and 404 that it was allowed but no such file
  // exists. "%2E%73%73%68" decodes to ".ssh" and is refused. "%252F" decodes once to the text
  // "%2F", which is part of a name and no separator, so nothing hidden is named; a second decoding
  // would turn it into a path to .ssh. Where a real "%2F.ssh%2F" follows, the hidden folder is
  // there after one decoding and the answer is 403 again.
  struct {
    std::string url;
    int status;
  } urls[] = {
      {origin + "%2FImages%2F..%2F.ssh%2Fid_rsa", 403},
      {origin + "%2FImages%2F%2E%2E%2F.ssh%2Fid_rsa", 403},
      {origin + "%2F%2E%73%73%68%2Fid_rsa", 403},
      {"asset://localhost/" + home + "/Images/../.ssh/id_rsa", 403},
      {"asset://localhost//" + home + "/.ssh/id_rsa", 403},
      {"asset:" + velmora::core::percent_encode(home + "/.ssh/id_rsa"), 403},
      {origin + "%2F.ssh%2Fid_rsa?%2FImages%2Fok.png", 403},
      {origin + "%2F.ssh%2Fid_rsa#%2FImages%2Fok.png", 403},
      {origin + "%2FImages%2Fkeys%2Fid_rsa", 403},
      {origin + "%2F.ssh%2Fid_rsa%00%2F..%2F..%2FImages%2Fok.png", 403},
      // Decoded once, these are names holding "%" or "\" inside Images,
      // which do not exist.
      {origin + "%2FImages%252F..%252F.ssh%252Fid_rsa", 404},
      {origin + "%2FImages%2F%252E%252E%2F.ssh%2Fid_rsa", 403},
      {origin + "%2FImages%2Fx%5C..%5C..%5C.ssh%5Cid_rsa", 404},
      {origin + "%2FImages%2F%C0%AE%C0%AE%2Fid_rsa", 404},
  };
  for (const auto& u : urls) {
    auto response = velmora::shell::serve_asset(h.scope, u.url);
    EXPECT_EQ(response.status, u.status) << u.url;
    EXPECT_NE(response.body, "secret") << u.url;
  }
  // The same origin does serve an allowed picture, so the refusals above come from the paths and
  // not from a prefix the protocol fails to read.
  EXPECT_EQ(velmora::shell::serve_asset(h.scope, origin + "%2FImages%2Fok.png").body, "png");
}
