// Everything the shell must know about the application it runs, fixed when
// the program is built and handed over once at start.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/acl.hpp"
#include "shell/asset_table.hpp"

namespace velmora::shell {

struct window_config {
  std::string label;
  std::string url = "index.html";  // app-relative
  std::string title;
  int width = 800;
  int height = 600;
  bool create = true;
  bool maximized = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
};

struct csp_directive {
  std::string name;
  std::vector<std::string> sources;
};

struct security_config {
  std::vector<csp_directive> csp;        // in the order they are written
  bool add_asset_digests = true;         // the table's script digests join script-src
  std::vector<std::string> asset_scope;  // patterns of the asset protocol's scope
};

struct window_icon {
  const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes, referred to in place
  int width = 0;
  int height = 0;
};

struct package_info {
  std::string name;
  std::string version;
  std::string description;
  std::string native_name;
  // The product's web site, handed to every page (the bridge's `homepage`).
  std::string homepage;
};

// The texts of the message dialogs' buttons, in the application's
// language; a page may still name its own.
struct dialog_labels {
  std::string ok = "OK";
  std::string cancel = "Cancel";
  std::string yes = "Yes";
  std::string no = "No";
  bool operator==(const dialog_labels&) const = default;
};

struct app_context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<window_config> windows;
  security_config security;
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  const asset_table* assets = nullptr;
  window_icon icon;
  package_info package;
  access_authority authority;
  dialog_labels dialogs;
  // Facts of this run that the application learns before the first window
  // opens, handed to every page at its start (the bridge's `facts`): a JSON
  // object, empty unless the application sets it.
  nlohmann::json page_facts = nlohmann::json::object();
};

bool operator==(const window_config&, const window_config&);
bool operator==(const csp_directive&, const csp_directive&);
bool operator==(const security_config&, const security_config&);
bool operator==(const package_info&, const package_info&);
bool operator==(const app_context&, const app_context&);

}  // namespace velmora::shell
