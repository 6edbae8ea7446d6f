/*
 * Holds the editor's one settlement template library and stamps templates from it onto a map.
 * Loading imports the template files into a CZNRndMap, wraps it and installs the wrapper in a
 * global owner from which callers borrow a raw pointer. Both stamping calls take a snapshot of the
 * map's heights before they place the settlement by name.
 */
#include "editor/tools/template_library.h"

#include <algorithm>

#include "foundation/log.h"
#include "game/map/map.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/passability.h"
#include "randommap/rnd_map.h"

namespace {
// Sole owner of the library. Pointers from GetEditorTemplateLibrary dangle once it is replaced or
// freed.
std::unique_ptr<EditorTemplateLibrary> g_library;
}  // namespace

EditorTemplateLibrary::EditorTemplateLibrary(std::unique_ptr<CZNRndMap> library, CZNMap* map)
    : m_library(std::move(library)), m_map(map) {}

EditorTemplateLibrary::~EditorTemplateLibrary() = default;

CZNMap* EditorTemplateLibrary::Map() const { return m_map ? m_map : GetCurrentMap(); }

int32_t EditorTemplateLibrary::TemplateCount() const {
  return m_library ? static_cast<int32_t>(m_library->records.size()) : 0;
}

bool EditorTemplateLibrary::ShipyardFootprintBox(int32_t index, TRect* box) const {
  const CZNRndMap::SettlementRecord* record = m_library ? m_library->Record(index) : nullptr;
  if (!record || !box || !g_scRegistry) return false;
  const CZNScriptClass* base = g_scRegistry->FindClass("BaseShipyard");
  if (!base) return false;
  bool any = false;
  TRect u{0, 0, -1, -1};
  // The record's object range is clamped to the objects really loaded, so the index below stays
  // within the list.
  const int32_t first = std::max(record->firstObject, 0);
  const int32_t end = std::min(first + record->objectCount, static_cast<int32_t>(m_library->objects.size()));
  for (int32_t i = first; i < end; ++i) {
    const CZNRndMap::TemplateObject& o = m_library->objects[static_cast<size_t>(i)];
    CZNScriptClass* cls = g_scRegistry->FindClass(o.className.c_str());
    if (!cls || !cls->DerivesFrom(base) || !cls->GetEntity()) continue;
    const TRect f = FootprintMapRect(cls->GetEntity(), o.x, o.y);
    if (f.IsEmpty()) continue;
    // The first footprint replaces the start value instead of being merged with it. Merging would
    // pull the box to the origin: a footprint from 500 to 600 would come out as 0 to 600.
    if (!any) u = f;
    else u = TRect{std::min(u.left, f.left), std::min(u.top, f.top), std::max(u.right, f.right),
                   std::max(u.bottom, f.bottom)};
    any = true;
  }
  if (any) *box = u;
  return any;
}

void EditorTemplateLibrary::Restamp(const std::string& templateName, int32_t x, int32_t y, int32_t player) {
  CZNMap* map = Map();
  if (!m_library || !map) return;
  m_library->SnapshotHeights(map);
  // Differs from Place only in the false, where Place passes true to stamp the objects too. The
  // returned error name is dropped because the interface has no result.
  m_library->PlaceSettlement(map, -1, templateName.c_str(), x, y, player, false, true);
}

const char* EditorTemplateLibrary::Place(const std::string& templateName, int32_t x, int32_t y, int32_t player) {
  CZNMap* map = Map();
  if (!m_library || !map) return "BADPARAMS";
  m_library->SnapshotHeights(map);
  return m_library->PlaceSettlement(map, -1, templateName.c_str(), x, y, player, true, true);
}

EditorTemplateLibrary* GetEditorTemplateLibrary() { return g_library.get(); }

void SetEditorTemplateLibrary(std::unique_ptr<EditorTemplateLibrary> library) { g_library = std::move(library); }

void FreeEditorTemplateLibrary() { g_library.reset(); }

void LoadEditorTemplateLibrary() {
  auto library = std::make_unique<CZNRndMap>();
  // A failed import is only logged. The wrapper is installed either way, so the getter returns a
  // library after loading even when it has no templates.
  if (const char* err = library->ImportSettlements("data/random_map.obj.xml", "data/random_map.terrain.grid"))
    if (CLog* log = GetLog()) log->WriteLines("%s: %s", "Settlement template library", err);
  g_library = std::make_unique<EditorTemplateLibrary>(std::move(library));
}
