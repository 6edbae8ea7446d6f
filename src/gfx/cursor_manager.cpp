// Named cursors from "data/cursors.xml".
#include "gfx/cursor_manager.h"

#include <cstring>

#include "foundation/call_context.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/os_file_service.h"
#include "foundation/xml_reader.h"
#include "gfx/bitmap.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "gfx/win_cursor.h"

// Keeps a map from name to owned cursor and shows one of its entries on two targets, the main
// window and the system object. Load drives the XML reader, which calls back into OnElementStart;
// a matching element has its attributes collected, its picture tried and the resulting cursor
// stored under its name. ApplyCursor records the choice in m_current and hands the same raw
// pointer to both targets. Since the map owns what the targets point at, replacement and
// destruction first move the targets off a cursor and only then delete it.
CursorManager* g_cursorManager = nullptr;

namespace {

constexpr uint32_t kChunkSize = 2048;

// The attributes of one "cursor" element; a repeated attribute overrides.
struct CursorAttributes {
  const char* name = nullptr;
  const char* id = "";
  const char* id98 = "";
  const char* file = "";
  int32_t transpX = -1, transpY = -1, hotX = 0, hotY = 0;
};

// A null return from XmlParseInt means success; on a failed parse *out keeps its old value, so an
// unreadable "transpx" leaves -1.
void ReadNumber(const char* text, int32_t* out) {
  int32_t v;
  if (XmlParseInt(text, &v) == nullptr) *out = v;
}

// The result borrows the element's strings, so it must be used up while the element is still
// alive. A null name means the attribute was absent, which differs from an empty one.
CursorAttributes Collect(const XmlElement* e) {
  CursorAttributes a;
  for (uint32_t i = 0; i < e->attributeCount; ++i) {
    const char* n = e->attributes[i].name;
    const char* v = e->attributes[i].value;
    if (StrICompare(n, "name") == 0) a.name = v;
    else if (StrICompare(n, "id") == 0) a.id = v;
    else if (StrICompare(n, "id98") == 0) a.id98 = v;
    else if (StrICompare(n, "file") == 0) a.file = v;
    else if (StrICompare(n, "transpx") == 0) ReadNumber(v, &a.transpX);
    else if (StrICompare(n, "transpy") == 0) ReadNumber(v, &a.transpY);
    else if (StrICompare(n, "hotx") == 0) ReadNumber(v, &a.hotX);
    else if (StrICompare(n, "hoty") == 0) ReadNumber(v, &a.hotY);
  }
  return a;
}

// A cursor from its picture file, or null when the file cannot be read.
CWinCursor* FromPicture(const CursorAttributes& a) {
  if (!a.file[0]) return nullptr;
  const char* err = nullptr;
  CBitmap* picture = LoadBitmapFile(a.file, &err, false);
  if (!picture) return nullptr;
  uint32_t transparent = 0xFFFFFFFFu;
  // Both coordinates must lie inside the picture, or the 0xFFFFFFFF preset stays: in a picture 3
  // pixels wide, transpx 3 is already outside.
  if (a.transpX >= 0 && a.transpY >= 0 && a.transpX < picture->GetWidth() &&
      a.transpY < picture->GetHeight())
    transparent = uint32_t(picture->GetPixel(a.transpX, a.transpY));
  // A plain cast would wrap 40000 to -25536; this gives 32767.
  auto clamp16 = [](int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  return new CWinCursor(a.id, picture, clamp16(a.hotX), clamp16(a.hotY), transparent);
}

}  // namespace

CursorManager::CursorManager(CSystem* system, CSystemWindow* mainWindow)
    : m_system(system), m_mainWindow(mainWindow) {}

CursorManager::~CursorManager() {
  // The targets must not keep showing a cursor that goes away.
  if (m_current) {
    if (m_mainWindow) m_mainWindow->SetCursor(nullptr);
    if (m_system) m_system->SetCursor(nullptr);
  }
  for (auto& entry : m_cursors) delete entry.second;
  // Destroying some other manager must not unregister the one in use.
  if (g_cursorManager == this) g_cursorManager = nullptr;
}

void CursorManager::SetTargets(CSystem* system, CSystemWindow* mainWindow) {
  m_system = system;
  m_mainWindow = mainWindow;
}

const char* CursorManager::Load(const char* fileName) {
  CallContextScope scope("CursorManager.Load");
  if (CCallTrace* trace = GetCallTrace()) trace->Append(fileName ? fileName : "");
  if (fileName) {
    CXmlReader reader(this, CMemAllocator::Get());
    reader.LoadFile(fileName, kChunkSize);  // a broken file leaves what was read
  }
  // Success depends on the map, not on the file: a "default" left by an earlier Load also counts.
  return ApplyCursor("default") ? ERR_INVALIDFORMAT : nullptr;
}

int32_t CursorManager::OnElementStart(CXmlReader* reader, XmlElement* element) {
  return ReadCursor(reader, element);
}

int32_t CursorManager::OnElementEnd(CXmlReader*, XmlElement*) { return 0; }

int32_t CursorManager::ReadCursor(CXmlReader*, XmlElement* element) {
  if (!element || StrICompare(element->name, "cursor") != 0) return 0;
  CursorAttributes a = Collect(element);
  // Only a missing name skips the element; name="" is stored under the empty key.
  if (!a.name) return 0;
  if (IsWin9x() && a.id98[0]) a.id = a.id98;
  CWinCursor* cursor = FromPicture(a);
  // An absent or unreadable picture still yields an entry, built from the id, so the name stays
  // known.
  if (!cursor) cursor = new CWinCursor(a.id, true);
  // operator[] adds a null entry for a new name, so a null `replaced` means a first definition.
  CWinCursor*& slot = m_cursors[a.name];
  CWinCursor* replaced = slot;
  slot = cursor;
  if (replaced && replaced == m_current) {
    // The targets show the cursor being replaced: they take the new one.
    m_current = cursor;
    if (m_mainWindow) m_mainWindow->SetCursor(cursor);
    if (m_system) m_system->SetCursor(cursor);
  }
  delete replaced;
  return 0;
}

CWinCursor* CursorManager::Find(const char* name) const {
  // A null name is looked up as "", because a std::string key cannot be built from null.
  auto it = m_cursors.find(name ? name : "");
  return it == m_cursors.end() ? nullptr : it->second;
}

const char* CursorManager::ApplyCursor(const char* name) {
  CWinCursor* cursor = Find(name);
  const char* result = nullptr;
  if (!cursor) {
    result = ERR_NOTFOUND;
    cursor = Find("default");
    // Leaves before m_current or a target is touched, so the cursor shown stays.
    if (!cursor) return result;
  }
  m_current = cursor;
  if (m_mainWindow) m_mainWindow->SetCursor(cursor);
  if (m_system) m_system->SetCursor(cursor);
  return result;
}

const char* CursorManager::SetCursor(const char* name) {
  return g_cursorManager ? g_cursorManager->ApplyCursor(name) : ERR_NOTFOUND;
}
