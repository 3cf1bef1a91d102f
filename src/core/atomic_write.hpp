// Replacing a file as a whole: the new content goes to a temporary file in
// the same folder, is flushed to the disk and renamed over the old file, so
// a crash leaves either the old or the new content, never half of it. A
// temporary file such a crash left beside the file (".name.XXXXXX") is
// removed by the next write of the same file, and by the start-up for the
// files it knows (config.json and the move journal). The file-system
// plug-in and the data-folder commands both write through it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::core {

// Fails as replace_file does, with its code ("unsynced": the file holds the
// new content, which the disk has not confirmed).
result<void> write_file_atomically(const std::string& path, std::string_view content);

// Which leftovers of killed writes may go.
enum class leftovers {
  // Those that no writer holds and that have not changed for a minute: a
  // write of another process may be under way.
  old,
  // Every one that no writer holds: for a caller that knows that no other
  // process writes the file.
  any_age,
};

// Removes the temporary files that writes of `name` in `folder` left when
// the program was killed between writing and renaming: regular files of
// exactly the form ".name.XXXXXX", nothing else.
void remove_leftover_temporaries(const std::string& folder, const std::string& name,
                                 leftovers which = leftovers::old);

}  // namespace velmora::core
