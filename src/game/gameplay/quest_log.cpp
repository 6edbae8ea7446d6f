/*
 * Keeps the notes a player holds and ties them to the zoom map, exploration, the console and the
 * save stream. A note starts as a definition, is copied into the log's map, and is then passed to
 * MarkOnMap, which places the marker and uncovers the ground. Removal goes the other way without
 * touching markers: these poll the log by id and go away by themselves. Image opening and marker
 * making run through two replaceable function pointers. The script handlers at the end do nothing
 * to the log while none exists.
 */
#include "game/gameplay/quest_log.h"

#include <algorithm>
#include <vector>

#include "game/gameplay/notifications.h"
#include "game/gameplay/player.h"
#include "game/gameplay/interface_events.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/zoom_map.h"
#include "gfx/message_queue.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "sprites/zn_image.h"

CZNQuestLog* g_questLog = nullptr;

namespace {

constexpr uint32_t kMarkerTickMsg = 0x29007600;
constexpr uint32_t kMarkerTick = 100;  // ms
constexpr int32_t kExploreRadius = 300;
// Saves from this version on carry each note's own fields.
constexpr uint32_t kFullNotesVersion = 120;

// The zoom-map marker of an active note. It takes no clicks (they reach
// the picture underneath), owns its image, and every tick looks its id up
// in the quest log: once the id is gone it deletes itself.
class CZNNoteIcon final : public CZNZoomMapIcon {
 public:
  CZNNoteIcon(const char* noteId, int32_t x, int32_t y, CZNImage* img)
      : CZNZoomMapIcon(x, y, img, 0), id(noteId) {
    Markers().push_back(this);
  }
  // Leaves the list first, so GetNoteMarkerIds cannot meet a deleted icon. The image is deleted
  // here and the pointer nulled before the base destructor runs.
  ~CZNNoteIcon() override {
    auto& m = Markers();
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
    delete image;
    image = nullptr;
  }
  bool HitTest(TShortPoint) override { return false; }
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kMarkerTickMsg) {
      // The log itself may have been destroyed while the icon lives on, so its pointer is tested
      // before the lookup.
      if (!g_questLog || !g_questLog->IsActive(id.c_str())) {
        // Nothing of the icon may be touched after this, hence the immediate return with no new
        // tick and no call to the base class.
        delete this;
        return 0;
      }
      // Each tick posts the next one, so the chain ends as soon as a tick returns early.
      PostWindowMessage(this, kMarkerTickMsg, 0, 0, kMarkerTick);
      // At least one column is assumed, which keeps the modulo below from dividing by zero. With 4
      // columns the frames run 0, 1, 2, 3, 0.
      const int32_t columns = image ? std::max(1, image->GetColumns()) : 1;
      SetFrame((frameColumn + 1) % columns, frameRow);
    }
    return CZNZoomMapIcon::OnMessage(msg);
  }

  // The list does not own the icons; each one enters and leaves it through its constructor and
  // destructor.
  static std::vector<CZNNoteIcon*>& Markers() {
    static std::vector<CZNNoteIcon*> markers;
    return markers;
  }

  std::string id;
};

void MakeZoomMapMarker(const char* id, int32_t x, int32_t y, CZNImage* image) {
  // The image belongs to this function from the call on, so it must be deleted even when there is
  // no map to put it on.
  if (!GetZoomMap()) {
    delete image;
    return;
  }
  auto* icon = new CZNNoteIcon(id, x, y, image);
  // Starts the tick chain. Without this first message the marker would neither animate nor notice
  // that its note is gone.
  icon->PostWindowMessage(icon, kMarkerTickMsg, 0, 0, kMarkerTick);
}

CZNImage* OpenImage(const char* path) {
  CZNImage* image = nullptr;
  if (OpenZNImageFile(path, &image) != nullptr) {
    delete image;
    return nullptr;
  }
  return image;
}

// Neither pointer is ever null, because the setters below put the default back when given null;
// MarkOnMap calls them unchecked.
NoteMarkerFactory g_markerFactory = MakeZoomMapMarker;
NoteImageOpener g_imageOpener = OpenImage;

void ConsoleText(const char* format, const char* text) { ConsolePrintf(format, text); }

// The marker and the exploration of a note of the current map.
void MarkOnMap(const std::string& id, const CZNNote& note) {
  CZNBasicGame* game = GetGame();
  if (!game || !note.HasLocation() || note.mapname != game->GetMapName()) return;
  // A missing icon, or one that fails to open, costs only the marker; the exploration below still
  // happens.
  if (!note.icon.empty()) {
    if (CZNImage* image = g_imageOpener(note.icon.c_str())) g_markerFactory(id.c_str(), note.x, note.y, image);
  }
  CZNMap* map = GetCurrentMap();
  CZNPlayer* local = game->GetLocalPlayer();
  // The mask holds the local player's bit alone: id 3 gives 8.
  if (map && map->exploration && local)
    map->exploration->ExploreAround(note.x, note.y, kExploreRadius, 1u << local->ID());
}

}  // namespace

void SetNoteMarkerFactory(NoteMarkerFactory factory) { g_markerFactory = factory ? factory : MakeZoomMapMarker; }
void SetNoteImageOpener(NoteImageOpener opener) { g_imageOpener = opener ? opener : OpenImage; }

std::vector<std::string> GetNoteMarkerIds() {
  std::vector<std::string> ids;
  for (const CZNNoteIcon* icon : CZNNoteIcon::Markers()) ids.push_back(icon->id);
  return ids;
}

// --- CZNQuestLog ---

const CZNNote* CZNQuestLog::Find(const char* id) const {
  if (!id) return nullptr;
  auto it = notes.find(id);
  // The pointer stays good while other notes come and go, as std::map does not move its entries.
  // It dies when this note is removed or the log is cleared.
  return it == notes.end() ? nullptr : &it->second;
}

void CZNQuestLog::GiveNote(const char* id, bool silent) {
  if (!id) return;
  const CZNNote* definition = FindNoteDefinition(id);
  if (!definition) {
    if (g_shell.testPlay) ConsoleText("'GiveNote': Note named '%s' not found!", id);
    return;
  }
  // Stores a copy, so later changes to the definition do not reach the log. An id already held
  // makes emplace fail, and the call ends before a second marker is made.
  auto [it, added] = notes.emplace(id, *definition);
  if (!added) return;
  MarkOnMap(it->first, it->second);
  if (!silent) {
    ShowUserNotification("note added", "", -1, -1);
    // The text is plain text: a percent sign in it prints as it is.
    ConsoleText("%s", definition->text.c_str());
  }
  RefreshNotesWindow();
}

void CZNQuestLog::RemoveNote(const char* id) {
  if (!id) return;
  if (notes.erase(id) == 0) {
    if (g_shell.testPlay) ConsoleText("'RemoveNote': Note named '%s' not found!", id);
    return;
  }
  ShowUserNotification("note removed", "", -1, -1);
  RefreshNotesWindow();
}

void CZNQuestLog::RecreateNoteIcons() {
  for (const auto& [id, note] : notes) MarkOnMap(id, note);
}

void CZNQuestLog::Persist(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  TPersistSection section(stream, "notes");
  int32_t count = static_cast<int32_t>(notes.size());
  {
    TPersistXmlSection properties(stream, "properties");
    // Definitions must be in place before the notes are read, because older saves are rebuilt
    // through GiveNote, which looks them up.
    if (loading) {
      LoadGameNoteDefinitions();
      LoadMapNoteDefinitions();
    }
    stream->PersistLong(&count, "count");
    if (loading) notes.clear();
  }
  if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
  // Saving writes the full form regardless of version. On loading, 120 reads each note's fields
  // and 119 reads ids only.
  const bool fullNotes = !loading || GetPersistLoadVersion() >= kFullNotesVersion;
  // Used only for saving, where count equals the map's size and the iterator cannot run past the
  // end.
  auto it = notes.begin();
  for (int32_t i = 0; i < count; ++i) {
    TPersistXmlSection note(stream, "note");
    std::string id = loading ? std::string() : it->first;
    stream->PersistString(&id, "id");
    if (!loading) {
      it->second.Persist(stream);
      ++it;
    } else if (fullNotes) {
      // Fills the entry directly, so no marker is made and nothing is explored; RecreateNoteIcons
      // does that for a restored log.
      notes[id].Persist(stream);
    } else {
      // An id with no definition is dropped, so the log can end up with fewer notes than count.
      GiveNote(id.c_str(), true);
    }
  }
}

// --- The game's quest log ---

void CreateQuestLog() {
  // Clears away any earlier log and definitions, so calling this again does not leak them.
  DestroyQuestLog();
  CreateNoteDefinitions();
  g_questLog = new CZNQuestLog();
}

void DestroyQuestLog() {
  delete g_questLog;
  g_questLog = nullptr;
  DestroyNoteDefinitions();
}

const CZNNote* FindNote(const char* id) { return g_questLog ? g_questLog->Find(id) : nullptr; }

// --- Script functions ---

namespace {

int32_t ScriptGiveNote(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  if (g_questLog) g_questLog->GiveNote(ScriptStringText(id), false);
  // The popped string is released only after the log is done with its text.
  ReleaseScriptString(id);
  return 0;
}

int32_t ScriptRemoveNote(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  if (g_questLog) g_questLog->RemoveNote(ScriptStringText(id));
  ReleaseScriptString(id);
  return 0;
}

int32_t ScriptShowNotes(ScriptStack*, const uint8_t*) {
  OpenNotesWindow("");
  return 0;
}

int32_t ScriptClearNotes(ScriptStack*, const uint8_t*) {
  if (g_questLog) g_questLog->Clear();
  return 0;
}

int32_t ScriptIsNoteActive(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  const bool active = g_questLog && g_questLog->IsActive(ScriptStringText(id));
  ReleaseScriptString(id);
  s->PushBool(active);
  return 0;
}

}  // namespace

// Stops with -1 at the first failed registration. The types listed must match what each handler
// pops and pushes.
int32_t RegisterNoteFunctions(ScriptHost* h) {
  if (h->RegisterFunction(ScriptGiveNote, "GiveNote", kScriptVoid, {kScriptStr})) return -1;
  if (h->RegisterFunction(ScriptRemoveNote, "RemoveNote", kScriptVoid, {kScriptStr})) return -1;
  if (h->RegisterFunction(ScriptShowNotes, "ShowNotes", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(ScriptClearNotes, "ClearNotes", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(ScriptIsNoteActive, "IsNoteActive", kScriptBool, {kScriptStr})) return -1;
  return 0;
}
