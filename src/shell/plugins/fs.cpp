// The file-system plug-in: the operations of the allowed command table,
// within the global scope. Their table entries run them in order: one after
// another on the plug-in's serial worker, in the order the page sent them.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/atomic_write.hpp"
#include "core/encoding.hpp"
#include "core/file_io.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string failure(std::string_view what, const std::string& path, const std::error_code& ec) {
  return std::string(what) + " " + path + ": " + ec.message() + " (os error " +
         std::to_string(ec.value()) + ")";
}

struct fs_state {
  path_scope scope;
};

using fs_job = std::function<result<json>(const arg_reader&, const fs_state&)>;

result<void> check_scope(const fs_state& state, const std::string& path) {
  if (!state.scope.allows_resolved(path)) return fail("forbidden path: " + path);
  return {};
}

// The arguments of the operations on one path.
struct one_path {
  std::string path;
  json options;
  std::string data;  // write_text_file only

  bool recursive() const {
    return options.is_object() && options.value("recursive", false) == true;
  }

  // read_text_file only: the most bytes the reader takes, when it names a
  // limit. A file of our own that something has blown up to megabytes would
  // otherwise cross the bridge whole before the page could turn it down.
  std::optional<std::uintmax_t> max_bytes() const {
    if (!options.is_object()) return std::nullopt;
    auto limit = options.find("maxBytes");
    if (limit == options.end() || !limit->is_number_integer() || *limit < 0) return std::nullopt;
    return limit->get<std::uintmax_t>();
  }
};

template <typename... T>
result<one_path> read_one_path(const arg_reader& r, const fs_state& s,
                               arg_key<one_path, T>... more) {
  auto a = r.read(path_arg("path", &one_path::path), arg("options", &one_path::options), more...);
  if (!a) return a;
  if (auto allowed = check_scope(s, a->path); !allowed) return velmora::unexpected(allowed.error());
  return a;
}

// The arguments of the operations from one path to another.
struct two_paths {
  std::string from, to;
};

result<two_paths> read_two_paths(const arg_reader& r, const fs_state& s, std::string_view from,
                                 std::string_view to) {
  auto a = r.read(path_arg(from, &two_paths::from), path_arg(to, &two_paths::to));
  if (!a) return a;
  for (const auto* path : {&a->from, &a->to})
    if (auto allowed = check_scope(s, *path); !allowed) return velmora::unexpected(allowed.error());
  return a;
}

result<json> exists(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s);
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  return json(fs::exists(fs::symlink_status(a->path, ec)) || fs::exists(a->path, ec));
}

result<json> make_dir(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s);
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  if (a->recursive()) {
    fs::create_directories(a->path, ec);
  } else if (!fs::create_directory(a->path, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) return fail(failure("failed to create directory", a->path, ec));
  return json(nullptr);
}

// The whole file, or a refusal with EFBIG ("File too large") as soon as it
// holds more than `limit` bytes. The limit is checked on what is read, not on
// the size the folder gives, so a file that grows meanwhile is refused all
// the same. Only a regular file is read: a named pipe would hold the
// plug-in's queue for ever, and a device may never end.
result<std::string> read_bytes(const std::string& path,
                               std::optional<std::uintmax_t> limit = std::nullopt) {
  const std::size_t most = limit && *limit < SIZE_MAX ? static_cast<std::size_t>(*limit) : SIZE_MAX;
  auto bytes = core::read_regular_file(path, most);
  if (bytes) return bytes;
  const std::string& code = bytes.error().code;
  if (code == "not-regular") return fail("failed to read file " + path + ": not a regular file");
  return fail((code == "too-large" ? "failed to read file " : "failed to open file ") + path +
              ": " + bytes.error().message);
}

result<json> read_text(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s);
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  if (fs::is_directory(a->path, ec))
    return fail(
        failure("failed to read file", a->path, std::make_error_code(std::errc::is_a_directory)));
  auto bytes = read_bytes(a->path, a->max_bytes());
  if (!bytes) return velmora::unexpected(bytes.error());
  return json(core::utf8_sanitize(*bytes));
}

result<json> read_file(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s);
  if (!a) return velmora::unexpected(a.error());
  auto bytes = read_bytes(a->path);
  if (!bytes) return velmora::unexpected(bytes.error());
  json out = json::array();
  for (unsigned char b : *bytes) out.push_back(b);
  return out;
}

result<json> write_text(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s, arg("data", &one_path::data));
  if (!a) return velmora::unexpected(a.error());
  if (auto written = core::write_file_atomically(a->path, a->data); !written)
    return velmora::unexpected(written.error());
  return json(nullptr);
}

result<json> read_dir(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s);
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  fs::directory_iterator it(a->path, ec), end;
  if (ec) return fail(failure("failed to read directory", a->path, ec));
  json out = json::array();
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(failure("failed to read directory", a->path, ec));
    std::error_code kind;
    auto link = it->symlink_status(kind);
    out.push_back({{"name", core::utf8_sanitize(it->path().filename().string())},
                   {"isDirectory", it->is_directory(kind)},
                   {"isFile", it->is_regular_file(kind)},
                   {"isSymlink", fs::is_symlink(link)}});
  }
  if (ec) return fail(failure("failed to read directory", a->path, ec));
  return out;
}

result<json> remove_path(const arg_reader& r, const fs_state& s) {
  auto a = read_one_path(r, s);
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  auto status = fs::symlink_status(a->path, ec);
  if (!fs::exists(status))
    return fail(failure("failed to remove", a->path,
                        std::make_error_code(std::errc::no_such_file_or_directory)));
  if (fs::is_directory(status) && a->recursive())
    fs::remove_all(a->path, ec);
  else
    fs::remove(a->path, ec);
  if (ec) return fail(failure("failed to remove", a->path, ec));
  return json(nullptr);
}

result<json> copy_file(const arg_reader& r, const fs_state& s) {
  auto a = read_two_paths(r, s, "fromPath", "toPath");
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  fs::copy_file(a->from, a->to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(failure("failed to copy", a->from + " to " + a->to, ec));
  return json(nullptr);
}

result<json> rename_path(const arg_reader& r, const fs_state& s) {
  auto a = read_two_paths(r, s, "oldPath", "newPath");
  if (!a) return velmora::unexpected(a.error());
  std::error_code ec;
  fs::rename(a->from, a->to, ec);
  if (ec) return fail(failure("failed to rename", a->from + " to " + a->to, ec));
  return json(nullptr);
}

operation_entry queued(std::shared_ptr<fs_state> state, fs_job job) {
  return {[state, job](call& c) { answer_with(c.answer, job(args_of(c), *state)); },
          runs_on::in_order};
}

}  // namespace

path_scope fs_scope_for(const access_authority& authority, const std::string& app_config_dir) {
  std::vector<std::string> allow, deny;
  for (const auto& p : authority.fs_scope_allow)
    allow.push_back(expand_scope_variables(p, app_config_dir));
  for (const auto& p : authority.fs_scope_deny)
    deny.push_back(expand_scope_variables(p, app_config_dir));
  return path_scope(std::move(allow), std::move(deny));
}

plugin fs_plugin(path_scope scope) {
  auto state = std::make_shared<fs_state>();
  state->scope = std::move(scope);
  plugin p{"fs", {}};
  p.operations["exists"] = queued(state, exists);
  p.operations["mkdir"] = queued(state, make_dir);
  p.operations["read_text_file"] = queued(state, read_text);
  p.operations["read_file"] = queued(state, read_file);
  p.operations["write_text_file"] = queued(state, write_text);
  p.operations["read_dir"] = queued(state, read_dir);
  p.operations["remove"] = queued(state, remove_path);
  p.operations["copy_file"] = queued(state, copy_file);
  p.operations["rename"] = queued(state, rename_path);
  return p;
}

}  // namespace velmora::shell
