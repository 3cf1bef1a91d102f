#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "config/app_context.hpp"

using namespace velmora;

namespace {

app::startup_steps working_steps(bool& shell_ran) {
  app::startup_steps steps;
  steps.build_context = [] { return app::build_app_context(); };
  steps.run_shell = [&shell_ran](shell::app_context ctx) -> result<int> {
    shell_ran = true;
    return ctx.product_name == "Velmora" ? 0 : 1;
  };
  return steps;
}

}  // namespace

TEST(startup, runs_the_shell_with_the_context_built_on_its_thread) {
  bool ran = false;
  std::ostringstream err;
  EXPECT_EQ(app::start(working_steps(ran), err), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(err.str(), "");
}

TEST(startup, every_failure_exits_with_101_and_says_why) {
  struct {
    const char* name;
    void (*spoil)(app::startup_steps&);
    const char* expected;
  } cases[] = {
      {"thread", [](app::startup_steps& s) { s.stack_size = std::size_t(1) << 62; },
       "unable to create thread with 8MiB stack: "},
      {"context",
       [](app::startup_steps& s) {
         s.build_context = []() -> shell::app_context { throw std::runtime_error("no memory"); };
       },
       "no memory\nthe generated application context failed during its creation\n"},
      {"shell",
       [](app::startup_steps& s) {
         s.run_shell = [](shell::app_context) -> result<int> { return fail("plug-in set-up failed"); };
       },
       "error while running the application: plug-in set-up failed\n"},
  };
  for (auto c : cases) {
    bool ran = false;
    auto steps = working_steps(ran);
    c.spoil(steps);
    std::ostringstream err;
    EXPECT_EQ(app::start(steps, err), 101) << c.name;
    EXPECT_EQ(err.str().rfind(c.expected, 0), 0u) << c.name << ": " << err.str();
    if (std::string(c.name) != "shell") EXPECT_FALSE(ran) << c.name;
  }
}

TEST(app_context, is_equal_on_every_call_and_holds_the_fixed_values) {
  auto a = app::build_app_context(), b = app::build_app_context();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.version, "1.2.5");
  EXPECT_EQ(a.identifier, "fr.velmora-app");
  ASSERT_EQ(a.windows.size(), 1u);
  EXPECT_EQ(a.windows[0].label, "main");
  EXPECT_EQ(a.windows[0].title, "main");
  EXPECT_EQ(a.windows[0].width, 800);
  EXPECT_EQ(a.windows[0].height, 1000);
  EXPECT_TRUE(a.windows[0].maximized);
  EXPECT_EQ(a.icon.width * a.icon.height * 4, 4096);
  EXPECT_EQ(a.package.description, "Gestion des apprentissages dans les écoles maternelles");
}

TEST(app_context, embeds_the_built_page_with_its_digests) {
  auto ctx = app::build_app_context();
  auto index = ctx.assets->get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<div id=\"app\">"), std::string::npos);
  EXPECT_NE(index->find("type=\"module\""), std::string::npos);
  EXPECT_TRUE(ctx.assets->find("/src-print/index.html"));
  auto digests = ctx.assets->digests_for("/index.html");
  ASSERT_GE(digests.size(), 2u);
  EXPECT_EQ(digests.back(), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}
