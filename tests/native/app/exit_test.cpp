// The program's end: the runtime goes with the application's options, as it
// does when the main loop has returned, while the page's statements are
// still queued and other threads still log.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "call_probe.hpp"
#include "config/allowed_commands.hpp"
#include "config/app_context.hpp"
#include "core/log.hpp"
#include "main/wiring.hpp"
#include "shell/plugins/sql_connection.hpp"
#include "temp_dir.hpp"

using nlohmann::json;

TEST(exit, ending_with_statements_and_log_records_in_flight_keeps_every_write_and_crashes_nothing) {
  velmora::testing::temp_dir dir;
  velmora::shell::app_context context;
  context.product_name = velmora::app::product_name;
  context.version = velmora::app::app_version;
  context.identifier = velmora::app::app_identifier;
  context.package.name = velmora::app::product_name;
  context.authority = velmora::app::allowed_command_table();

  auto options = std::make_unique<velmora::shell::application_options>();
  auto wired = velmora::app::wire_application(context, *options);
  ASSERT_TRUE(wired) << wired.error().message;
  std::shared_ptr<velmora::shell::shell_runtime> runtime = std::move(*wired);
  runtime->env().context = &context;
  // A page listens to the log, so every record becomes an event.
  std::atomic<int> delivered{0};
  runtime->events().set_deliverer([&](const std::string&, long long, const json&) { ++delivered; });
  runtime->events().listen("main", "log://log", 1);

  const auto& router = runtime->router();
  const std::string db = "sqlite:" + (dir / "data.sqlite").string();
  ASSERT_TRUE(velmora::testing::route_and_wait(router, "plugin:sql|load", {{"db", db}}).ok);
  ASSERT_TRUE(velmora::testing::route_and_wait(
                  router, "plugin:sql|execute",
                  {{"db", db}, {"query", "CREATE TABLE t (v INTEGER)"}, {"values", json::array()}})
                  .ok);

  std::atomic<bool> logging{true};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 3; ++t)
    loggers.emplace_back([&] {
      while (logging) velmora::core::log_debug("velmora::test", "a record in flight");
    });
  constexpr int sent = 1500;
  std::vector<velmora::testing::call_probe> probes(sent);
  for (int i = 0; i < sent; ++i)
    router.route(
        probes[i].make("plugin:sql|execute",
                       {{"db", db}, {"query", "INSERT INTO t VALUES (?1)"}, {"values", {i}}}));
  probes[20].wait();
  ASSERT_TRUE(probes[20].current().ok);

  // The end: the program drops the application and with it the runtime.
  runtime.reset();
  options.reset();
  // Whatever was posted late to the main loop runs now.
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
  logging = false;
  for (auto& t : loggers) t.join();
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);

  auto check = velmora::shell::sql_connection::open((dir / "data.sqlite").string());
  ASSERT_TRUE(check) << check.error().message;
  auto rows = (*check)->select("SELECT v FROM t ORDER BY v", json::array());
  ASSERT_TRUE(rows);
  std::vector<bool> stored(sent, false);
  for (const auto& row : *rows) stored[row["v"].get<int>()] = true;
  int acknowledged = 0;
  for (int i = 0; i < sent; ++i) {
    if (probes[i].current().count == 1 && probes[i].current().ok) {
      ++acknowledged;
      EXPECT_TRUE(stored[i]) << "acknowledged write " << i << " is not on disk";
    }
  }
  EXPECT_GE(acknowledged, 21);
  // The queued statements ran before the workers were joined: none was
  // dropped, answered or not.
  EXPECT_EQ(rows->size(), static_cast<std::size_t>(sent));
  EXPECT_GT(delivered.load(), 0);
}
