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
#include "storage/lzis_file.h"
#include "storage/lzss_file.h"

namespace {

// A file in memory that grows on write (seed making).
class CGrowingFile : public CFile {
 public:
  CGrowingFile() : CFile(nullptr, true) {}
  const char* Read(void* b, uint32_t n, uint32_t* out) override {
    const uint32_t left = m_pos < data.size() ? static_cast<uint32_t>(data.size()) - m_pos : 0;
    const uint32_t k = n < left ? n : left;
    std::memcpy(b, data.data() + m_pos, k);
    m_pos += k;
    if (out) *out = k;
    return k == n || out ? nullptr : ERR_EOF;
  }
  const char* Write(const void* b, uint32_t n, uint32_t* out) override {
    if (m_pos + n > data.size()) data.resize(m_pos + n);
    std::memcpy(data.data() + m_pos, b, n);
    m_pos += n;
    if (out) *out = n;
    return nullptr;
  }
  const char* Seek(int32_t o, uint16_t mode) override {
    const int64_t base = mode == FILE_SEEK_CUR ? m_pos : mode == FILE_SEEK_END ? int64_t(data.size()) : 0;
    m_pos = static_cast<uint32_t>(base + o < 0 ? 0 : base + o);
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(data.size()); }
  uint32_t Tell() override { return m_pos; }
  const char* Flush() override { return nullptr; }
  const char* Truncate() override {
    data.resize(m_pos);
    return nullptr;
  }
  std::vector<uint8_t> data;

 private:
  uint32_t m_pos = 0;
};

void WriteSeeds(const char* folder) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "block " + std::to_string(i * 7 % 13) + " ";
  for (int codec = 0; codec < 1; ++codec) {
    auto* stored = new CGrowingFile();
    std::vector<uint8_t> bytes;
    {
      std::unique_ptr<CCompressedFile> f;
      if (codec == 0) f.reset(new CLzisFile(stored, 4096, 2, false));
      else f.reset(new CLzssFile(stored, 4096, 1, false));
      f->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
      f->Flush();
    }
    bytes = stored->data;
    delete stored;
    std::filesystem::create_directories(folder);
    std::ofstream(std::filesystem::path(folder) / (codec == 0 ? "lzis_blocks" : "lzss_blocks"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
