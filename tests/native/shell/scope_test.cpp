/*
 * Checks which paths a scope admits, how globs match, and how files are served through asset URLs.
 * The URL tests rely on encoding and decoding being exact inverses. The last test drives the
 * default GLib context by hand, because the answer is delivered through it after a read that may
 * block.
 */
#include "shell/scope.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "shell/asset_protocol.hpp"
#include "temp_dir.hpp"

using namespace velmora::shell;

TEST(scope, globstar_admits_every_path_without_a_hidden_name) {
  // Hidden names are refused under "**" alone. The second pattern starts in a folder below the
  // hidden ".config" and still does not admit ".secret" inside it.
  path_scope scope(
      {"**", expand_scope_variables("$APPCONFIG/**", "/home/t/.config/fr.velmora-app")});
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
  // The space, "#", "?" and accents must be escaped in the URL, or part of the name would be read
  // as a query or fragment.
  EXPECT_EQ(asset_path_for_url(url), path);
  EXPECT_EQ(asset_path_for_url("asset://localhost/%2Ftmp%2Fa.png?cache=1"), "/tmp/a.png");
}

TEST(asset_protocol, a_file_slow_to_read_never_holds_the_main_loop) {
  velmora::testing::temp_dir dir;
  // A named pipe stands for a sleeping disk: reading it waits until
  // something is written.
  const auto pipe = dir / "slow.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto scope = std::make_shared<const path_scope>(std::vector<std::string>{"**"});
  std::optional<protocol_response> answer;
  serve_asset_later(scope, asset_url_for_path(pipe.string()),
                    [&](protocol_response r) { answer = std::move(r); });
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(answer);

  // Opening a pipe for writing blocks until a reader has it open, so this join returns only if the
  // read is under way on another thread.
  std::thread([&] { std::ofstream(pipe) << "late bytes"; }).join();
  for (int i = 0; i < 5000 && !answer; ++i)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "late bytes");
}
