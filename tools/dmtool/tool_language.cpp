#include "commands.h"
#include "foundation/translation_table.h"
#include "text/language.h"

void FindToolLanguageFonts(bool recordTexts) {
  ScanLanguages();
  if (g_languageSettings.languages.empty()) return;
  // A table made beforehand is only cleared and loaded: it keeps having no
  // recorder, so nothing is written to logs/ when it goes.
  if (!recordTexts && !g_gameTranslation) g_gameTranslation = new CTranslationTable();
  FindLanguageFonts(g_languageSettings.languages[0].c_str());
}
