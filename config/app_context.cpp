/*
 * Gathers the application's fixed values and the results of its neighbours (assets, icon, site
 * address, command table) into one record. The steps are independent of each other, but the last
 * call that can fail, the command table, throws and so abandons the record.
 */
#include "config/app_context.hpp"

#include "commands/site_documents.hpp"
#include "config/allowed_commands.hpp"
#include "config/embedded_assets.hpp"
#include "config/window_icon.hpp"

namespace velmora::app {

shell::app_context build_app_context() {
  shell::app_context ctx;
  ctx.product_name = product_name;
  ctx.version = app_version;
  ctx.identifier = app_identifier;
  ctx.windows.push_back(shell::window_config{
      .label = "main",
      .url = "index.html",
      .title = "main",
      .width = 800,
      .height = 1000,
      .create = true,
      .maximized = true,
      .resizable = true,
  });
  // Scripts have no entry of their own, so they fall back to default-src; as written here, inline
  // styles are allowed and inline scripts are not.
  ctx.security.csp = {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "asset:", "https://asset.localhost"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"connect-src", {"ipc:", "http://ipc.localhost"}},
  };
  ctx.security.add_asset_digests = true;
  ctx.security.asset_scope = {"**", "$APPCONFIG/**"};
  ctx.dev_url = "http://127.0.0.1:1420";
  ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
  // Only the address is stored: the table must outlive the context.
  ctx.assets = &embedded_assets();
  ctx.icon = default_window_icon();
  ctx.package = {
      .name = product_name,
      .version = app_version,
      .description = "Gestion des apprentissages dans les écoles maternelles",
      .native_name = "velmora-app",
      .homepage = commands::product_site_url(),
  };
  ctx.authority = allowed_command_table();
  ctx.dialogs = {.ok = "OK", .cancel = "Annuler", .yes = "Oui", .no = "Non"};
  return ctx;
}

}  // namespace velmora::app
