// Fuzz entry: arbitrary bytes parsed by CXmlReader. The first byte picks the
// chunk size, so element and character borders fall at every position. The
// handler touches everything the reader hands out (names, attributes through
// XmlUnescape, text through its length), hands the subtrees of some elements
// to a second handler and reads "colour" elements, so a stale pointer or a
// wrong length shows up under the sanitizers.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"

namespace {

class Touch : public CXmlHandler {
 public:
  explicit Touch(CXmlHandler* other) : m_other(other) {}
  int32_t OnElementStart(CXmlReader* reader, XmlElement* e) override {
    sum += std::strlen(e->name) + e->textLength;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
      sum += std::strlen(e->attributes[i].name);
      sum += XmlUnescape(e->attributes[i].value).size();
    }
    if (e->name[0] == 's' && m_other) reader->SetElementHandler(m_other);
    if (std::strcmp(e->name, "colour") == 0) {
      uint8_t colour[4];
      XmlReadColor(reader, e, colour);
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    for (uint32_t i = 0; i < e->textLength; ++i) sum += uint8_t(e->text[i]);
    if (e->parent) sum += std::strlen(e->parent->name);
    return 0;
  }
  uint64_t sum = 0;

 private:
  CXmlHandler* m_other;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t chunk = uint32_t(data[0]) + 1;
  std::vector<uint8_t> doc(data + 1, data + size);
  if (doc.size() > 0x7FFFFFFF) return 0;
  CBufFile file(doc.data(), int32_t(doc.size()));
  Touch inner(nullptr);
  Touch outer(&inner);
  CXmlReader reader(&outer, CMemAllocator::Get());
  reader.ParseFile(&file, chunk);
  return 0;
}
