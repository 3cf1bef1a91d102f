/*
 * Passes the string's bytes unchanged to sha256, then spells the digest through hex_upper.
 */
#include "commands/sha256_hash.hpp"

#include "core/encoding.hpp"

namespace velmora::commands {

std::string get_sha256_hash(const std::string& str_to_hash) {
  auto digest = core::sha256(str_to_hash);
  return core::hex_upper(digest.data(), digest.size());
}

}  // namespace velmora::commands
