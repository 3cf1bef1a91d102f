// A folder flush that cannot be done is a failure its caller sees, with the
// system's reason: a path that is no folder, or no longer there.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/file_io.hpp"
#include "temp_dir.hpp"

using velmora::core::sync_folder;

TEST(sync_folder, flushes_a_folder_and_fails_with_the_reason_where_there_is_none) {
  velmora::testing::temp_dir dir;
  std::ofstream(dir / "data.sqlite") << "x";

  EXPECT_TRUE(sync_folder(dir.path().string()));

  struct refused_case {
    std::string path;
    std::string reason;
  };
  for (const auto& c :
       {refused_case{(dir / "data.sqlite").string(), "Not a directory (os error 20)"},
        refused_case{(dir / "absent").string(), "No such file or directory (os error 2)"}}) {
    SCOPED_TRACE(c.path);
    auto synced = sync_folder(c.path);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().code, "io");
    EXPECT_EQ(synced.error().message, c.reason);
  }
}
