// Help file reading: HelpDocument (the element stack of the XML reader, the
// text normalised into one pool, topics and entries linked) against expat
// alone with empty handlers, on the same generated help file of about 1 MB
// fed in the same 2,048-byte chunks. The goal: at least half expat's speed.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "game/hud/help_wnd.h"

namespace {

// Topics of a dozen entries each, nested two deep, with links, pictures and
// multi-line texts, as a large help file has them.
const std::string& Document() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<help language=\"english\" vspacing=\"10\">\n";
    for (uint32_t t = 0; d.size() < (1u << 20); ++t) {
      const std::string id = std::to_string(t);
      d += "  <topic id=\"t" + id + "\" vcenter=\"1\">\n";
      d += "    <entry font=\"large\" hcenter=\"1\">Topic " + id + "</entry>\n";
      for (uint32_t e = 0; e < 12; ++e) {
        d += "    <entry image=\"pics/unit" + std::to_string(e) + ".bmp\" link=\"t" + id + "/c" +
             std::to_string(e) + "\">The unit " + std::to_string(e) +
             " of this topic gathers food,\n      builds houses   and walls, and fights\n"
             "      when its settlement is attacked.</entry>\n";
      }
      d += "    <topic id=\"c0\"><entry>A child topic with one entry.</entry></topic>\n  </topic>\n";
    }
    d += "</help>\n";
    return d;
  }();
  return doc;
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL EmptyEnd(void*, const XML_Char*) {}
void XMLCALL EmptyText(void*, const XML_Char*, int) {}

void BM_HelpRawExpat(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
    XML_SetCharacterDataHandler(parser, EmptyText);
    bool ok = true;
    for (size_t pos = 0; ok && pos < doc.size(); pos += 2048) {
      const size_t n = doc.size() - pos < 2048 ? doc.size() - pos : 2048;
      ok = XML_Parse(parser, doc.data() + pos, int(n), pos + n == doc.size()) == XML_STATUS_OK;
    }
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_HelpRawExpat);

void BM_HelpDocumentParse(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    HelpDocument help;
    if (help.Parse(doc.data(), doc.size())) state.SkipWithError("help file refused");
    benchmark::DoNotOptimize(help.EntryCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_HelpDocumentParse);

}  // namespace
