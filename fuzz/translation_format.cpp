// Fuzz entry: arbitrary pattern text through CTranslationTable::Format with a
// fixed argument list, into a large and a small buffer. The table is loaded
// from a small in-memory file so that patterns, text arguments and results
// can all hit translations. The output must stay inside its capacity and be
// terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/translation_table.h"

namespace {

const char kTable[] =
    "<translationtable>"
    "<translationtableentry text=\"Yes\" result=\"Oui\"/>"
    "<translationtableentry text=\"Hello %s2\" result=\"Bonjour %s2 (%d1)\"/>"
    "<translationtableentry text=\"Score: 42\" result=\"Quarante-deux\"/>"
    "<translationtableentry text=\"Bad\" result=\"%x1\"/>"
    "</translationtable>";

// Serves kTable under any path.
class TableService : public CFileService {
 public:
  CFile* Open(const char*, uint16_t, const char**) override {
    return new CBufFile(const_cast<char*>(kTable), int32_t(sizeof(kTable) - 1));
  }
};

CTranslationTable* SharedTable() {
  static CTranslationTable* table = [] {
    FileMountTableInit(4);
    FileMount("", new TableService, 0);
    auto* t = new CTranslationTable;
    t->Load("table.xml");
    return t;
  }();
  return table;
}

void Check(const char* buffer, uint32_t capacity) {
  if (std::memchr(buffer, 0, capacity) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CTranslationTable* table = SharedTable();
  const std::string pattern(reinterpret_cast<const char*>(data), size);  // stops at a zero byte
  const FmtArg args[] = {42, "Yes", -7, "Hello %s2", 4000000000u, 2.5, nullptr};
  const uint32_t count = sizeof(args) / sizeof(args[0]);
  char large[512];
  table->FormatV(large, sizeof(large), pattern.c_str(), args, count);
  Check(large, sizeof(large));
  char small[8];
  table->FormatV(small, sizeof(small), pattern.c_str(), args, count);
  Check(small, sizeof(small));
  return 0;
}
