#include <gtest/gtest.h>

#include <fstream>

#include "call_probe.hpp"
#include "core/log.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/router.hpp"
#include "temp_dir.hpp"

using nlohmann::json;

TEST(log_plugin, page_records_carry_their_location_and_reach_the_web_views_as_an_event) {
  velmora::testing::temp_dir dir;
  velmora::shell::event_hub hub;
  std::vector<json> events;
  hub.set_deliverer([&](const std::string&, long long, const json& e) { events.push_back(e); });
  hub.listen("main", "log://log", 9);
  ASSERT_TRUE(velmora::core::init_logging({.folder = dir.path(),
                                           .file_name = "Velmora.log",
                                           .to_stdout = false,
                                           .forward = velmora::shell::log_to_web_views(hub)}));

  velmora::shell::access_authority authority;
  authority.allowed["plugin:log|log"] = {{.local_only = true, .windows = {"main"}}};
  velmora::shell::command_router router(authority);
  router.add_plugin(velmora::shell::log_plugin());
  using velmora::testing::route_and_wait;
  EXPECT_TRUE(route_and_wait(
                  router, "plugin:log|log",
                  {{"level", 5}, {"message", "échec"}, {"location", "ui/data/app-error.js:12:7"}})
                  .ok);
  EXPECT_TRUE(route_and_wait(router, "plugin:log|log", {{"level", 1}, {"message", "détail"}}).ok);
  auto bad = route_and_wait(router, "plugin:log|log", {{"level", 6}, {"message", "x"}});
  EXPECT_EQ(bad.value,
            "invalid args `level` for command `log`: invalid value: integer `6`, expected one of "
            "1, 2, 3, 4, 5");
  // The event leaves from the main loop.
  velmora::testing::call_probe settle;
  router.route(settle.make("plugin:log|log", {{"level", 3}, {"message", "fin"}}));
  settle.wait();
  // Each turn returns at once when nothing is pending, and fifty turns bound the loop, so a lost
  // event ends in a failed check and not in a hang.
  for (int i = 0; i < 50 && events.size() < 3; ++i) g_main_context_iteration(nullptr, FALSE);
  // The forwarder was made from hub, whose deliverer writes to events. Both are local, so it is
  // taken off before they go out of scope.
  velmora::core::set_log_forwarder(nullptr);

  std::ifstream in(dir / "Velmora.log");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("][webview:ui/data/app-error.js:12:7][ERROR] échec\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("][webview][TRACE] détail\n"), std::string::npos) << text;
  // Stops the test here if events are missing, as the lines below index the first two.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "log://log");
  EXPECT_EQ(events[0]["payload"], (json{{"message", "échec"}, {"level", 5}}));
  EXPECT_EQ(events[1]["payload"], (json{{"message", "détail"}, {"level", 1}}));
}
