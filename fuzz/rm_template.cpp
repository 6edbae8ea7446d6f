// Fuzz entry point: a random-map template (".rm.xml"): its name and the
// players it allows per map size. Parsing either fails with an error name
// or gives a name and the "limit" entries directly inside the template.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frontend/setup_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name = "unchanged";
  std::vector<std::pair<std::string, int32_t>> limits;
  const char* err = ParseTemplateLimits(reinterpret_cast<const char*>(data), size, &name, &limits);
  if (err && name != "unchanged") std::abort();
  if (err && !limits.empty()) std::abort();
  return 0;
}
