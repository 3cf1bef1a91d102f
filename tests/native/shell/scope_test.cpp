#include "shell/scope.hpp"

#include <gtest/gtest.h>

#include "shell/asset_protocol.hpp"

using namespace velmora::shell;

TEST(scope, globstar_admits_every_path_without_a_hidden_name) {
  path_scope scope({"**", expand_scope_variables("$APPCONFIG/**", "/home/t/.config/fr.velmora-app")});
  struct {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/tmp/pictures/a.png", true},
      {"/home/t/École/données/data.sqlite", true},
      {"/home/t/.ssh/id_rsa", false},
      {"/tmp/x/.hidden", false},
      {"/home/t/.config/fr.velmora-app/pictures/a.jpg", true},
      {"/home/t/.config/fr.velmora-app/.secret", false},
      {"/home/t/.config/other/x", false},
      {"/tmp/a/../.ssh/key", false},
      {"relative/path", false},
      {"/tmp/name.with.dots.png", true},
  };
  for (auto c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

TEST(scope, single_star_stays_in_one_folder) {
  EXPECT_TRUE(glob_match("/tmp/*.png", "/tmp/a.png"));
  EXPECT_FALSE(glob_match("/tmp/*.png", "/tmp/sub/a.png"));
  EXPECT_FALSE(glob_match("/tmp/*", "/tmp/.x"));
  EXPECT_TRUE(glob_match("/tmp/**/a.png", "/tmp/a.png"));
  EXPECT_TRUE(glob_match("/tmp/**/a.png", "/tmp/x/y/a.png"));
  EXPECT_TRUE(glob_match("/tmp/?.png", "/tmp/b.png"));
}

TEST(asset_protocol, url_and_path_round_trip) {
  std::string path = "/tmp/été 2026/photo #1?.jpg";
  std::string url = asset_url_for_path(path);
  EXPECT_EQ(url.rfind("asset://localhost/%2Ftmp%2F", 0), 0u);
  EXPECT_EQ(asset_path_for_url(url), path);
  EXPECT_EQ(asset_path_for_url("asset://localhost/%2Ftmp%2Fa.png?cache=1"), "/tmp/a.png");
}
