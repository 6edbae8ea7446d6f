// The explorer's conversations, sequences and their checks: a 300-phrase
// conversation's list entries put into a list (goal at most 10 ms) and its
// file written (goal at most 3 ms), the names of 200 conversation files
// read for the tree (goal at most 20 ms), and the check of a sequence
// script over 500 named objects (goal at most 5 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/conv_file.h"
#include "editor/conv_panel.h"
#include "editor/integrity/adventure_integrity.h"
#include "editor/integrity/integrity_checks.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conversation.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/script_api_registrations.h"
#include "game/shell/sequences.h"
#include "script/script_host.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/list.h"

namespace {

// Times four jobs of the conversation and sequence editor on generated data. MakeConversation
// supplies the same phrases on each run to the list, writing and name-reading benchmarks. The two
// that touch files work in a Folder, a temporary directory that is current and mounted while it
// lives, so their relative "c/" paths land there. The script check needs no files but brings the
// script host up and frees it itself. Set-up stays outside the timed loops.
struct Folder {
  Folder() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_bench_conv_XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` in place, so the path is built from it only after the
    // call succeeded. If it fails, a fixed folder name is used.
    path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_bench_conv";
    fs::create_directories(path / "c");
    fs::current_path(path);
    FileMountTableInit(8);
    MountWin32FileService();
  }
  ~Folder() {
    FileMountTableFree();
    std::error_code ec;
    // Steps out of the folder before deleting it. The error codes keep a failed clean-up from
    // throwing out of the destructor.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// Varies the phrases by index so that different cases occur: phrase 5 gets actor 2, no condition,
// follow-up mode 5 and the follow-up "p6", while phrase 4 has a condition and no follow-up.
// Phrases are appended, so `conv` should start empty.
void MakeConversation(CZNConversation* conv, int phrases) {
  conv->m_name = "Bench";
  conv->m_startupMode = kConvFirst;
  conv->m_actors = {"Ann", "Bob", "Cy"};
  for (int i = 0; i < phrases; ++i) {
    CZNConvPhrase p;
    p.label = "p" + std::to_string(i);
    p.actor = i % 3;
    p.text = "Phrase " + std::to_string(i) + " says something of a reasonable length, twice over.";
    p.condition = i % 4 ? "" : "return true;";
    p.followupMode = i % 7;
    p.followupPhrases = i % 2 ? "p" + std::to_string(i + 1) : "";
    conv->m_phrases.push_back(p);
  }
}

std::string Plain(const char* text, const char*) { return text; }

// Matches the strdup in BM_PhraseListRefresh: the entry texts come from malloc and need free, not
// delete.
void FreeEntry(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

void BM_PhraseListRefresh(benchmark::State& state) {
  CZNConversation conv;
  MakeConversation(&conv, 300);
  CUIHeadlessHost host(640, 480);
  auto* list = new CUISList(host.Desktop(), nullptr, kUiVisible, 1, 0, 0, 400, 40);
  list->SetFreeCallback(FreeEntry);
  for (auto _ : state) {
    // Clears the previous round's entries, so each round fills an empty list. This removal is part
    // of the measured time.
    list->DeleteItems(0, list->GetCount(), false);
    for (const CZNConvPhrase& p : conv.m_phrases)
      list->InsertItem(strdup(FormatPhraseEntry(conv, p, Plain).c_str()), nullptr, 0, 0, list->GetCount(), false);
    list->SetItemCount(list->GetCount(), false);
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_PhraseListRefresh)->Unit(benchmark::kMillisecond);

void BM_WriteConversation(benchmark::State& state) {
  Folder folder;
  CZNConversation conv;
  MakeConversation(&conv, 300);
  for (auto _ : state)
    if (WriteConversationFile(conv, "c/bench.conv.xml")) state.SkipWithError("write failed");
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_WriteConversation)->Unit(benchmark::kMillisecond);

void BM_ListConversationNames(benchmark::State& state) {
  Folder folder;
  CZNConversation conv;
  MakeConversation(&conv, 20);
  for (int i = 0; i < 200; ++i) {
    // Only the name differs between the files, so each costs about the same to read.
    conv.m_name = "Talk " + std::to_string(i);
    WriteConversationFile(conv, ("c/cnv" + std::to_string(i) + ".conv.xml").c_str());
  }
  for (auto _ : state) {
    std::vector<std::string> files;
    ListConvFiles("c", &files);
    size_t named = 0;
    // Adds 1 for each file that yields a name. The total goes to DoNotOptimize so the reads are
    // not dropped as unused.
    for (const std::string& f : files) named += !ReadConversationName("c/" + f).empty();
    benchmark::DoNotOptimize(named);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ListConversationNames)->Unit(benchmark::kMillisecond);

void BM_CheckSequenceScript(benchmark::State& state) {
  InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr);
  ParseRunnerSignatures();
  std::vector<std::string> named, groups;
  // 450 units and 50 groups make up the 500 named objects.
  for (int i = 0; i < 450; ++i) named.push_back("Unit" + std::to_string(i));
  for (int i = 0; i < 50; ++i) groups.push_back("Group" + std::to_string(i));
  const std::string script = "{ int a; a = 1; while (a < 10) { a = a + 1; } }";
  for (auto _ : state) {
    // Built anew in each round, so the time covers putting the source together as well as
    // compiling it.
    const std::string source = BuildSequenceSource(named, groups, script);
    int32_t line = 0, column = 0;
    std::string error;
    if (!TryCompileScript(source, "void", &line, &column, &error)) state.SkipWithError(error.c_str());
  }
  FreeScriptHost();
}
BENCHMARK(BM_CheckSequenceScript)->Unit(benchmark::kMillisecond);

}  // namespace
