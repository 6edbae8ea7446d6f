// Fuzz entry: arbitrary bytes as the lines text of the choose dialog. Every
// row is at most 126 characters and holds no line break, and the rows
// with their breaks never outnumber the input's characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/choose_dlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> rows = SplitChooseLines(text.c_str());
  size_t total = 0;
  for (const std::string& row : rows) {
    if (row.size() > 126 || row.find_first_of("\r\n") != std::string::npos) std::abort();
    total += row.size() + 1;
  }
  if (total > text.size() + 1 && !rows.empty()) std::abort();
  return 0;
}
