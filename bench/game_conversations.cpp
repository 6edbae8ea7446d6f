// Conversations: reading a conversation file and choosing phrases.
// - BM_ConvLoad300: a 300-phrase ".conv.xml" (3 actors, labels, conditions,
//   actions and return scripts as text) loaded with its English table and
//   voices. Goal: at most 3 ms a load.
// - BM_SelectPhrases50: one selection over 50 candidates named by label,
//   each with a condition script (compiled once and kept), in cycle mode, so
//   every condition runs. Goal: at most 5 ms a selection.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_game_support.h"
#include "game/gameplay/conversation.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "text/language.h"

namespace {

std::string Phrases(int count, bool conditions) {
  std::string xml = "<conversation name='bench' startup='first'><actor name='A'/><actor name='B'/><actor name='C'/>";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    xml += "<phrase label='l" + std::to_string(i % 10) + "' text='Phrase number " + n + " of the long talk.' actor='" +
           std::string(1, char('A' + i % 3)) + "'";
    if (conditions) xml += " condition='return " + std::to_string(i % 7) + " &lt; 6;'";
    xml += " action='int x; x = " + n + ";' followup='choice' followup_phrases='l1;l2'/>";
  }
  return xml + "</conversation>";
}

void BM_ConvLoad300(benchmark::State& state) {
  bench::BenchFolder dir("dm_bench_conv_load");
  static const ScriptRegistration routines[] = {RegisterScriptTypes};
  dir.Enter(routines, 1);
  dir.Write("maps/1.conv.xml", Phrases(300, true));
  std::string table = "<translationtable>";
  for (int i = 0; i < 300; ++i) {
    const std::string t = "Phrase number " + std::to_string(i) + " of the long talk.";
    table += "<translationtableentry text='" + t + "' result='" + t + "' sound='v/1_Phrase" + std::to_string(i + 1) +
             ".wav'/>";
  }
  dir.Write("LocalMapData/conversations/1.conv.xml", table + "</translationtable>");
  for (int i = 0; i < 300; i += 3) dir.Write("LocalMapData/conversations/1_Phrase" + std::to_string(i + 1) + ".wav", "RIFF");
  g_languageSettings.localFolderFound = true;
  CZNConversation c;
  for (auto _ : state) {
    if (c.LoadConversation("maps/1.conv.xml", kConvLoadTranslate, nullptr, kConvUnboundedError) ||
        c.m_phrases.size() != 300) {
      state.SkipWithError("load failed");
      break;
    }
  }
  g_languageSettings.localFolderFound = false;
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_ConvLoad300)->Unit(benchmark::kMillisecond);

void BM_SelectPhrases50(benchmark::State& state) {
  bench::BenchFolder dir("dm_bench_conv_select");
  static const ScriptRegistration routines[] = {RegisterScriptTypes};
  dir.Enter(routines, 1);
  dir.Write("1.conv.xml", Phrases(50, true));
  CreateEnvironment();
  CZNConvFlow flow;
  if (flow.LoadConversation("1.conv.xml", 0, nullptr, kConvUnboundedError)) state.SkipWithError("load failed");
  flow.m_actorObjects.assign(3, nullptr);
  std::vector<int32_t> list;
  std::string labels;
  for (int i = 0; i < 10; ++i) labels += (i ? ";l" : "l") + std::to_string(i);
  for (auto _ : state) {
    flow.SelectPhrases(&list, -1, kConvCycle, labels);
    benchmark::DoNotOptimize(list.data());
  }
  ClearConvScriptCache();
  DestroyEnvironment();
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SelectPhrases50)->Unit(benchmark::kMillisecond);

}  // namespace
