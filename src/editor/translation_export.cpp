/*
 * Collects the translatable texts of the game being edited and writes them as tables below one
 * language folder. ExportTranslationTablesFor runs the whole job: it checks its arguments, clears
 * and recreates the output folder, then exports the game-wide texts followed by those of each map.
 * The checks have to come before the clearing, because the folder to delete is built from those
 * arguments. After the output folder is made, a source that can't be loaded doesn't stop the rest.
 */
#include "editor/translation_export.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/file_copy.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/conv_registry.h"
#include "game/gameplay/conversation.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/notes.h"
#include "foundation/safe_write.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/game_loop.h"
#include "game/map/game_paths.h"
#include "game/shell/game_settings.h"

namespace {

// Ends in a slash because source paths are made by plain concatenation.
const char kSource[] = "CurrentGame/";
const char kConvSuffix[] = ".conv.xml";

// Folds only ASCII letters, on both sides, so "Talk.CONV.XML" ends with ".conv.xml". The length
// test comes first because the index below would wrap around for a shorter name.
bool EndsWithNoCase(const std::string& name, const char* ending) {
  const size_t n = std::strlen(ending);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = name[name.size() - n + i], b = ending[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The names of a folder's entries, files or folders.
std::vector<std::string> ListEntries(const std::string& folder, bool folders) {
  std::vector<std::string> names;
  FileFindData find;
  // A non-null result means there is nothing to list, and no search to close.
  if (FileFindFirst(&find, folder.c_str())) return names;
  do {
    const std::string name = find.name ? find.name : "";
    // In a do-while loop, continue jumps to the condition, so the search still advances past the
    // skipped entry.
    if (name.empty() || name == "." || name == "..") continue;
    if (((find.attributes & FILE_ATTR_DIRECTORY) != 0) == folders) names.push_back(name);
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  return names;
}

void ExportConversations(const std::string& from, const std::string& to, const char* soundPrefix) {
  for (const std::string& name : ListEntries(from, false)) {
    // The "<=" refuses a file named just ".conv.xml", which the suffix test alone would accept.
    if (name.size() <= std::strlen(kConvSuffix) || !EndsWithNoCase(name, kConvSuffix)) continue;
    CZNConversation conversation;
    // The loader returns null on success; a conversation that fails to load is passed over and the
    // next one tried.
    if (conversation.LoadConversation((from + name).c_str(), 0, nullptr, 0)) continue;
    WriteConvTranslationTable(conversation, (to + name).c_str(), soundPrefix);
  }
}

void ExportNotes(const std::string& from, const std::string& to) {
  CZNNotes notes;
  if (!notes.Load(from.c_str(), false, false)) notes.WriteTranslationTable(to.c_str());
}

// Collects names while the XML is being read. The vector belongs to the caller and must outlive
// the parse.
class DisplayNameReader : public CXmlHandler {
 public:
  explicit DisplayNameReader(std::vector<std::string>* names) : m_names(names) {}
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (std::strcmp(e->name, "scriptobj") != 0) return 0;
    // Starts empty for each element, so a name can't carry over from the one before; a repeated
    // attribute overwrites the earlier value.
    std::string value;
    for (uint32_t i = 0; i < e->attributeCount; ++i)
      if (std::strcmp(e->attributes[i].name, "display_name") == 0) value = XmlUnescape(e->attributes[i].value);
    if (!value.empty()) m_names->push_back(value);
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

 private:
  std::vector<std::string>* m_names;
};

const char* WriteText(const char* path, const std::string& bytes) {
  return WriteFileReplacing(path, [&bytes](CFile* file) -> const char* {
    uint32_t written = 0;
    const char* err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // A write that reports no error but stores fewer bytes counts as a failure too, so that
    // WriteFileReplacing hears of it.
    return err ? err : (written != bytes.size() ? ERR_WRITEFAIL : nullptr);
  });
}

}  // namespace

// The language becomes one folder name in a path that is deleted recursively. Dots, slashes,
// backslashes and colons are outside the accepted set, so it can't name a parent folder, a nested
// one or a drive.
const char* CheckExportLanguage(const char* language) {
  if (!language || !*language) return ERR_BADPARAMS;
  for (const char* p = language; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return ERR_BADPARAMS;
  }
  return nullptr;
}

// For "local/a/b" it makes "a" in "local", then "b" in "local/a". The slash added at the end lets
// the search for the next slash succeed for the last folder as well. A path of one component makes
// nothing.
const char* MakePath(const char* path) {
  if (!path || !*path) return ERR_BADPARAMS;
  std::string p = path;
  if (p.back() != '/') p += '/';
  // Each folder below the first component, made inside its parent.
  size_t slash = p.find('/');
  while (slash != std::string::npos && slash + 1 < p.size()) {
    const size_t next = p.find('/', slash + 1);
    const std::string parent = p.substr(0, slash);
    const std::string name = p.substr(slash + 1, next - slash - 1);
    // A doubled slash gives an empty name, which is skipped.
    if (!name.empty()) {
      const char* err = FileMakeDir(parent.c_str(), name.c_str());
      if (err && err != ERR_ALREADYEXISTS && err != ERR_FILEEXIST) return err;
    }
    slash = next;
  }
  return nullptr;
}

const char* CollectDisplayNames(const char* mapObjFile, std::vector<std::string>* names) {
  DisplayNameReader handler(names);
  CXmlReader reader(&handler, CMemAllocator::Get());
  return reader.LoadFile(mapObjFile, 2048);
}

// Each name gets its own entry, duplicates included, with an empty result. An empty list still
// gives the opening and closing tags.
std::string FormatNamesTable(const std::vector<std::string>& names) {
  std::string out = "\t<translationtable>\r\n";
  for (const std::string& name : names) {
    out += "\t\t<translationtableentry\r\n\t\t\ttext=\"";
    out += XmlEscape(name.c_str());
    out += "\"\r\n\t\t\tresult=\"\"/>\r\n";
  }
  out += "\t</translationtable>\r\n";
  return out;
}

const char* ExportTranslationTablesFor(const char* gameFolder, const char* language) {
  if (const char* err = CheckExportLanguage(language)) return err;
  if (!gameFolder || !*gameFolder) return ERR_BADPARAMS;
  std::string out = std::string("local/") + gameFolder;
  // "packs/x" and "packs/x/" therefore lead to the same output folder.
  if (out.back() != '/') out += '/';
  out += language;
  out += '/';
  // The output must stay inside the game folder whatever the game's name.
  if (const char* err = CheckGamePath(out.c_str())) return err;
  // Removes what an earlier run left, so tables whose source has gone don't linger. The result is
  // ignored and MakePath below decides whether the export can go on.
  DeleteDirectoryTree(out.c_str(), true, true);
  if (const char* err = MakePath(out.c_str())) return err;
  MakePath((out + "conversations").c_str());
  MakePath((out + "maps").c_str());
  const std::string source = kSource;
  ExportConversations(source + "conversations/", out + "conversations/", "LocalGameData/conversations/");
  ExportNotes(source + "Notes.xml", out + "Notes.xml");
  const std::vector<std::string> maps = ListEntries(source + "maps/", true);
  for (const std::string& map : maps) {
    const std::string from = source + "maps/" + map + "/";
    const std::string to = out + "maps/" + map + "/";
    MakePath((to + "conversations").c_str());
    // Maps use a different voice prefix from the game-wide conversations above.
    ExportConversations(from + "conversations/", to + "conversations/", "LocalMapData/conversations/");
    ExportNotes(from + "Notes.xml", to + "Notes.xml");
    std::vector<std::string> names;
    CollectDisplayNames((from + "map.obj.xml").c_str(), &names);
    WriteText((to + "names.xml").c_str(), FormatNamesTable(names));
  }
  // The custom item table is written only for a game with at least one map folder.
  if (!maps.empty()) {
    CZNItemTypeList items;
    if (!items.Load((source + "ItemsCustom.xml").c_str())) items.WriteTranslations((out + "ItemsCustom.xml").c_str());
  }
  DebugPrintf("Game translation tables are written to '%s'", out.c_str());
  return nullptr;
}

const char* ExportTranslationTables(const char* language) {
  const TZNBasicGameSettings* settings = g_shell.settings;
  // Without settings there is no game folder to export for.
  if (!settings) return ERR_BADPARAMS;
  return ExportTranslationTablesFor(settings->gamepath.c_str(), language);
}
