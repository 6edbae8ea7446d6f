// XML parse throughput: CXmlReader (element stack, attribute copies, text
// collection, handler calls) against expat alone, on the same generated
// document of about 1 MB, fed in the same 2,048-byte chunks. The whole-buffer
// runs show what chunking itself costs.
//
// Expat with empty handlers is the floor; the fair anchor is expat whose
// handlers give what the reader's caller gets from it here (each element
// counted, and its text whole at its end), BM_RawExpatCounting. The reader
// rows report `x_expat`: their time over that anchor's, both timed in
// alternating rounds of the same run (the median). Goal: x_expat at most
// 1.1.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Expat whose handlers do what the reader rows' caller gets: count the
// elements and, at each element's end, have its text whole (the character
// data directly inside it, as the reader collects it) and add its length.
// Expat hands text over in pieces (each line feed apart, entities apart), so
// a caller that needs an element's text keeps the pieces of the open
// elements in one buffer and a stack of where each element's text starts.
struct CountingExpat {
  uint64_t elements = 0;
  uint64_t textBytes = 0;
  std::string text;
  std::vector<size_t> starts;
  static void XMLCALL Start(void* user, const XML_Char*, const XML_Char**) {
    auto* c = static_cast<CountingExpat*>(user);
    ++c->elements;
    c->starts.push_back(c->text.size());
  }
  static void XMLCALL End(void* user, const XML_Char*) {
    auto* c = static_cast<CountingExpat*>(user);
    c->textBytes += c->text.size() - c->starts.back();
    c->text.resize(c->starts.back());
    c->starts.pop_back();
  }
  static void XMLCALL Text(void* user, const XML_Char* data, int len) {
    static_cast<CountingExpat*>(user)->text.append(data, size_t(len));
  }
};

bool CountingRawExpat(const std::string& doc, size_t chunk, CountingExpat* counts) {
  counts->text.clear();
  counts->starts.clear();
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, counts);
  XML_SetElementHandler(parser, CountingExpat::Start, CountingExpat::End);
  XML_SetCharacterDataHandler(parser, CountingExpat::Text);
  bool ok = true;
  for (size_t pos = 0; ok && pos < doc.size(); pos += chunk) {
    const size_t n = doc.size() - pos < chunk ? doc.size() - pos : chunk;
    ok = XML_Parse(parser, doc.data() + pos, int(n), pos + n == doc.size()) == XML_STATUS_OK;
  }
  XML_ParserFree(parser);
  return ok;
}

void BM_RawExpatCounting(benchmark::State& state) {
  const std::string& doc = Document();
  const size_t chunk = state.range(0) ? doc.size() : kChunk;
  CountingExpat counts;
  for (auto _ : state) {
    if (!CountingRawExpat(doc, chunk, &counts)) state.SkipWithError("expat failed");
  }
  benchmark::DoNotOptimize(counts.textBytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["elements"] = double(counts.elements) / double(state.iterations());
}
BENCHMARK(BM_RawExpatCounting)->ArgName("whole")->Arg(0)->Arg(1);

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

bool ReaderParse(std::string& doc, uint32_t chunk, CountingHandler* handler) {
  CBufFile file(doc.data(), int32_t(doc.size()));
  CXmlReader reader(handler, CMemAllocator::Get());
  return reader.ParseFile(&file, chunk) == nullptr;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The reader's time over the counting expat's at the same chunk size: 15
// alternating rounds of 5 documents each, the median of the rounds' ratios.
double ReaderOverExpat(std::string& doc, uint32_t chunk) {
  std::vector<double> ratios;
  CountingHandler handler;
  CountingExpat counts;
  for (int round = 0; round < 15; ++round) {
    double t = CpuSeconds();
    for (int k = 0; k < 5; ++k) CountingRawExpat(doc, chunk, &counts);
    const double expat = CpuSeconds() - t;
    t = CpuSeconds();
    for (int k = 0; k < 5; ++k) ReaderParse(doc, chunk, &handler);
    const double reader = CpuSeconds() - t;
    if (expat > 0) ratios.push_back(reader / expat);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

void ReaderRun(benchmark::State& state, bool whole) {
  std::string doc = Document();
  const uint32_t chunk = whole ? uint32_t(doc.size()) : kChunk;
  CountingHandler handler;
  for (auto _ : state) {
    if (!ReaderParse(doc, chunk, &handler)) state.SkipWithError("reader failed");
  }
  benchmark::DoNotOptimize(handler.textBytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["elements"] = double(handler.elements) / double(state.iterations());
  state.counters["x_expat"] = ReaderOverExpat(doc, chunk);
}

void BM_XmlReader(benchmark::State& state) { ReaderRun(state, false); }
BENCHMARK(BM_XmlReader);

// The reader given the whole document as one chunk, against BM_RawExpatWhole.
void BM_XmlReaderWhole(benchmark::State& state) { ReaderRun(state, true); }
BENCHMARK(BM_XmlReaderWhole);

}  // namespace
