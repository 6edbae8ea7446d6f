// Feeds arbitrary [mount] lines to the mount-line parser with a few fake
// services mounted, then routes paths through the services it built.
//
// Input: lines. "+key=value" mounts a line, "-key=value" unmounts one,
// "?path" routes path through the hooks (open, exists, a full listing).
// Unmounting deletes services that others may refer to, so routing after it
// checks that multi and translating services forgot them.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/file_service.h"
#include "storage/mount_lines.h"

namespace {

const char kData[] = "DATA";
const char kHpfs[] = "HPFS0000";
const char kPool[] = "POOL0000";
const char* const kNames[] = {"a", "b", "c"};

// Serves a few fixed bytes for any path and lists three names everywhere.
class FakeService : public CFileService {
 public:
  explicit FakeService(uint32_t firstName) : m_first(firstName) {}
  CFile* Open(const char* path, uint16_t, const char** errorOut) override {
    if (std::strstr(path, "missing")) {
      if (errorOut) *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    const char* bytes = std::strstr(path, "hpfs")   ? kHpfs
                        : std::strstr(path, "pool") ? kPool
                                                    : kData;
    return new CBufFile(const_cast<char*>(bytes), int32_t(std::strlen(bytes)));
  }
  bool Exists(const char* path) override { return !std::strstr(path, "missing"); }
  const char* FindFirst(FileFindData* record, const char* dir) override {
    if (std::strstr(dir, "missing")) return ERR_PATHNOTFOUND;
    record->service = this;
    record->handle = m_first;
    record->name = kNames[m_first];
    return nullptr;
  }
  const char* FindNext(FileFindData* record) override {
    if (++record->handle >= 3) return ERR_NOMOREFILES;
    record->name = kNames[record->handle];
    return nullptr;
  }
  const char* FindClose(FileFindData*) override { return nullptr; }

 private:
  uint32_t m_first;
};

void Exercise(const char* path) {
  const char* err = nullptr;
  if (CFile* f = FileOpen(path, 0x41, &err)) {
    char buf[16];
    uint32_t got = 0;
    f->Read(buf, sizeof buf, &got);
    delete f;
  }
  FileExists(path);
  FileFindData record;
  if (!FileFindFirst(&record, path)) {
    for (int i = 0; i < 64 && !FileFindNext(&record); ++i) {
    }
    FileFindClose(&record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileMountTableInit(8);
  FileMount("", new FakeService(0), 0);
  FileMount("update/", new FakeService(1), 0);
  FileMount("assets/", new FakeService(2), 0);
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    char op = line[0];
    std::string body = line.substr(1);
    size_t eq = body.find('=');
    std::string key = body.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : body.substr(eq + 1);
    if (op == '+') {
      FileMountLine(key.c_str(), value.c_str());
    } else if (op == '-') {
      FileUnmountLine(key.c_str(), value.c_str());
    } else if (op == '?') {
      Exercise(body.c_str());
    }
  }
  FileMountTableFree();
  return 0;
}
