// XML parse throughput: CXmlReader (element stack, attribute copies, text
// collection, handler calls) against expat alone with empty handlers, on the
// same generated document of about 1 MB, fed in the same 2,048-byte chunks.
// The whole-buffer expat run shows what chunking itself costs.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"

namespace {

constexpr uint32_t kChunk = 2048;

// Nested groups of entries with attributes, escaped attribute text, element
// text and white space, shaped like the program's own data files.
const std::string& Document() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translationtable>\n";
    char line[512];
    for (uint32_t i = 0; d.size() < (1u << 20); ++i) {
      if (i % 50 == 0) {
        if (i) d += "\t</group>\n";
        Format(line, sizeof(line), "\t<group id=\"%u\" kind=\"units\">\n", i / 50);
        d += line;
      }
      Format(line, sizeof(line),
             "\t\t<translationtableentry text=\"Unit %u\\lname\\g\" result=\"Einheit %u\" "
             "justtext=\"u%u\">\n\t\t\t<note lang=\"en\">A plain note &amp; some text %u</note>\n"
             "\t\t</translationtableentry>\n",
             i, i, i, i);
      d += line;
    }
    d += "\t</group>\n</translationtable>\n";
    return d;
  }();
  return doc;
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL EmptyEnd(void*, const XML_Char*) {}
void XMLCALL EmptyText(void*, const XML_Char*, int) {}

bool RawExpat(const std::string& doc, size_t chunk) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
  XML_SetCharacterDataHandler(parser, EmptyText);
  bool ok = true;
  for (size_t pos = 0; ok && pos < doc.size(); pos += chunk) {
    const size_t n = doc.size() - pos < chunk ? doc.size() - pos : chunk;
    ok = XML_Parse(parser, doc.data() + pos, int(n), pos + n == doc.size()) == XML_STATUS_OK;
  }
  XML_ParserFree(parser);
  return ok;
}

void BM_RawExpatChunked(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    if (!RawExpat(doc, kChunk)) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_RawExpatChunked);

void BM_RawExpatWhole(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    if (!RawExpat(doc, doc.size())) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_RawExpatWhole);

// Counts elements and text bytes so the work cannot be optimised away.
class CountingHandler : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader*, XmlElement*) override {
    ++elements;
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    textBytes += e->textLength;
    return 0;
  }
  uint64_t elements = 0;
  uint64_t textBytes = 0;
};

void ReaderRun(benchmark::State& state, bool whole) {
  std::string doc = Document();
  const uint32_t chunk = whole ? uint32_t(doc.size()) : kChunk;
  CountingHandler handler;
  for (auto _ : state) {
    CBufFile file(doc.data(), int32_t(doc.size()));
    CXmlReader reader(&handler, CMemAllocator::Get());
    if (reader.ParseFile(&file, chunk)) state.SkipWithError("reader failed");
  }
  benchmark::DoNotOptimize(handler.textBytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["elements"] = double(handler.elements) / double(state.iterations());
}

void BM_XmlReader(benchmark::State& state) { ReaderRun(state, false); }
BENCHMARK(BM_XmlReader);

// The reader given the whole document as one chunk, against BM_RawExpatWhole.
void BM_XmlReaderWhole(benchmark::State& state) { ReaderRun(state, true); }
BENCHMARK(BM_XmlReaderWhole);

}  // namespace
