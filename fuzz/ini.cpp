// Fuzz entry point for the ini reader: arbitrary bytes are loaded as an ini
// file (delivered in chunks whose size the first byte picks), queried,
// edited, and written back. What is written must read back to the same
// bytes, so the reader and the writer are checked against each other.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/file.h"
#include "foundation/hash_ini.h"

namespace {

// A file over a std::string that hands out at most `chunk` bytes per read
// and grows on writes.
class StringFile : public CFile {
 public:
  StringFile(std::string* data, uint32_t chunk) : m_data(data), m_chunk(chunk) { m_open = 1; }

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    uint32_t left = static_cast<uint32_t>(m_data->size()) - m_pos;
    uint32_t n = count < left ? count : left;
    if (n > m_chunk) n = m_chunk;
    m_data->copy(static_cast<char*>(buffer), n, m_pos);
    m_pos += n;
    if (countOut) *countOut = n;
    return n < count && n == left ? ERR_EOF : nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    m_data->append(static_cast<const char*>(buffer), count);
    if (countOut) *countOut = count;
    return nullptr;
  }

 private:
  std::string* m_data;
  uint32_t m_pos = 0;
  uint32_t m_chunk;
};

std::string SaveToString(CHashIni& ini) {
  std::string out;
  StringFile f(&out, 0);
  if (ini.SaveToFile(&f)) std::abort();
  return out;
}

void Query(CHashIni& ini) {
  for (IniSection* s = ini.FirstSection(); s; s = ini.Next(s)) {
    const char* section = ini.SectionName(s);
    for (IniKey* k = ini.FirstKey(s); k; k = ini.Next(k)) {
      const char* key = ini.KeyName(k);
      int32_t value = 0;
      uint8_t colour[4];
      int16_t pair[2];
      char copy[16];
      ini.GetInt(section, key, &value);
      ini.GetColor(section, key, colour);
      ini.GetShortPair(section, key, pair);
      ini.GetStringCopy(section, key, copy, sizeof(copy));
      // A named key of a section that its name reaches is reachable too.
      if (key[0] && ini.FindSection(section) == s && !ini.GetString(section, key)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  uint32_t chunk = 1 + data[0] % 64 * 67;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  CHashIni ini(8, 16, nullptr, false);
  StringFile in(&text, chunk);
  if (ini.LoadFromFile(&in)) return 0;
  Query(ini);
  std::string first = SaveToString(ini);

  CHashIni again(3, 5, nullptr, false);
  std::string copy = first;
  StringFile in2(&copy, 4097);
  if (again.LoadFromFile(&in2) || SaveToString(again) != first) std::abort();

  // Edits through the lookups, then one more round trip.
  if (IniSection* s = again.FirstSection()) {
    std::string name = again.SectionName(s);
    again.SetInt(name.c_str(), "fuzzKey", -17);
    again.SetString(name.c_str(), "fuzzKey", "0x1F");
    int32_t v = 0;
    if (again.GetInt(name.c_str(), "FUZZKEY", &v) || v != 31) std::abort();
    again.DeleteSection(name.c_str());
  }
  std::string edited = SaveToString(again);
  CHashIni third(1, 1, nullptr, false);
  StringFile in3(&edited, 100);
  if (third.LoadFromFile(&in3) || SaveToString(third) != edited) std::abort();
  return 0;
}
