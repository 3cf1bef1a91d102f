/*
 * Runs app::start with replaced steps to settle which thread runs which step, what exit code comes
 * back and what is written to the error stream. The context that build_context returns is handed
 * to run_shell, whose code becomes the result; a failure on the way gives 101. The remaining tests
 * call build_app_context directly and compare it with the project's own files and with the pages
 * it embeds, reading the sources under the folder that VELMORA_TEST_SOURCE names.
 */
#include "main/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "config/app_context.hpp"

using namespace velmora;

namespace {

// Steps that succeed, for a test to spoil one of them. The lambda keeps a reference to shell_ran,
// so the caller's flag must outlive the steps.
app::startup_steps working_steps(bool& shell_ran) {
  app::startup_steps steps;
  steps.build_context = [] { return app::build_app_context(); };
  steps.run_shell = [&shell_ran](shell::app_context) -> result<int> {
    shell_ran = true;
    return 0;
  };
  return steps;
}

// A file that cannot be opened comes back as an empty text, which then fails in the caller's JSON
// parse or regular expression.
std::string source_file(const char* name) {
  const char* root = std::getenv("VELMORA_TEST_SOURCE");
  if (root == nullptr) throw std::runtime_error("VELMORA_TEST_SOURCE is not set");
  std::ifstream in(std::filesystem::path(root) / name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(startup, builds_the_context_on_a_large_stack_of_its_own_then_runs_the_shell_with_it) {
  const pthread_t caller = pthread_self();
  bool built_elsewhere = false;
  // Stays 0 if the thread's attributes cannot be read. The build step writes it from another
  // thread, and the test reads it only once start has returned.
  std::size_t stack = 0;
  app::startup_steps steps;
  steps.build_context = [&] {
    built_elsewhere = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    shell::app_context ctx;
    // A mark to recognise this very context by when the shell step receives it.
    ctx.product_name = "le contexte construit";
    return ctx;
  };
  std::string handed_over;
  bool shell_on_caller = false;
  steps.run_shell = [&](shell::app_context ctx) -> result<int> {
    handed_over = ctx.product_name;
    shell_on_caller = pthread_equal(pthread_self(), caller);
    // Neither 0 nor 101, so a result of 3 can only have come from this step.
    return 3;
  };
  std::ostringstream err;
  // The shell's own exit code is the process's.
  EXPECT_EQ(app::start(steps, err), 3);
  EXPECT_TRUE(built_elsewhere);
  EXPECT_GE(stack, app::context_stack_size);
  EXPECT_EQ(handed_over, "le contexte construit");
  EXPECT_TRUE(shell_on_caller);
  EXPECT_EQ(err.str(), "");
}

TEST(startup, every_failure_exits_with_101_and_says_why) {
  struct {
    const char* name;
    // Changes one step or setting of otherwise working steps. The thread case asks for a stack of
    // 2^62 bytes, more than an address space can hold, so the thread cannot be created.
    void (*spoil)(app::startup_steps&);
    const char* expected;
  } cases[] = {
      {"thread", [](app::startup_steps& s) { s.stack_size = std::size_t(1) << 62; },
       "unable to create thread with 8MiB stack: "},
      {"context",
       [](app::startup_steps& s) {
         // The return type is spelled out because a body that only throws would be deduced as
         // void.
         s.build_context = []() -> shell::app_context { throw std::runtime_error("no memory"); };
       },
       "no memory\nthe generated application context failed during its creation\n"},
      {"shell",
       [](app::startup_steps& s) {
         s.run_shell = [](shell::app_context) -> result<int> {
           return fail("plug-in set-up failed");
         };
       },
       "error while running the application: plug-in set-up failed\n"},
  };
  for (auto c : cases) {
    bool ran = false;
    auto steps = working_steps(ran);
    c.spoil(steps);
    std::ostringstream err;
    EXPECT_EQ(app::start(steps, err), 101) << c.name;
    // Searching backwards from position 0 matches at the start only, so the system's own reason
    // may follow the expected text.
    EXPECT_EQ(err.str().rfind(c.expected, 0), 0u) << c.name << ": " << err.str();
    // The shell case has replaced the step that sets ran, so the flag says something only about
    // the two earlier failures.
    if (std::string(c.name) != "shell") EXPECT_FALSE(ran) << c.name;
  }
}

TEST(app_context, is_the_same_on_every_call_and_has_the_version_the_build_was_given) {
  auto a = app::build_app_context(), b = app::build_app_context();
  EXPECT_TRUE(a == b);
  // The version is written in three places; the about box, the update check
  // and the package must all tell the one the release was made with.
  const auto package = nlohmann::json::parse(source_file("package.json"));
  EXPECT_EQ(a.version, package.at("version").get<std::string>());
  std::smatch project;
  // Kept in a variable because the match holds iterators into it, read again after the search.
  const std::string cmake = source_file("CMakeLists.txt");
  ASSERT_TRUE(
      std::regex_search(cmake, project, std::regex(R"(project\(velmora VERSION ([0-9.]+))")));
  EXPECT_EQ(a.version, project[1].str());
  EXPECT_EQ(a.package.version, a.version);
}

TEST(app_context, embeds_the_built_page_with_its_digests) {
  auto ctx = app::build_app_context();
  auto index = ctx.assets->get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<div id=\"app\">"), std::string::npos);
  EXPECT_NE(index->find("type=\"module\""), std::string::npos);
  EXPECT_TRUE(ctx.assets->find("/src-print/index.html"));
  // Every window made at start opens on a page that the program holds.
  for (const auto& window : ctx.windows) {
    // The window's url has no leading slash while asset paths do: index.html is looked up as
    // /index.html.
    if (window.create) EXPECT_TRUE(ctx.assets->find("/" + window.url)) << window.label;
  }
  auto digests = ctx.assets->digests_for("/index.html");
  ASSERT_GE(digests.size(), 2u);
  EXPECT_EQ(digests.back(), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}
