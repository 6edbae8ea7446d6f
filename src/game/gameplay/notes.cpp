/*
 * Reads, looks up and writes the notes of a scenario, in a list form for editing and a map form
 * for play. Load runs the XML reader with a NoteReader, which appends each note to the list or
 * stores it in the map under its id, with its text translated. Titles come from a separate table
 * that LoadTranslations fills, so either can be reloaded without the other. Both writers build the
 * whole text in memory and pass it to WriteBytes. The functions at the end manage the running
 * game's two containers, which must be created before they are loaded.
 */
#include "game/gameplay/notes.h"

#include <cstdlib>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/format.h"
#include "foundation/geometry.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "foundation/safe_write.h"
#include "persist/persist_stream.h"
#include "text/language.h"

// Both stay null until CreateNoteDefinitions runs; the load functions and FindNoteDefinition
// accept that and do nothing or find nothing.
CZNNotes* g_gameNotes = nullptr;
CZNNotes* g_mapNotes = nullptr;

namespace {

constexpr uint32_t kChunkSize = 4096;

// Decimal with leading blanks and a sign; reading stops at the first other
// character; no digits give 0.
int32_t ParseCoordinate(const char* v) { return static_cast<int32_t>(std::strtol(v, nullptr, 10)); }

// The element handler of a notes file, in list or map form.
class NoteReader final : public CXmlHandler {
 public:
  // The text table is borrowed and must outlive the handler. It may be null, and is used in map
  // form alone.
  NoteReader(CZNNotes* notes, bool listForm, CTranslationTable* textTable)
      : m_notes(notes), m_listForm(listForm), m_textTable(textTable) {}

  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    if (!element->name || StrICompare(element->name, "note") != 0) return 0;
    // A new note per element, so an attribute left out keeps its default and takes nothing from
    // the previous note. Missing coordinates stay -1, meaning no location, but an empty one parses
    // to 0 and counts: locationx="" with locationy="5" is the point 0, 5.
    CZNNamedNote note;
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
      const char* name = element->attributes[i].name;
      const std::string value = XmlUnescape(element->attributes[i].value);
      if (StrICompare(name, "text") == 0) note.text = value;
      else if (StrICompare(name, "id") == 0) note.id = value;
      else if (StrICompare(name, "map") == 0) note.mapname = value;
      else if (StrICompare(name, "icon") == 0) note.icon = value;
      else if (StrICompare(name, "locationx") == 0) note.x = ParseCoordinate(value.c_str());
      else if (StrICompare(name, "locationy") == 0) note.y = ParseCoordinate(value.c_str());
    }
    // List form keeps repeated ids and the untranslated text, so that writing it back does not put
    // translations into the source file. Keys run 1, 2, 3 in file order.
    if (m_listForm) {
      note.key = m_counter++;
      m_notes->list.push_back(note);
      return 0;
    }
    // A text without translation comes back unchanged.
    if (m_textTable) note.text = m_textTable->Translate(note.text.c_str(), "");
    // Finds or creates the entry, then overwrites all of it. A repeated id therefore does not
    // merge: if the first note has an icon and the second has none, the icon ends up empty.
    CZNNote& entry = m_notes->map[note.id];
    // Drops the id from the stored value, as the map's key already holds it.
    entry = static_cast<const CZNNote&>(note);
    entry.key = 0;
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

 private:
  CZNNotes* m_notes;
  bool m_listForm;
  CTranslationTable* m_textTable;
  int32_t m_counter = 1;
};

// The last attribute also closes the element, so exactly one call per element may pass true, and
// it must come at the end.
void AppendAttribute(std::string* out, const char* name, const std::string& value, bool last) {
  *out += "\t\t\t";
  *out += name;
  *out += "=\"";
  *out += XmlEscape(value.c_str());
  *out += last ? "\"/>\r\n" : "\"\r\n";
}

void AppendNote(std::string* out, const std::string& id, const CZNNote& note) {
  *out += "\t\t<note\r\n";
  AppendAttribute(out, "id", id, false);
  AppendAttribute(out, "text", note.text, false);
  AppendAttribute(out, "icon", note.icon, false);
  AppendAttribute(out, "map", note.mapname, false);
  // A note without location is written as -1, -1 and reads back as having none.
  AppendAttribute(out, "locationx", std::to_string(note.x), false);
  AppendAttribute(out, "locationy", std::to_string(note.y), true);
}

const char* WriteBytes(const char* path, const std::string& bytes) {
  return WriteFileReplacing(path, [&bytes](CFile* file) -> const char* {
    uint32_t written = 0;
    if (const char* err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written)) return err;
    // A short write without an error counts as a failure too, so an incomplete file does not
    // replace the old one.
    return written == bytes.size() ? nullptr : ERR_FILE;
  });
}

}  // namespace

// --- CZNNote ---

void CZNNote::Persist(CZNPersistStream* stream) {
  stream->PersistString(&text, "text");
  stream->PersistString(&icon, "icon");
  stream->PersistString(&mapname, "mapname");
  // The coordinates pass through a temporary point and are copied back, so the same code serves
  // saving and loading.
  TPoint location{x, y};
  stream->PersistPoint(&location, "location");
  x = location.x;
  y = location.y;
  stream->PersistLong(&key, "key");
}

// --- CZNNotes ---

CZNNotes::~CZNNotes() { Clear(); }

void CZNNotes::Clear() {
  delete titles;
  // Reset because Clear can run again, at the latest from the destructor, and must not delete the
  // table twice.
  titles = nullptr;
  list.clear();
  map.clear();
}

const char* CZNNotes::Load(const char* path, bool listForm, bool gameNotes) {
  if (listForm) {
    list.clear();
    NoteReader handler(this, true, nullptr);
    CXmlReader reader(&handler, CMemAllocator::Get());
    return reader.LoadFile(path, kChunkSize);
  }
  // Null when there is no localized table; the note texts then stay as the file gives them.
  CTranslationTable* textTable = LoadLocalizedXml(gameNotes ? "LocalGameData/Notes.xml" : "LocalMapData/Notes.xml");
  map.clear();
  const char* err;
  {
    // The inner block ends the handler and reader before the text table is deleted, as the handler
    // holds a plain pointer to it.
    NoteReader handler(this, false, textTable);
    CXmlReader reader(&handler, CMemAllocator::Get());
    err = reader.LoadFile(path, kChunkSize);
  }
  delete textTable;
  return err;
}

const char* CZNNotes::LoadTranslations(const char* path, bool singleFile) {
  delete titles;
  // Titles without translation are the ids themselves; no recorder keeps
  // the misses, as there is no file to keep them in.
  titles = new CTranslationTable();
  // The new table is already in place, so after a failed load titles is an empty or partly filled
  // table, not the old one.
  if (singleFile) return titles->Load(path);
  FileFindData find;
  // A folder that can't be searched counts as having no titles. Nothing was opened, so there is
  // nothing to close.
  if (FileFindFirst(&find, path) != nullptr) return nullptr;
  do {
    if (find.name && (find.attributes & FILE_ATTR_DIRECTORY) && std::strcmp(find.name, ".") != 0 &&
        std::strcmp(find.name, "..") != 0) {
      // The path must end with a slash: "LocalGameData/Maps/" and a subfolder "Cave" give
      // "LocalGameData/Maps/Cave/Notes.xml".
      const std::string file = std::string(path) + find.name + "/Notes.xml";
      // A folder without a table adds nothing; the others merge.
      if (FileExists(file.c_str())) {
        // Each table is first read into a scratch one. Just when that succeeds is it read again
        // into titles, so a malformed file adds none of its entries.
        CTranslationTable part;
        if (!part.Load(file.c_str())) titles->Load(file.c_str());
      }
    }
  } while (FileFindNext(&find) == nullptr);
  FileFindClose(&find);
  return nullptr;
}

bool CZNNotes::Contains(const char* id) const { return id && map.count(id) != 0; }

// The result points into the map, so Clear or another map-form Load makes it invalid.
const CZNNote* CZNNotes::Find(const char* id) const {
  if (!id) return nullptr;
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

std::string CZNNotes::FormatXml(bool fromList) const {
  std::string out = "\t<notes>\r\n";
  if (fromList) {
    for (const CZNNamedNote& note : list) AppendNote(&out, note.id, note);
  } else {
    for (const auto& [id, note] : map) AppendNote(&out, id, note);
  }
  out += "\t</notes>\r\n";
  return out;
}

const char* CZNNotes::WriteXml(const char* path, bool fromList) const { return WriteBytes(path, FormatXml(fromList)); }

const char* CZNNotes::WriteTranslationTable(const char* path) const {
  std::string out = "\t<translationtable>\r\n";
  auto entry = [&out](const std::string& text) {
    out += "\t\t<translationtableentry\r\n\t\t\ttext=\"";
    out += XmlEscape(text.c_str());
    out += "\"\r\n\t\t\tresult=\"\"/>\r\n";
  };
  // Equal texts are not merged; each note gets its own entry, with an empty result for the
  // translator to fill in.
  if (!map.empty()) {
    for (const auto& [id, note] : map) entry(note.text);
  } else {
    for (const CZNNamedNote& note : list) entry(note.text);
  }
  out += "\t</translationtable>\r\n";
  return WriteBytes(path, out);
}

// With an entry turning "q1" into "Lost ring" the title is "Lost ring"; without one the table
// answers "q1" and the result is empty. A translation equal to its id also counts as none.
std::string CZNNotes::TranslateTitle(const char* id) const {
  if (!titles || !id) return "";
  // A lookup without translation answers the id itself: that is no title.
  std::string t = titles->Translate(id, "");
  return t == id ? std::string() : t;
}

// --- The game's two containers ---

void CreateNoteDefinitions() {
  // Frees the containers of an earlier call, which would otherwise leak; pointers into them become
  // invalid.
  DestroyNoteDefinitions();
  g_gameNotes = new CZNNotes();
  g_mapNotes = new CZNNotes();
}

void DestroyNoteDefinitions() {
  delete g_gameNotes;
  delete g_mapNotes;
  g_gameNotes = g_mapNotes = nullptr;
}

void LoadGameNoteDefinitions() {
  if (!g_gameNotes) return;
  // The result is dropped: a missing file just leaves the map empty, since Load clears it before
  // reading.
  g_gameNotes->Load("CurrentGame/Notes.xml", false, true);
  g_gameNotes->LoadTranslations("LocalGameData/Notes.xml", true);
}

void LoadMapNoteDefinitions() {
  if (!g_mapNotes) return;
  g_mapNotes->Load("CurrentMap/Notes.xml", false, false);
  g_mapNotes->LoadTranslations("LocalGameData/Maps/", false);
}

const CZNNote* FindNoteDefinition(const char* id) {
  // A map note hides a game note with the same id.
  if (const CZNNote* n = g_mapNotes ? g_mapNotes->Find(id) : nullptr) return n;
  return g_gameNotes ? g_gameNotes->Find(id) : nullptr;
}
