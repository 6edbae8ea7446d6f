// The brush strip, the scrolling bitmap and the player combo box (see the
// header).
#include "game/hud/small_controls.h"
#include "game/hud/game_control_registry.h"

#include <vector>

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/gameplay/player.h"
#include "game/shell/basic_game.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/list.h"
#include "ui/template_reader.h"

const char CZNUIBrushSize::s_className[] = "CZNUIBrushSize";
const char CZNUIBmpScrollCtl::s_className[] = "CZNUIBmpScrollCtl";
const char CZNUIPlayerComboBox::s_className[] = "CZNUIPlayerComboBox";

namespace {

// Shared by all player combo boxes and read during Fill, so a new lookup shows up in a box at its
// next Fill.
PlayerNameLookup g_playerNames = nullptr;

// Draws `image` (sx, sy, width, height) at (x, y) clipped to the control.
void BlitInside(CDC* dc, const TShortRect& r, CBitmap* image, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t sx, int32_t sy) {
  // The control's rectangle is intersected with the clip already set, so the image spills neither
  // out of the control nor out of the area being painted. The caller's clip is put back at the
  // end, since later drawing relies on it.
  TShortRect saved;
  dc->GetClipRect(&saved);
  TShortRect clip = r;
  if (saved.left > clip.left) clip.left = saved.left;
  if (saved.top > clip.top) clip.top = saved.top;
  if (saved.right < clip.right) clip.right = saved.right;
  if (saved.bottom < clip.bottom) clip.bottom = saved.bottom;
  // Edges are inclusive: left equal to right is still one column, and only left beyond right is
  // empty. The clip has not been changed yet, so there is nothing to restore.
  if (clip.left > clip.right || clip.top > clip.bottom) return;
  dc->SetClipRect(clip);
  dc->Blit(image, x, y, width, height, sx, sy, -1, nullptr);
  dc->SetClipRect(saved);
}

// Answers an empty string when no game runs or the record is missing; Fill turns that into a
// numbered name.
std::string GamePlayerName(int32_t player) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* p = game ? game->GetPlayer(player) : nullptr;
  return p ? p->playername : std::string();
}

}  // namespace

// ---- CZNUIBrushSize ----

CZNUIBrushSize::CZNUIBrushSize(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style, id, 0, nullptr) {}

CZNUIBrushSize::~CZNUIBrushSize() {
  RunRelease();
  SetImage(nullptr);
}

void CZNUIBrushSize::SetImage(CBitmap* image) {
  // Setting the image the strip already holds gives nothing back, because the strip goes on
  // drawing it.
  if (image != m_image) HudLoaderGiveBack(RES_TYPE_BITMAP, m_image);
  m_image = image;
}

bool CZNUIBrushSize::SetFrames(const std::string& frames) {
  // The length is checked before it is narrowed to int32_t, so m_cellCount stays within 0 to 7 and
  // the loop within m_columns. For "123123123" the first 7 characters are kept and the columns are
  // 0, 1, 2, 0, 1, 2, 0.
  const bool cut = frames.size() > static_cast<size_t>(kBrushSizeMaxCells);
  m_cellCount = cut ? kBrushSizeMaxCells : static_cast<int32_t>(frames.size());
  for (int32_t i = 0; i < m_cellCount; ++i) m_columns[i] = static_cast<unsigned char>(frames[static_cast<size_t>(i)]) - '1';
  return cut;
}

void CZNUIBrushSize::Paint(CDC* dc, const TShortRect&) {
  if (!dc || !m_image) return;
  const TShortRect& r = Rect();
  for (int32_t i = 0; i < m_cellCount; ++i) {
    // The image's first row holds the normal cells and its second row the selected ones. With 20 x
    // 10 cells and frames "123", selected cell 2 is copied from (40, 10) to left + 40. A selected
    // index that matches no cell leaves the whole strip in the first row.
    const int32_t sy = i == m_selected ? m_cellHeight : 0;
    dc->Blit(m_image, r.left + i * m_cellWidth, r.top, m_cellWidth, m_cellHeight, m_cellWidth * m_columns[i], sy, -1,
             nullptr);
  }
}

void CZNUIBrushSize::OnMouseNotify(uint32_t code, TShortPoint point) {
  // A strip without a cell width has no cells to pick.
  if (code == kUiLDown && m_cellWidth > 0) {
    // Integer division turns the distance from the left edge into a cell: with cells 20 wide, a
    // press 45 pixels in gives 45 / 20 = 2.
    m_selected = (point.x - Rect().left) / m_cellWidth;
    Invalidate(nullptr, true);
  }
  // The base class gets every mouse code, and gets it after the selection has changed, so whatever
  // it sets off reads the new cell.
  CUIControl::OnMouseNotify(code, point);
}

// ---- CZNUIBmpScrollCtl ----

CZNUIBmpScrollCtl::CZNUIBmpScrollCtl(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style, id, 0, nullptr) {}

CZNUIBmpScrollCtl::~CZNUIBmpScrollCtl() {
  RunRelease();
  if (m_image) HudLoaderGiveBack(RES_TYPE_BITMAP, m_image);
}

int32_t CZNUIBmpScrollCtl::Start(CBitmap* image, int16_t speed, uint32_t period) {
  // Starting again with the same image keeps it; a different one, or null, gives the old image
  // back first.
  if (image != m_image && m_image) HudLoaderGiveBack(RES_TYPE_BITMAP, m_image);
  m_image = image;
  m_speed = speed;
  // The strip reposts its step after each period: a period of 0 would post
  // it again at the same moment for ever, so it counts as 1 ms.
  m_period = period ? period : 1;
  const uint32_t now = Desktop() ? Desktop()->GetTime() : 0;
  m_startTime = now;
  const uint32_t width = m_image && m_image->GetWidth() > 0 ? static_cast<uint32_t>(m_image->GetWidth()) : 0;
  // The modulo needs a width above 0, so a missing or empty image starts at 0. At time 1234 a 400
  // pixel image starts at 1234 % 400 = 34.
  m_startOffset = width ? now % width : 0;
  m_offset = m_startOffset;
  // The first step is run by hand, due now. Handling it posts the next one, which starts the timer
  // chain, so the start time, offset and period must be set before this point.
  HeapMessage msg;
  msg.id = kBmpScrollTimerMsg;
  msg.sentTime = now;
  msg.dueTime = now;
  OnMessage(&msg);
  return 0;
}

uint32_t CZNUIBmpScrollCtl::OffsetAt(uint32_t due) const {
  const uint32_t width = m_image && m_image->GetWidth() > 0 ? static_cast<uint32_t>(m_image->GetWidth()) : 0;
  if (!width) return 0;
  // Unsigned subtraction gives the right distance even when the millisecond clock has wrapped
  // round to 0 since the start.
  const uint32_t elapsed = due - m_startTime;
  if (m_speed >= 0) return (m_startOffset + elapsed * static_cast<uint32_t>(m_speed) / 1000) % width;
  // A negative speed scrolls the other way: the same distance, subtracted.
  const uint32_t back = elapsed * static_cast<uint32_t>(-static_cast<int32_t>(m_speed)) / 1000 % width;
  return (m_startOffset + width - back) % width;
}

int32_t CZNUIBmpScrollCtl::OnMessage(HeapMessage* msg) {
  if (msg->id != kBmpScrollTimerMsg) return CUIControl::OnMessage(msg);
  // The offset follows the time the message was due, not the time it was handled, so a late
  // delivery adds no error of its own.
  m_offset = OffsetAt(msg->dueTime);
  Invalidate(nullptr, true);
  // Each step posts its successor; without this line the strip would stop after one move.
  PostWindowMessage(this, kBmpScrollTimerMsg, 0, 0, m_period);
  return 0;
}

void CZNUIBmpScrollCtl::Paint(CDC* dc, const TShortRect&) {
  if (!dc || !m_image) return;
  const TShortRect& r = Rect();
  const int32_t w = m_image->GetWidth(), h = m_image->GetHeight();
  // Two copies side by side hide the seam. The offset is below the width w, so together they reach
  // at least w + 1 pixels from the left edge. With w = 400 and offset 34 they start at left - 34
  // and left + 366.
  const int32_t x = r.left - static_cast<int32_t>(m_offset);
  BlitInside(dc, r, m_image, x, r.top, w, h, 0, 0);
  BlitInside(dc, r, m_image, x + w, r.top, w, h, 0, 0);
}

// ---- CZNUIPlayerComboBox ----

void SetPlayerNameLookup(PlayerNameLookup lookup) { g_playerNames = lookup; }

CZNUIPlayerComboBox::CZNUIPlayerComboBox(CWindow* parent) : CUIComboBox(parent) {}

void CZNUIPlayerComboBox::Fill(bool notify) {
  CUISList* list = GetList();
  // The items point into m_names, so they must leave the list before the store is cleared. Without
  // a list the names are still built.
  if (list) list->DeleteItems(0, list->GetCount(), true);
  m_names.clear();
  // Stands in when no game translation is loaded, so that Format can still be called.
  static CTranslationTable empty;
  CTranslationTable* table = g_gameTranslation ? g_gameTranslation : &empty;
  // Offsets are kept instead of pointers, because m_names may move to new memory while it grows.
  std::vector<size_t> starts;
  for (uint32_t i = 0; i < m_count; ++i) {
    std::string name = g_playerNames ? g_playerNames(static_cast<int32_t>(i)) : GamePlayerName(static_cast<int32_t>(i));
    if (name.empty()) {
      char text[256];
      // Players count from 0 but are shown from 1: the unnamed player at index 2 becomes "Player
      // 3".
      name = table->Format(text, sizeof text, "Player %d1", static_cast<int32_t>(i + 1));
    }
    // The store grows with the names: each listed name, zero-ended.
    starts.push_back(m_names.size());
    m_names += name;
    m_names.push_back('\0');
  }
  // The list keeps pointers into the store, which no longer moves.
  if (list)
    for (size_t start : starts) list->InsertItem(m_names.c_str() + start, nullptr, 0, 0, list->GetCount(), true);
  SetCurSel(0, notify);
}

int32_t CZNUIPlayerComboBox::OnMessage(HeapMessage* msg) {
  // The base class handles the message first and its answer is passed on unchanged; the names are
  // read once here, and a later change of name needs another Fill.
  const int32_t answer = CUIComboBox::OnMessage(msg);
  if (msg->id == kUiMsgParentCreated) Fill(true);
  return answer;
}

// ---- loaders ----

const char* UILoadBrushSize(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  // A caller may hand in a control it has already created; a parent is needed only when the
  // control is made here.
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIBrushSize(parent, nullptr, kUiVisible, 0);
  }
  if (CZNUIBrushSize* strip = KindOf<CZNUIBrushSize>(*control)) {
    int16_t x, y;
    CBitmap* image = reader->GetImage("Image", &x, &y);
    if (!image) return HudLoaderMissing("'Image' key not found or has invalid value while loading a 'BrushSize' control!");
    // From here on the strip holds the image and its destructor gives it back, so the error
    // returns below need no clean-up of their own.
    strip->SetImage(image);
    int16_t width, height;
    if (!reader->GetShort("ItemWidth", &width))
      return HudLoaderMissing("'ItemWidth' key not found or has invalid value while loading a 'BrushSize' control!");
    if (!reader->GetShort("ItemHeight", &height))
      return HudLoaderMissing("'ItemHeight' key not found or has invalid value while loading a 'BrushSize' control!");
    strip->SetCellSize(width, height);
    std::string frames;
    // GetText answers non-zero on failure, the reverse of GetShort above.
    if (reader->GetText("Frames", &frames))
      return HudLoaderMissing("'Frames' key not found or has invalid value while loading a 'BrushSize' control!");
    // Too many cells are logged but do not fail the load; the strip works with the first 7.
    if (strip->SetFrames(frames))
      GetLog()->Error("'Frames' of a 'BrushSize' control has more than %d cells; the rest is ignored",
                      kBrushSizeMaxCells);
  }
  return UILoadControl(control, parent, reader);
}

const char* UILoadBmpScroll(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIBmpScrollCtl(parent, nullptr, kUiVisible, 0);
  }
  if (const char* err = UILoadControl(control, parent, reader)) return err;
  CZNUIBmpScrollCtl* strip = KindOf<CZNUIBmpScrollCtl>(*control);
  if (!strip) return nullptr;
  int16_t x, y;
  CBitmap* image = reader->GetImage("Image", &x, &y);
  if (!image) return HudLoaderMissing("Image not found while loading a 'BmpScroll' control!");
  int16_t speed;
  if (!reader->GetShort("Speed", &speed)) {
    // The strip does not hold the image before Start, so this error path has to give it back
    // itself.
    HudLoaderGiveBack(RES_TYPE_BITMAP, image);
    return HudLoaderMissing("'Speed' key not found or has invalid value while loading a 'BmpScroll' control!");
  }
  // The key is optional: the reader's answer is ignored and 10 ms is the preset.
  uint32_t period = 10;
  reader->GetUInt("UpdateTime", &period);
  // Start is virtual, and a non-zero answer from an override becomes a load error; the version in
  // this class answers 0.
  return strip->Start(image, speed, period) ? ERR_INVALIDFORMAT : nullptr;
}

const char* UILoadPlayerCombobox(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIPlayerComboBox(parent);
  }
  if (CZNUIPlayerComboBox* combo = KindOf<CZNUIPlayerComboBox>(*control)) {
    uint32_t count;
    // Without the key the box keeps its present count, 16 for a new one.
    if (reader->GetUInt("NumberPlayers", &count)) combo->SetPlayerCount(count);
  }
  return UILoadCombobox(control, parent, reader);
}
