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

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A home folder with secrets in dot-folders and pictures beside them; the
// scopes admit everything but hidden names, as the application's do.
struct hostile_home {
  velmora::testing::temp_dir dir;
  std::string home = dir.path().string();
  velmora::shell::path_scope scope{{"**"}};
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
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / ".ssh"))
      out += e.path().filename().string() + "=" + read(e.path()) + ";";
    return out + read(dir.path() / ".bashrc");
  }
};

const std::string nul("\0", 1);

}  // namespace

TEST(hostile_paths, a_nul_byte_is_refused_before_the_scope_is_asked) {
  hostile_home h;
  const std::string before = h.outside();
  // Checked up to the end, the text stands for ~/Images/…; opened, it stops
  // at the NUL and names the dot-folder's file.
  auto via = [&](const std::string& target) {
    return h.home + "/" + target + nul + "/../../Images/ok.txt";
  };
  const std::string picture = h.home + "/Images/ok.txt";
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
    EXPECT_NE(got.value.dump().find("NUL byte"), std::string::npos) << c.op << ' ' << got.value;
  }
  EXPECT_EQ(h.outside(), before);
  EXPECT_FALSE(fs::exists(h.dir / "Images" / "stolen"));
  EXPECT_TRUE(fs::exists(picture));

  EXPECT_FALSE(h.scope.allows(via(".ssh/id_rsa")));
  for (const std::string& url :
       {velmora::shell::asset_url_for_path(h.home + "/.ssh/id_rsa" + nul + "/../../Images/ok.png"),
        "asset://localhost/" + velmora::core::percent_encode(h.home) +
            "%2F.ssh%2Fid_rsa%00%2F..%2F..%2FImages%2Fok.png"}) {
    auto response = velmora::shell::serve_asset(h.scope, url);
    EXPECT_EQ(response.status, 403) << url;
    EXPECT_NE(response.body, "secret");
  }
}
