/*
 * Compares the application's configuration structs field by field. The comparison of whole
 * contexts reaches the others through its members and their vectors, where length and order count
 * too: the same CSP sources in another order are unequal. The field lists are written by hand, so
 * a field added to a struct is ignored here until its comparison names it.
 */
#include "shell/app_context.hpp"

namespace velmora::shell {

bool operator==(const window_config& a, const window_config& b) {
  return a.label == b.label && a.url == b.url && a.title == b.title && a.width == b.width &&
         a.height == b.height && a.create == b.create && a.maximized == b.maximized &&
         a.resizable == b.resizable && a.decorations == b.decorations && a.visible == b.visible &&
         a.focus == b.focus;
}
bool operator==(const csp_directive& a, const csp_directive& b) {
  return a.name == b.name && a.sources == b.sources;
}
bool operator==(const security_config& a, const security_config& b) {
  return a.csp == b.csp && a.add_asset_digests == b.add_asset_digests &&
         a.asset_scope == b.asset_scope;
}
bool operator==(const package_info& a, const package_info& b) {
  return a.name == b.name && a.version == b.version && a.description == b.description &&
         a.native_name == b.native_name && a.homepage == b.homepage;
}
bool operator==(const app_context& a, const app_context& b) {
  // The asset table and the icon's pixels are compared by address, not content: identical pixels
  // at two addresses make the contexts unequal.
  return a.product_name == b.product_name && a.version == b.version &&
         a.identifier == b.identifier && a.windows == b.windows && a.security == b.security &&
         a.dev_url == b.dev_url && a.bundle_icons == b.bundle_icons && a.assets == b.assets &&
         a.icon.rgba == b.icon.rgba && a.icon.width == b.icon.width &&
         a.icon.height == b.icon.height && a.package == b.package && a.authority == b.authority &&
         a.dialogs == b.dialogs && a.page_facts == b.page_facts;
}

}  // namespace velmora::shell
