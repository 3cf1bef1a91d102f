// Every test executable runs with its user folders inside the build tree,
// set before main and so before GLib first reads them: no test touches the
// real home folder, however it is started.
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

const bool test_home_set = [] {
  const std::string home = VELMORA_TEST_HOME;
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"config", "state", "data", "cache"}) {
    std::string variable = std::string("XDG_") + name + "_HOME";
    for (auto& c : variable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    setenv(variable.c_str(), (home + "/" + name).c_str(), 1);
  }
  return true;
}();

}  // namespace
