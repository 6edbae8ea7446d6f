// Fuzz entry point: any bytes read as a translation table, every way the
// program reads one: CTranslationTable::Load and LoadAs, the missed-texts
// file of a table's recorder (read when the table is made, written when it
// goes), and the running game's local table through MountLocalGameFolders
// and LoadLocalizedXml. Files live in memory. A loaded table translates
// texts to strings that fit their buffers; a refused one is empty and
// leaves texts as they are.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/translation_table.h"
#include "mem_files.h"
#include "text/language.h"

namespace {

const char* const kKeys[] = {"Hello", "hello", "Yes@menu", "Yes", "", "%s1 and %d2", "x@"};

void Exercise(CTranslationTable* table) {
  for (const char* key : kKeys) {
    const std::string out = table->Translate(key);
    if (!table->IsLoaded() && out != key) std::abort();
    table->Translate(key, "menu");
    char small[6];
    std::strncpy(small, key, sizeof(small) - 1);
    small[sizeof(small) - 1] = 0;
    table->TranslateInPlace(small, sizeof(small));
    if (!std::memchr(small, 0, sizeof(small))) std::abort();
  }
  char buffer[64];
  table->Format(buffer, sizeof(buffer), "%s1 and %d2", "Yes", 7);
  if (!std::memchr(buffer, 0, sizeof(buffer))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = [] {
    fuzz::MemFiles* f = fuzz::MountMemFiles();
    f->Put("CurrentGame/local/english/notes.xml", "<notes/>");
    g_languageSettings.languages = {"english"};
    g_languageSettings.currentLanguage = 0;
    return f;
  }();
  if (size > (1u << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  files->Put("t.xml", bytes);
  files->Put("CurrentGame/local/english/adventure.loc.xml", bytes);
  files->Put("logs/missed.loc.xml", bytes);
  {
    CTranslationTable table;
    const char* error = table.Load("t.xml");
    if (error ? table.IsLoaded() || table.GetEntryCount() != 0 : !table.IsLoaded()) std::abort();
    Exercise(&table);
    if (!table.LoadAs("t.xml", "justtext") != table.IsLoaded()) std::abort();
    Exercise(&table);
  }
  {
    // The recorder reads the file now and writes what it holds back when
    // the table goes.
    CTranslationTable recording("logs/missed.loc.xml");
    recording.Load("t.xml");
    Exercise(&recording);
  }
  if (MountLocalGameFolders("m1")) {
    if (g_localTranslation) Exercise(g_localTranslation);
    std::unique_ptr<CTranslationTable> local(LoadLocalizedXml("LocalGameData/adventure.loc.xml"));
    if (local) Exercise(local.get());
  }
  UnmountLocalGameFolders();
  return 0;
}
