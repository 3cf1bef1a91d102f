// The password digest: SHA-256 of the text's UTF-8 bytes as 64 upper-case
// hexadecimal digits.
#pragma once

#include <string>

namespace velmora::commands {

std::string get_sha256_hash(const std::string& str_to_hash);

}  // namespace velmora::commands
