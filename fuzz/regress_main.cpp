// Runs a fuzz entry point over every file of a seed corpus folder, so that the
// corpus serves as a regression test without a fuzzing engine. A crash, a
// sanitizer report or a hang fails the test. Every entry point is linked in
// under its own name: the first argument chooses it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "regress_entries.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ENTRY CORPUS_DIR\nentries:", argv[0]);
    for (size_t i = 0; i < kFuzzRegressEntryCount; ++i) std::fprintf(stderr, " %s", kFuzzRegressEntries[i].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const FuzzRegressEntry* entry = nullptr;
  for (size_t i = 0; i < kFuzzRegressEntryCount && !entry; ++i)
    if (std::strcmp(kFuzzRegressEntries[i].name, argv[1]) == 0) entry = &kFuzzRegressEntries[i];
  if (!entry) {
    std::fprintf(stderr, "no fuzz entry named %s\n", argv[1]);
    return 2;
  }
  namespace fs = std::filesystem;
  int count = 0;
  std::error_code ec;
  for (const auto& file : fs::recursive_directory_iterator(argv[2], ec)) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entry->run(bytes.data(), bytes.size());
    ++count;
  }
  if (ec || count == 0) {
    std::fprintf(stderr, "no corpus files in %s\n", argv[2]);
    return 1;
  }
  std::printf("%d corpus inputs ran\n", count);
  return 0;
}
