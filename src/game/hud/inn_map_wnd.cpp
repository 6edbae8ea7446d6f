/*
 * Runs the modal map on which the player picks an inn to travel to. The constructor pauses the
 * game, loads the layout and pictures, copies the inn records into m_inns and registers the window
 * in g_innMap; the destructor undoes the pause and the registration. Mouse moves go through Hover,
 * which sets m_hovered and the status line, and a left release goes through Choose, which acts on
 * m_hovered. Hit boxes and drawing both start from MapOrigin, so they stay aligned when the window
 * moves.
 */
#include "game/hud/inn_map_wnd.h"

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "foundation/translation_table.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/quick_save.h"
#include "game/objects/building_kinds.h"
#include "game/objects/inn.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_adv.h"
#include "game/view/game_wnd.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/control.h"
#include "ui/text_w.h"

// The window reads the inn records once, when it opens: the game is paused
// while it is open, so nothing changes them meanwhile. Closing from a mouse
// event goes through a posted message, so the window is never deleted under
// the control that passed the event on.

const char CZNUITransportationMap::s_className[] = "CZNUITransportationMap";

namespace {

constexpr uint32_t kIdStatus = 0x1001;
constexpr uint32_t kIdMapArea = 0x1002;
constexpr uint32_t kMsgClose = 0x17051130;
constexpr uint32_t kInnMapWndVkEsc = 27;
constexpr uint32_t kUiRUp = 0x122;
constexpr int16_t kDefaultMarker = 16;
constexpr int32_t kMaxMapWidth = 640, kMaxMapHeight = 480;

// Serves both as the lookup key for the translation and as the text the status line falls back to
// when nothing is under the pointer, so the translation data must match it exactly.
constexpr char kSelectText[] = "Select an inn to visit or rightclick to cancel.";

// Set at the end of the constructor and cleared by the destructor; null means that no map is open.
CZNUITransportationMap* g_innMap = nullptr;

CTranslationTable& GameTexts() {
  // Stands in while no game translation is loaded. Being static, it outlives the call, so the
  // returned reference stays valid.
  static CTranslationTable identity;
  return g_gameTranslation ? *g_gameTranslation : identity;
}

CBitmap* LoadPicture(const char* path) {
  const char* err = nullptr;
  CBitmap* bitmap = LoadBitmapFile(path, &err, false);
  if (!bitmap) GetLog()->Write("Inn travel map: %s: %s\n", path, err ? err : "not loaded");
  return bitmap;
}

void DrawCentred(CDC* dc, CBitmap* marker, int32_t cx, int32_t cy, int32_t transparent) {
  // A marker picture that failed to load is skipped, so a missing file costs its marker and not
  // the whole map.
  if (!marker) return;
  const int32_t w = marker->GetWidth(), h = marker->GetHeight();
  dc->Blit(marker, cx - w / 2, cy - h / 2, w, h, 0, 0, transparent, nullptr);
}

}  // namespace

CZNUITransportationMap* GetTransportationMap() { return g_innMap; }

CZNUITransportationMap::CZNUITransportationMap(CWindow* parent, CZNTownHall* townHall)
    : CUITemplateDlg(parent), m_townHall(townHall) {
  CZNBasicGame* game = GetGame();
  if (game) {
    // The player's own pause counts as a hold: closing the map then leaves
    // the game paused with its pause window back.
    if (PauseHoldCount == 0 && game->IsPaused()) PauseHoldCount = 1;
    // The result is kept because the destructor may release only a hold that this window took;
    // otherwise it would drop another window's hold.
    m_heldPause = HoldGamePause();
  }
  if (const char* err = LoadLayout("gameini/common/transportation.ini", nullptr, nullptr, GameControlRegistry))
    GetLog()->Error("gameini/common/transportation.ini: %s", err);
  CUITemplateDlg::OnCreate();
  if (CWindow* p = Parent()) {
    const TShortRect pr = p->Rect();
    TShortRect r = Rect();
    // Averages the parent's edges to find its middle: edges 0 and 799 give 399.
    r.CenterOn(TShortPoint{static_cast<int16_t>((pr.left + pr.right) / 2), static_cast<int16_t>((pr.top + pr.bottom) / 2)});
    SetRect(r, true, true);
    OnResized();
  }
  m_mapImage = LoadPicture("CurrentGame//global_map.bmp");
  m_enabled = LoadPicture("assets/interface/inn_enabled.bmp");
  m_disabled = LoadPicture("assets/interface/inn_disabled.bmp");
  m_thisMarker = LoadPicture("assets/interface/inn_this.bmp");
  m_selected = LoadPicture("assets/interface/inn_selected.bmp");
  // The top-left pixel of the open marker gives the transparent colour for all four markers, so
  // their pictures must share that background colour.
  m_markerTransparent = m_enabled ? m_enabled->GetPixel(0, 0) : -1;
  m_mapTransparent = m_mapImage ? m_mapImage->GetPixel(0, 0) : 0;
  LoadInnEntries();
  SetStatus(GameTexts().Translate(kSelectText, ""));
  g_innMap = this;
  // Takes the visible flag off the map area. The control stays in the window because MapOrigin and
  // Hover still read its rectangle.
  ModifyChildStyle(kIdMapArea, 0, kUiVisible, true);
  if (Desktop()) Desktop()->SetFocus(this);
}

CZNUITransportationMap::~CZNUITransportationMap() {
  CZNBasicGame* game = GetGame();
  if (Desktop() && game && game->GetMapWindow()) Desktop()->SetFocus(game->GetMapWindow());
  if (m_heldPause) ReleaseGamePause();
  // The comparison keeps the destructor from clearing the registration of a different window.
  if (g_innMap == this) g_innMap = nullptr;
  Invalidate(nullptr, true);
  for (CBitmap* b : {m_mapImage, m_enabled, m_disabled, m_thisMarker, m_selected}) delete b;
}

// Fills m_inns from the records. An index into m_inns need not equal the inn number, since numbers
// without a path are left out: if number 1 has none, number 3 lands at index 2.
void CZNUITransportationMap::LoadInnEntries() {
  m_inns.clear();
  m_thisInn = -1;
  const int32_t count = GetInnCount();
  const int32_t own = m_townHall ? m_townHall->data : -1;
  for (int32_t n = 0; n < count; ++n) {
    const std::string path = GetInnPath(n);
    if (path.empty()) continue;
    InnEntry e;
    const TPoint at = ReadInnPosition(path);
    e.x = at.x;
    e.y = at.y;
    e.state = ReadInnState(path);
    e.name = ReadInnName(path);
    e.displayName = ReadInnDisplayName(path);
    e.mapFolder = ReadInnMapFolder(path);
    e.mapTitle = ReadInnMapTitle(path);
    // Taken before the push, so the size is the index this entry is about to get. It stays -1 when
    // the map was opened without a town hall or the hall's number has no record.
    if (n == own) m_thisInn = static_cast<int32_t>(m_inns.size());
    m_inns.push_back(std::move(e));
  }
}

std::string CZNUITransportationMap::StatusText() const {
  const auto* status = const_cast<CZNUITransportationMap*>(this)->FindChildAs<CUITextW>(kIdStatus);
  return status ? status->GetTextUtf8() : std::string();
}

TShortPoint CZNUITransportationMap::MapOrigin() const {
  CWindow* area = const_cast<CZNUITransportationMap*>(this)->FindChild(static_cast<int32_t>(kIdMapArea));
  const TShortRect r = area ? area->Rect() : Rect();
  return TShortPoint{static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.top + 1)};
}

// The far edges are left + w and top + h, and Hover counts them as inside. A 16-pixel marker
// centred at x = 341 spans 333 to 349, which is 17 columns for the pointer.
TShortRect CZNUITransportationMap::MarkerRect(const InnEntry& entry) const {
  const int16_t w = m_enabled ? m_enabled->GetWidth() : kDefaultMarker;
  const int16_t h = m_enabled ? m_enabled->GetHeight() : kDefaultMarker;
  const TShortPoint o = MapOrigin();
  const int32_t left = o.x + entry.x - w / 2, top = o.y + entry.y - h / 2;
  return TShortRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + w),
                    static_cast<int16_t>(top + h)};
}

void CZNUITransportationMap::SetStatus(const std::string& text) {
  if (auto* status = FindChildAs<CUITextW>(kIdStatus)) status->SetText(text.c_str(), true);
}

void CZNUITransportationMap::PaintOverlay(CDC* dc, const TShortRect& clip) {
  CUITemplateDlg::PaintOverlay(dc, clip);
  if (!dc) return;
  const TShortPoint o = MapOrigin();
  if (m_mapImage) {
    // A larger picture is cropped at its right and bottom, not scaled, so inn positions keep
    // matching its pixels.
    const int32_t w = m_mapImage->GetWidth() < kMaxMapWidth ? m_mapImage->GetWidth() : kMaxMapWidth;
    const int32_t h = m_mapImage->GetHeight() < kMaxMapHeight ? m_mapImage->GetHeight() : kMaxMapHeight;
    dc->Blit(m_mapImage, o.x, o.y, w, h, 0, 0, m_mapTransparent, nullptr);
  }
  // Markers are layered: ordinary inns first, then this inn, then the highlight, so the later ones
  // stay visible where they overlap. This inn is drawn even if its state is hidden.
  for (size_t i = 0; i < m_inns.size(); ++i) {
    const InnEntry& e = m_inns[i];
    if (static_cast<int32_t>(i) == m_thisInn || e.state == kInnHidden) continue;
    DrawCentred(dc, e.state == kInnOpen ? m_enabled : m_disabled, o.x + e.x, o.y + e.y, m_markerTransparent);
  }
  if (m_thisInn >= 0) {
    const InnEntry& e = m_inns[static_cast<size_t>(m_thisInn)];
    DrawCentred(dc, m_thisMarker, o.x + e.x, o.y + e.y, m_markerTransparent);
  }
  if (m_hovered >= 0 && m_hovered != m_thisInn) {
    const InnEntry& e = m_inns[static_cast<size_t>(m_hovered)];
    DrawCentred(dc, m_selected, o.x + e.x, o.y + e.y, m_markerTransparent);
  }
}

void CZNUITransportationMap::Hover(uint32_t code, TShortPoint point) {
  CWindow* area = FindChild(static_cast<int32_t>(kIdMapArea));
  const TShortRect a = area ? area->Rect() : Rect();
  if (point.x < a.left + 1 || point.x > a.right - 1 || point.y < a.top + 1 || point.y > a.bottom - 1) {
    CUIDialog::OnMouseNotify(code, point);
    return;
  }
  CTranslationTable& texts = GameTexts();
  std::string status = texts.Translate(kSelectText, "");
  // The old highlight is invalidated before the search, so it is repainted even when the pointer
  // has moved to empty map.
  if (m_hovered >= 0) {
    const TShortRect r = MarkerRect(m_inns[static_cast<size_t>(m_hovered)]);
    Invalidate(&r, true);
    m_hovered = -1;
  }
  for (size_t i = 0; i < m_inns.size(); ++i) {
    const InnEntry& e = m_inns[i];
    if (e.state == kInnHidden) continue;
    const TShortRect r = MarkerRect(e);
    if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) continue;
    const std::string shown =
        g_localTranslation ? g_localTranslation->Translate(e.displayName.c_str(), "") : e.displayName;
    Invalidate(&r, true);
    char line[512];
    if (e.state == kInnClosed) {
      status = texts.Format(line, sizeof line, "This inn (%s1) is closed.", shown.c_str());
      // The search goes on with m_hovered still -1, so a click on a closed inn does nothing, while
      // a selectable inn overlapping it can still replace the text.
      continue;
    }
    const bool own = static_cast<int32_t>(i) == m_thisInn;
    status = texts.Format(line, sizeof line, own ? "Click this inn (%s1) to cancel." : "Click to visit this inn (%s1).",
                          shown.c_str());
    m_hovered = static_cast<int32_t>(i);
    // Where selectable markers overlap, the one with the lower index wins.
    break;
  }
  SetStatus(status);
}

void CZNUITransportationMap::Choose() {
  if (m_hovered < 0 || m_closing) return;
  // A copy, not a reference: the change-map request deletes this window and m_inns with it while
  // the strings passed to it are still in use.
  const InnEntry hovered = m_inns[static_cast<size_t>(m_hovered)];
  if (m_hovered == m_thisInn) {
    PostClose();
    return;
  }
  auto* adv = KindOf<CZNGameAdv>(GetGame());
  if (!adv) return;
  // Folders decide whether the inn is on the current map. Without a town hall there is no entry to
  // compare with, so the game's current folder is used.
  const bool sameMap = m_thisInn >= 0 ? hovered.mapFolder == m_inns[static_cast<size_t>(m_thisInn)].mapFolder
                                      : hovered.mapFolder == CurrentInnMapFolder();
  if (sameMap) {
    adv->TravelToInn(hovered.name.c_str());
    PostClose();
  } else {
    // The change-map request closes the window (CloseTransportationMap).
    adv->TravelToMapInn(hovered.mapFolder.c_str(), hovered.name.c_str());
  }
}

void CZNUITransportationMap::PostClose() {
  // Set before posting, so a second click that arrives ahead of the close message cannot travel
  // again. It also has to come first because the fallback below deletes this object.
  m_closing = true;
  // A queue that refuses the message: the window goes at once.
  if (PostWindowMessage(this, kMsgClose, 0, 0, 0) != nullptr) CloseTransportationMap();
}

void CZNUITransportationMap::OnMouseNotify(uint32_t code, TShortPoint point) {
  // Dropping the passed-on flag makes events from a child control act like those sent to the
  // window itself.
  switch (code & ~kUiPassedOn) {
    case kUiMouseMove: Hover(code, point); return;
    case kUiLUp: Choose(); return;
    case kUiRUp: PostClose(); return;
    default: CUIDialog::OnMouseNotify(code, point); return;
  }
}

void CZNUITransportationMap::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (code == kUiKeyUp && (value1 & 0xFFFF) == kInnMapWndVkEsc) {
    // Deleted at once: the desktop's key dispatch touches nothing after.
    CloseTransportationMap();
    return;
  }
  CUITemplateDlg::OnNotify(code, value1, value2);
}

int32_t CZNUITransportationMap::OnMessage(HeapMessage* msg) {
  if (msg->id == kMsgClose) {
    // This object is gone after the call, so the method returns without touching a member or the
    // base class.
    CloseTransportationMap();
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void OpenTransportationMap(CZNTownHall* townHall) {
  CDesktop* desktop = GetAppDesktop();
  if (g_innMap || !desktop) return;
  // The pointer is not kept here, because the constructor registers the window in g_innMap.
  new CZNUITransportationMap(desktop, townHall);
}

void CloseTransportationMap() {
  // The destructor clears g_innMap, so a repeated call finds null and does nothing.
  if (g_innMap) delete g_innMap;
}
