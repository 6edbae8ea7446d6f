// Fuzz entry: any bytes as a compressed file (the container behind every
// save, replay and env.42): the header and offset table are read and
// checked when the file opens (CCompressedFile::ReadHeader, CheckTable), and
// an opened file is read through, a block at a time, up to 4 MiB. With no
// "LZSS" or "LZIS" magic the bytes go to the LZIS reader anyway, so that the
// magic check itself is exercised. Every answer is an open file or an error
// name; the memory a header claims is never allocated before the table is
// checked against the file.
//
// With DM_FUZZ_SEED_OUT set to a folder, the first run writes a seed there:
// a small LZIS file of a few blocks (fuzz/corpus/compressed_header, beside
// an LZSS one from "dmtool lz compress" and the two huge claims that once
// took gigabytes before their refusal).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "storage/compressed_file.h"
#include "storage/hpfs_test_file.h"
#include "storage/lzis_file.h"
#include "storage/lzss_file.h"

namespace {

void WriteSeeds(const char* folder) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "block " + std::to_string(i * 7 % 13) + " ";
  for (int codec = 0; codec < 1; ++codec) {
    auto* stored = new CTestMemFile();
    std::string bytes;
    stored->SaveOnClose(&bytes);
    {
      std::unique_ptr<CCompressedFile> f;
      if (codec == 0) f.reset(new CLzisFile(stored, 4096, 2, true));
      else f.reset(new CLzssFile(stored, 4096, 1, true));
      f->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
      f->Flush();
    }
    std::filesystem::create_directories(folder);
    std::ofstream(std::filesystem::path(folder) / (codec == 0 ? "lzis_blocks" : "lzss_blocks"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool seeded = [] {
    if (const char* out = std::getenv("DM_FUZZ_SEED_OUT")) WriteSeeds(out);
    return true;
  }();
  (void)seeded;
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  auto* file = new CBufFile(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::unique_ptr<CCompressedFile> f;
  if (size >= 4 && std::memcmp(data, "LZSS", 4) == 0) f.reset(new CLzssFile(file, true));
  else f.reset(new CLzisFile(file, true));
  if (!f->IsOpen()) {
    if (!f->GetOpenError()) std::abort();  // an unopened file tells why
    return 0;
  }
  // Read through: every block decodes to its length or answers an error.
  std::vector<uint8_t> buffer(65536);
  uint32_t total = 0;
  while (total < (4u << 20)) {
    uint32_t got = 0;
    if (f->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) || got == 0) break;
    total += got;
  }
  return 0;
}
