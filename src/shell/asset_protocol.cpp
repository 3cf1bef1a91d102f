#include "shell/asset_protocol.hpp"

#include "core/encoding.hpp"

namespace velmora::shell {

std::string asset_path_for_url(std::string_view url) {
  std::size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.substr(0, asset_origin.size()) == asset_origin) url.remove_prefix(asset_origin.size());
  else if (url.substr(0, 6) == "asset:") url.remove_prefix(6);
  if (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return core::percent_decode(url);
}

std::string asset_url_for_path(std::string_view path) {
  return std::string(asset_origin) + "/" + core::percent_encode(path);
}

}  // namespace velmora::shell
