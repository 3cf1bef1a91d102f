// The operating-system plug-in: the facts the page asks for, and the same
// facts handed to every page as it loads.
#include <glib.h>
#include <sys/utsname.h>

#include <fstream>

#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

// A missing os-release file opens as a failed stream, so the loop never runs and the kernel's
// release is the answer.
std::string os_version() {
  // The distribution's version ("12"), else the kernel's release.
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    // The key and its equals sign take 11 characters, so VERSION_ID="12" leaves "12" in its quotes
    // and the next step strips them to 12.
    std::string v = line.substr(11);
    // The length test comes first: front() and back() need a non-empty string, and a lone quote
    // mark is not a pair.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  struct utsname u {};
  if (uname(&u) == 0) return u.release;
  return "unknown";
}

std::string os_arch() {
  struct utsname u {};
  if (uname(&u) != 0) return "unknown";
  std::string m = u.machine;
  // Two names are mapped to the Linux spelling; any other machine name passes through unchanged.
  if (m == "amd64") return "x86_64";
  if (m == "arm64") return "aarch64";
  return m;
}

// "fr_FR.UTF-8" → "fr-FR"; nothing for the C locale.
json os_locale() {
  // GLib lists the names in order of preference and ends the list with a null pointer, so the
  // first one that is not the C locale wins.
  for (const gchar* const* names = g_get_language_names(); *names; ++names) {
    std::string name = *names;
    if (name == "C" || name == "POSIX") continue;
    auto cut = name.find_first_of(".@");
    if (cut != std::string::npos) name.erase(cut);
    for (auto& ch : name)
      if (ch == '_') ch = '-';
    return name;
  }
  return nullptr;
}

// The value is captured by copy, so each call answers what was known when the plug-in was built.
operation fact(json value) {
  return sync_operation([value](const call&) -> result<json> { return value; });
}

}  // namespace

json os_facts() {
  return {{"platform", "linux"}, {"arch", os_arch()},       {"family", "unix"},
          {"osType", "linux"},   {"version", os_version()}, {"exeExtension", ""}};
}

plugin os_plugin() {
  json facts = os_facts();
  plugin p{"os", {}};
  // The keys must match those in os_facts(): operator[] on this non-const object adds a missing
  // key as null, which the page would then receive without any error.
  p.operations["platform"] = fact(facts["platform"]);
  p.operations["arch"] = fact(facts["arch"]);
  p.operations["family"] = fact(facts["family"]);
  p.operations["os_type"] = fact(facts["osType"]);
  p.operations["version"] = fact(facts["version"]);
  p.operations["exe_extension"] = fact(facts["exeExtension"]);
  // Unlike the facts above, the locale is worked out anew at each call.
  p.operations["locale"] = sync_operation([](const call&) -> result<json> { return os_locale(); });
  p.operations["hostname"] = sync_operation(
      [](const call&) -> result<json> { return json(std::string(g_get_host_name())); });
  return p;
}

}  // namespace velmora::shell
