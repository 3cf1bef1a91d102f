/*
 * Finds embedded files by key and unpacks them anew on each request, keeping no cache. A fetch
 * runs from find() to brotli_decompress(), and a missing key or bad data comes back as a failed
 * result. Digest lists are joined separately, without touching the assets.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velmora::shell {

const embedded_asset* asset_table::find(std::string_view key) const {
  // Relies on the keys being sorted. The search stops at the first key not less than the one
  // sought: among "/a" and "/c", "/b" lands on "/c", hence the equality check.
  auto it = std::lower_bound(assets.begin(), assets.end(), key,
                             [](const embedded_asset& a, std::string_view k) { return a.key < k; });
  if (it == assets.end() || it->key != key) return nullptr;
  return &*it;
}

result<std::string> asset_table::get(std::string_view key) const {
  const embedded_asset* asset = find(key);
  if (!asset) return fail("asset not found: " + std::string(key), "not_found");
  return brotli_decompress(asset->data, asset->size);
}

std::vector<std::string> asset_table::digests_for(std::string_view page) const {
  std::vector<std::string> out(every_page_digests.begin(), every_page_digests.end());
  for (const auto& entry : per_page)
    if (entry.page == page) out.insert(out.end(), entry.sources.begin(), entry.sources.end());
  return out;
}

result<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("cannot create the Brotli decoder");
  const uint8_t* next_in = data;
  size_t available_in = size;
  char buffer[65536];
  BrotliDecoderResult rc;
  // Each pass drains at most 65536 bytes. All input is offered at once, so a truncated stream asks
  // for more input, which ends the loop and fails below.
  do {
    uint8_t* next_out = reinterpret_cast<uint8_t*>(buffer);
    size_t available_out = sizeof buffer;
    rc = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out,
                                       nullptr);
    out.append(buffer, sizeof buffer - available_out);
  } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt compressed asset");
  return out;
}

}  // namespace velmora::shell
