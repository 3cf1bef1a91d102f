// The user's private folder for the import's temporary copies.
//
// The copies keep their fixed names (velmora_tmp.<ext>, velmora_tmp2.<ext>), so in a
// shared temporary folder another local user could plant a link under such a name
// and redirect or read a child's photo. They therefore live in a folder of mode
// 0700 that must belong to the user, are opened without following links, and the
// folder is locked while an import uses them, so two processes of the same user do
// not interleave on the same names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/picture/file_io.hpp"
#include "core/result.hpp"

namespace velmora::commands::picture {

class private_temp {
 public:
  // Creates (if needed), checks and locks "velmora-<uid>" under TMPDIR, or under the
  // system temporary folder when TMPDIR is unset or empty. Blocks while another
  // process holds the lock.
  static result<private_temp> open_locked();

  const std::string& path() const { return m_path; }

  // Copies an open file to `name` inside the folder, replacing what was there.
  result<void> copy_in(int from, const std::string& name) const;
  result<file_bytes> read(const std::string& name) const;

 private:
  private_temp(std::string path, core::unique_fd folder)
      : m_path(std::move(path)), m_folder(std::move(folder)) {}

  std::string m_path;
  core::unique_fd m_folder;  // holds the lock until the import is done with the copies
};

// The folder that holds the private temporary folder.
std::string temporary_base();

}  // namespace velmora::commands::picture
