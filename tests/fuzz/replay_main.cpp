// Runs the fuzz target over files and folders of inputs without libFuzzer, so that
// the corpus can be replayed under valgrind by a build without sanitizers: the
// system's codec libraries are not instrumented for MemorySanitizer, and valgrind
// sees an uninitialised value wherever it comes from.
//   velmora_picture_replay tests/fuzz/corpus
//   velmora_picture_replay --shard 3/16 tests/fuzz/corpus
// With --shard K/N, only the K-th of every N inputs in name order is replayed,
// so that N runs side by side replay each input once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  unsigned shard = 0, shards = 1;
  if (argc > 2 && std::strcmp(argv[1], "--shard") == 0) {
    if (std::sscanf(argv[2], "%u/%u", &shard, &shards) != 2 || shards == 0 || shard >= shards) {
      std::fprintf(stderr, "--shard wants K/N with K < N, not %s\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  std::vector<std::filesystem::path> paths;
  for (int i = first; i < argc; ++i) {
    const std::filesystem::path given = argv[i];
    if (std::filesystem::is_directory(given)) {
      for (const auto& entry : std::filesystem::directory_iterator(given))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    } else {
      paths.push_back(given);
    }
  }
  std::sort(paths.begin(), paths.end());
  int failures = 0, inputs = 0;
  for (std::size_t i = shard; i < paths.size(); i += shards) {
    failures += replay(paths[i]);
    ++inputs;
  }
  std::printf("%d inputs replayed\n", inputs);
  return failures == 0 && inputs > 0 ? 0 : 1;
}
