// A fresh folder per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::testing {

class temp_dir {
 public:
  temp_dir() {
    // mkdtemp writes the unique name over the six trailing X characters in place, so the pattern
    // must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~temp_dir() {
    // With an error_code, a failed removal is ignored instead of thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace velmora::testing
