// Pack writer: sorts the entries by stored name, front-codes the directory
// against each previous name, and lays the data out behind it in the same
// order.
#include "storage/pack_writer.h"

#include <algorithm>

#include "foundation/file.h"
#include "foundation/mem_str.h"
#include "storage/pack_fs.h"

namespace {

void PackWriterPutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// True when every element of a stored name is a plain name.
bool PlainElements(const std::string& name) {
  size_t start = 0;
  for (;;) {
    size_t end = name.find(kPackSeparator, start);
    std::string element = name.substr(start, end == std::string::npos ? end : end - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Bytes a name shares with the previous one (none for the first).
size_t SharedPrefix(const std::string* prev, const std::string& name) {
  // Without a previous name the loop does not start and the result is 0. DATA\B.BIN after
  // DATA\A.TXT shares 5 bytes.
  size_t shared = 0;
  while (prev && shared < prev->size() && shared < name.size() && (*prev)[shared] == name[shared]) {
    shared++;
  }
  return shared;
}

// When the common part is equal the shorter name goes first, so A precedes AB. Readers depend on
// this order and refuse a pack with names out of order.
bool NameLess(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  int16_t c = MemCompare(a.data(), b.data(), static_cast<uint32_t>(n));
  return c < 0 || (c == 0 && a.size() < b.size());
}

}  // namespace

const char* CPackWriter::Add(const char* name, const void* data, uint32_t size) {
  char stored[kPackMaxPath + 1];
  if (!name || !NormalizePackName(name, stored)) return ERR_BADPARAMS;
  std::string key(stored);
  if (key.empty() || key.size() > kPackMaxName || !PlainElements(key)) return ERR_BADPARAMS;
  // Comparing stored names makes Dir/File and DIR\file the same entry.
  for (const Entry& e : m_entries) {
    if (e.name == key) return ERR_FILEEXIST;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_entries.push_back(Entry{key, std::vector<uint8_t>(bytes, bytes + size)});
  return nullptr;
}

const char* CPackWriter::Build(std::vector<uint8_t>* out) const {
  if (m_entries.empty()) return ERR_BADPARAMS;
  // Sorting pointers lets this const method leave the entries in the order they were added,
  // without copying their data.
  std::vector<const Entry*> order;
  for (const Entry& e : m_entries) order.push_back(&e);
  std::sort(order.begin(), order.end(),
            [](const Entry* a, const Entry* b) { return NameLess(a->name, b->name); });
  // A first pass over the names is needed because each offset in the directory depends on the size
  // of the whole directory.
  uint64_t directorySize = 0;
  const std::string* prev = nullptr;
  for (const Entry* e : order) {
    directorySize += e->name.size() - SharedPrefix(prev, e->name) + 10;
    prev = &e->name;
  }
  uint64_t offset = kPackHeaderSize + directorySize;
  std::vector<uint8_t>& bytes = *out;
  bytes.clear();
  // The 17 characters and their terminating zero fill the 18 bytes exactly.
  const char magic[18] = "BRKSYS PackFile\n\x1A";
  bytes.insert(bytes.end(), magic, magic + 18);
  bytes.resize(32, 0);
  PackWriterPutLE32(bytes, GetCount());
  PackWriterPutLE32(bytes, static_cast<uint32_t>(directorySize));
  prev = nullptr;
  for (const Entry* e : order) {
    size_t shared = SharedPrefix(prev, e->name);
    bytes.push_back(static_cast<uint8_t>(e->name.size()));
    bytes.push_back(static_cast<uint8_t>(shared));
    bytes.insert(bytes.end(), e->name.begin() + shared, e->name.end());
    // Checks the end of the entry and not just its start, so both fields fit in 32 bits. On
    // failure *out holds a partial pack that must not be used.
    if (offset + e->data.size() > 0xFFFFFFFFu) return ERR_OUTOFRANGE;
    PackWriterPutLE32(bytes, static_cast<uint32_t>(offset));
    PackWriterPutLE32(bytes, static_cast<uint32_t>(e->data.size()));
    offset += e->data.size();
    prev = &e->name;
  }
  // Must follow the same order as the directory pass, which gave out the offsets.
  for (const Entry* e : order) bytes.insert(bytes.end(), e->data.begin(), e->data.end());
  return nullptr;
}

const char* CPackWriter::Write(CFile* out) {
  if (!out) return ERR_BADPARAMS;
  std::vector<uint8_t> bytes;
  if (const char* err = Build(&bytes)) return err;
  // The cast cannot cut the size, because Build fails when the pack would pass 0xFFFFFFFF bytes.
  if (const char* err = out->WriteAt(bytes.data(), 0, static_cast<uint32_t>(bytes.size()), nullptr)) {
    return err;
  }
  return out->Flush();
}
