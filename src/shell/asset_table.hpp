// The page's files, compressed with Brotli into the program's read-only data
// when it is built, with the script digests of the served policy.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velmora::shell {

struct embedded_asset {
  std::string_view key;  // "/index.html", "/assets/index-….js"
  const unsigned char* data;
  std::size_t size;
};

struct page_digests {
  std::string_view page;  // "/index.html"
  std::span<const std::string_view> sources;
};

struct asset_table {
  std::span<const embedded_asset> assets;  // sorted by key
  std::span<const std::string_view> every_page_digests;
  std::span<const page_digests> per_page;

  const embedded_asset* find(std::string_view key) const;
  // The decompressed bytes of one asset.
  result<std::string> get(std::string_view key) const;
  // Digest sources for a page: those for every page first, then its own.
  std::vector<std::string> digests_for(std::string_view page) const;
};

result<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace velmora::shell
