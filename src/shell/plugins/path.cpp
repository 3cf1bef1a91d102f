// The path plug-in: the base folders the page asks for by name, and plain
// path arithmetic on "/"-separated paths.
#include <glib.h>

#include <filesystem>

#include "core/paths.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// "a//b/./c/../d/" → "a/b/d"; "" stays "".
std::string clean(const std::string& path) {
  // Returned early because an empty string would otherwise come out as "." at the end.
  if (path.empty()) return path;
  // The work is on the text alone and never asks the disk, so "a/link/.." becomes "a" even where
  // link is a symbolic link that leads elsewhere.
  std::string out = fs::path(path).lexically_normal().generic_string();
  // The length test keeps the root "/" from being cut down to nothing.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

// Every part is appended below the ones before it, even one that starts with "/": "a" and "/b"
// first give "a//b", which clean() turns into "a/b". The resolve operation differs here. Empty
// parts are skipped, and with nothing but empty parts the result is "".
std::string join_all(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return clean(out);
}

// Names are matched exactly, and an unknown one is a failure. The App folders depend on the
// application's identifier, which is empty when there is no context.
result<fs::path> base_directory(const std::string& name, const plugin_env& env) {
  const std::string id = env.context ? env.context->identifier : std::string();
  if (name == "AppConfig") return core::app_config_dir(id);
  if (name == "AppData" || name == "AppLocalData") return core::app_data_dir(id);
  if (name == "AppLog") return core::app_log_dir(id);
  if (name == "AppCache") return core::app_cache_dir(id);
  if (name == "Resource") return core::resource_dir();
  if (name == "Temp") return core::temp_dir();
  if (name == "Home") return core::home_dir();
  if (name == "Config") return fs::path(g_get_user_config_dir());
  if (name == "Data" || name == "LocalData") return fs::path(g_get_user_data_dir());
  if (name == "Cache") return fs::path(g_get_user_cache_dir());
  return fail("unknown base directory: " + name);
}

// One struct serves several operations; each reads only the fields it needs and the rest keep
// their defaults. The page's key "path" fills rel in resolve_directory but path elsewhere, and its
// key "paths" fills parts.
struct path_args {
  std::string directory;           // resolve_directory
  std::optional<std::string> rel;  // resolve_directory
  std::string path;
  std::optional<std::string> ext;  // basename
  std::vector<std::string> parts;  // join, resolve
};

result<json> resolve_directory(const call& c, const plugin_env& env) {
  auto a = args_of(c).read(arg("directory", &path_args::directory), arg("path", &path_args::rel));
  if (!a) return velmora::unexpected(a.error());
  // A resource with a relative path has its own lookup in core, so this test must come before the
  // general join. "Resource" without a path falls through to its base folder.
  if (a->directory == "Resource" && a->rel) return json(core::resolve_resource(*a->rel).string());
  auto base = base_directory(a->directory, env);
  if (!base) return velmora::unexpected(base.error());
  if (!a->rel || a->rel->empty()) return json(base->string());
  // Since join_all never starts over, a relative path written as "/x" still lands below the base
  // folder.
  return json(join_all({base->string(), *a->rel}));
}

// An operation on the one string `path`.
operation on_path(std::function<result<json>(const std::string&)> f) {
  // The function runs only once the argument has been read, so it need not deal with a missing
  // path or one of the wrong type.
  return sync_operation([f = std::move(f)](const call& c) -> result<json> {
    auto a = args_of(c).read(arg("path", &path_args::path));
    if (!a) return velmora::unexpected(a.error());
    return f(a->path);
  });
}

// An operation on the sequence of strings `paths`.
operation on_parts(std::function<result<json>(const std::vector<std::string>&)> f) {
  return sync_operation([f = std::move(f)](const call& c) -> result<json> {
    auto a = args_of(c).read(arg("paths", &path_args::parts));
    if (!a) return velmora::unexpected(a.error());
    return f(a->parts);
  });
}

}  // namespace

plugin path_plugin(plugin_env& env) {
  plugin p{"path", {}};
  // The operations keep this pointer, so the environment must outlive the plug-in. Its context is
  // looked up at each call, not now.
  auto* e = &env;
  p.operations["resolve_directory"] =
      sync_operation([e](const call& c) { return resolve_directory(c, *e); });
  p.operations["join"] = on_parts(
      [](const std::vector<std::string>& parts) -> result<json> { return json(join_all(parts)); });
  p.operations["resolve"] = on_parts([](const std::vector<std::string>& parts) -> result<json> {
    // Like a shell's "cd" through each part: an absolute part starts over.
    fs::path out = fs::current_path();
    // The /= operator replaces the whole path when the part is absolute: from /w, the parts "a",
    // "/b", "c" give "/w/a", then "/b", then "/b/c". Without parts the answer is the current
    // folder.
    for (const auto& part : parts)
      if (!part.empty()) out /= part;
    return json(clean(out.string()));
  });
  p.operations["normalize"] =
      on_path([](const std::string& path) -> result<json> { return json(clean(path)); });
  p.operations["is_absolute"] = on_path([](const std::string& path) -> result<json> {
    return json(!path.empty() && path[0] == '/');
  });
  p.operations["dirname"] = on_path([](const std::string& path) -> result<json> {
    std::string cleaned = clean(path);
    auto parent = fs::path(cleaned).parent_path().generic_string();
    // The root needs its own test because its parent_path() is "/" again. A bare name such as "a"
    // has an empty parent and fails too, while "/a/b/" gives "/a".
    if (parent.empty() || cleaned == "/") return fail("Couldn't get the parent directory");
    return json(parent);
  });
  p.operations["extname"] = on_path([](const std::string& path) -> result<json> {
    auto ext = fs::path(path).extension().string();
    // "a." has the extension "." and fails here like a name with none, as does ".bashrc", whose
    // leading dot starts no extension. "a.tar.gz" answers "gz".
    if (ext.size() < 2) return fail("Couldn't get the extension of the file");
    return json(ext.substr(1));
  });
  p.operations["basename"] = sync_operation([](const call& c) -> result<json> {
    auto a = args_of(c).read(arg("path", &path_args::path), arg("ext", &path_args::ext));
    if (!a) return velmora::unexpected(a.error());
    // Cleaning first drops a trailing slash, which would otherwise leave an empty file name:
    // "/a/b.txt/" gives "b.txt".
    std::string name = fs::path(clean(a->path)).filename().string();
    if (name.empty() || name == "/" || name == "..") return fail("Couldn't get the basename");
    if (a->ext && !a->ext->empty()) {
      // The extension may come with or without its dot, so "txt" and ".txt" remove the same
      // ending.
      std::string suffix = (*a->ext)[0] == '.' ? *a->ext : "." + *a->ext;
      // The name must be longer than the suffix, so a file called ".txt" keeps its name when "txt"
      // is to be removed. For "a.txt" the lengths are 5 and 4, the comparison starts at index 1,
      // and "a" remains.
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    }
    return json(name);
  });
  return p;
}

}  // namespace velmora::shell
