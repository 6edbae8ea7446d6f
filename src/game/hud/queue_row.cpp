// Icon rows and the building queue (see the header).
#include "game/hud/queue_row.h"

#include <cstdio>
#include <string>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/player.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/help.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "gfx/shared_bitmap.h"
#include "gfx/system.h"
#include "sprites/zn_image.h"
#include "text/wide_font.h"
#include "ui/template_reader.h"

// Lays out, paints and hit-tests a horizontal row of icons, then builds the production queue of
// the selected object on top of it. Paint and hit test share no stored positions: both call
// IconRowLayout from the current rectangle, so they agree as long as the layout fields do not
// change in between. Update and selection messages refill the items from the object's commands,
// Paint hands each visible cell to DrawItem, and mouse codes go through HitIndex to OnItemClick,
// which may queue a cancel command. m_holdTick links the last two paths by delaying the next
// refill after a cancel. The loaders at the end create the controls and hand them their images and
// font.
const char CZNUIQueueVisualization::s_className[] = "CZNUIQueueVisualization";
const char CZNUIBuildingQueue::s_className[] = "CZNUIBuildingQueue";

namespace {

constexpr uint32_t kMouseLDown = 0x111;
constexpr uint32_t kMouseLUp = 0x112;
constexpr uint32_t kMouseLDouble = 0x113;
constexpr uint32_t kMouseRDown = 0x121;
constexpr uint32_t kMouseRUp = 0x122;
constexpr uint32_t kPanelUpdate = 0x17050001;
constexpr uint32_t kPanelSelection = 0x17050002;

// Bounds are inclusive. Rectangles that do not meet give left > right or top > bottom, which the
// caller has to test: columns 0..9 and 20..29 give left 20, right 9.
TShortRect Intersect(const TShortRect& a, const TShortRect& b) {
  TShortRect r;
  r.left = a.left > b.left ? a.left : b.left;
  r.top = a.top > b.top ? a.top : b.top;
  r.right = a.right < b.right ? a.right : b.right;
  r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return r;
}

// Fills (x, y, width, height) with one pixel of `source` (converted to the
// surface by the blitter).
void FillWithPixel(CDC* dc, CBitmap* source, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
  // DrawBar relies on this for a completely full or empty bar: with width 0 the inclusive right
  // edge x + width - 1 would fall left of x.
  if (width <= 0 || height <= 0) return;
  // Same pixel format on both sides: a plain fill of the pixel's value.
  CBitmap* surface = dc->GetBitmap();
  // The value from GetPixel is used unconverted, so it only fits a surface of the same pixel type,
  // and this path is kept to 16-bit surfaces.
  if (surface && surface->GetPixelType() == source->GetPixelType() && surface->GetBitsPerPixel() == 16) {
    const int32_t pixel = source->GetPixel(sx, sy);
    // A negative answer is not a pixel value; the tiling below then does the work.
    if (pixel >= 0) {
      dc->FillRect(TShortRect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width - 1),
                              static_cast<int16_t>(y + height - 1)},
                   static_cast<uint32_t>(pixel));
      return;
    }
  }
  // Corners are inclusive, so equal corners describe exactly one pixel, which the blit repeats
  // over the whole target area.
  const TShortRect one{static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(sx),
                       static_cast<int16_t>(sy)};
  dc->TileBlit(TShortPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)},
               TShortPoint{static_cast<int16_t>(x + width - 1), static_cast<int16_t>(y + height - 1)}, source, one,
               -1, nullptr, 0, 0);
}

// Walks the cells of a row as the paint places them: f(index, clip left,
// clip right, x).
template <class F>
void ForEachCell(const TShortRect& rect, int32_t n, int32_t w, int32_t minSpacing, int32_t maxSpacing, F f) {
  // The first cell is reported before the loop, so an empty row has to leave here or the callback
  // would index an item that does not exist.
  if (n <= 0) return;
  int32_t spacing, step, remainder;
  IconRowLayout(rect, n, w, minSpacing, maxSpacing, &spacing, &step, &remainder);
  int32_t right = rect.left + w;
  f(0, static_cast<int32_t>(rect.left), right, static_cast<int32_t>(rect.left));
  int32_t sum = 0, extra = 0;
  // Each right edge is derived from the one before, and x is that edge minus w. The remainder is
  // handed out by an accumulator: with left 0, width 101, w 30 and n 4 the step is 23 and the
  // remainder 2, sum goes 2, 4 (over 3, so one extra pixel for the next step), and the icons start
  // at 0, 23, 46 and 70.
  for (int32_t k = 1; k < n; ++k) {
    // When icons overlap more than the spacing allows, the clip starts right of the icon's own x.
    // With w 30, spacing 2 and step 23 the second icon is at 23 but is clipped from 32 on, so the
    // first stays whole and the later one loses its left part.
    const int32_t clipLeft = right + spacing;
    right = right + step + extra;
    extra = 0;
    f(k, clipLeft, right, right - w);
    sum += remainder;
    if (sum > n - 1) {
      extra = 1;
      sum -= n - 1;
    }
  }
}

}  // namespace

// Works out spacing and step separately and then reconciles them: the spacing limits how far icons
// spread, the step limits how far they squeeze. Paint and HitIndex both depend on these three
// results, so a change here moves the drawing and the clickable areas together.
void IconRowLayout(const TShortRect& rect, int32_t n, int32_t w, int32_t minSpacing, int32_t maxSpacing,
                   int32_t* spacing, int32_t* step, int32_t* remainder) {
  const int32_t width = rect.right - rect.left + 1;
  // Fewer than two icons have no gap to divide by. The 64-bit product keeps a long row of wide
  // icons from wrapping, and a negative result means the icons have to overlap.
  int32_t s = n < 2 ? 1 : static_cast<int32_t>((width - static_cast<int64_t>(n) * w) / (n - 1));
  if (s > maxSpacing) s = maxSpacing;
  else if (s < minSpacing) s = minSpacing;
  int32_t st = 0, rem = 0;
  // A row no wider than one icon keeps every icon at the left edge.
  if (n > 1 && width > w) {
    // Spreads the distance the last icon has to travel over the n - 1 steps. Width 100, w 30 and n
    // 4 give 70 / 3, a step of 23 with 1 pixel left over.
    st = (width - w) / (n - 1);
    rem = (width - w) % (n - 1);
  }
  // The row has more room than the capped spacing may use, so it is packed to the left instead of
  // stretched. Width 200, w 30, n 3 and a maximum spacing of 5 first give a step of 85, which
  // becomes 35 with no remainder.
  if (w + s < st) {
    st = w + s;
    rem = 0;
  }
  *spacing = s;
  *step = st;
  *remainder = rem;
}

// ---- CZNUIQueueVisualization ----

// A row draws only its icons, never its whole rectangle: it is transparent,
// so what lies behind it (the bar's back, a row under it) is drawn first and
// its own repaints are not hidden by a row stacked over it in the same area.
CZNUIQueueVisualization::CZNUIQueueVisualization(CWindow* parent, const TShortRect* rect, uint32_t style,
                                                 uint32_t id)
    : CUIControl(parent, rect, style | kUiTransparent, id, 0, nullptr) {}

// The setters also serve as the release: passing null hands a held gradient or font back to the
// cache.
CZNUIQueueVisualization::~CZNUIQueueVisualization() {
  RunRelease();
  SetGradient(nullptr);
  SetFont(nullptr);
}

// Takes over the caller's hold on the bitmap. Setting the bitmap already held must not give it
// back, since the row would go on drawing with it.
void CZNUIQueueVisualization::SetGradient(CBitmap* gradient) {
  if (gradient != m_gradient) HudLoaderGiveBack(RES_TYPE_BITMAP, m_gradient);
  m_gradient = gradient;
}

// Same ownership rule as SetGradient, with the cache type of a font.
void CZNUIQueueVisualization::SetFont(CWideFont* font) {
  if (font != m_font) HudLoaderGiveBack(RES_TYPE_WIDE_FONT, m_font);
  m_font = font;
}

// Entries behind the removed one move down by one index, so a caller removing several has to work
// from the highest index to the lowest.
void CZNUIQueueVisualization::RemoveItem(int32_t index) {
  if (index >= 0 && index < ItemCount()) m_items.erase(m_items.begin() + index);
}

// The pointer leads into the item vector; adding, removing or clearing items can make it invalid,
// so read what is needed before changing the list.
QueueVisualizationItem* CZNUIQueueVisualization::ItemAt(int32_t index) {
  return index >= 0 && index < ItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

const QueueVisualizationItem* CZNUIQueueVisualization::ItemAt(int32_t index) const {
  return index >= 0 && index < ItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

bool CZNUIQueueVisualization::RowShown() const { return HudConditionRelationTest(relationMask); }

// Uses the same cell walk as Paint, so the reported positions include the spread remainder pixels.
std::vector<int32_t> CZNUIQueueVisualization::ItemLefts() const {
  std::vector<int32_t> lefts;
  ForEachCell(Rect(), ItemCount(), iconWidth, minSpacing, maxSpacing,
              [&](int32_t, int32_t, int32_t, int32_t x) { lefts.push_back(x); });
  return lefts;
}

// Inverts the layout arithmetically instead of walking the cells. A gap between two icons counts
// for the icon on its left.
int32_t CZNUIQueueVisualization::HitIndex(TShortPoint point) const {
  const TShortRect& r = Rect();
  // Both ends are exclusive: top 10, iconY 4 and iconHeight 32 accept y from 15 to 45.
  if (!(r.top + iconY < point.y && point.y < r.top + iconY + iconHeight)) return -1;
  const int32_t n = ItemCount();
  if (n == 0) return -1;
  int32_t spacing, step, remainder;
  IconRowLayout(r, n, iconWidth, minSpacing, maxSpacing, &spacing, &step, &remainder);
  // Taking off one spacing makes the gap after an icon belong to that icon, so everything before
  // the end of the first gap is item 0.
  const int32_t e = point.x - r.left - spacing;
  int32_t index;
  if (e < iconWidth) {
    index = 0;
  } else {
    // 64 bits: a wide row's product must not wrap.
    const int64_t divisor = static_cast<int64_t>(remainder) + static_cast<int64_t>(n - 1) * step;
    // A single icon, or a row collapsed onto the left edge, has nothing to hit beyond item 0, and
    // the division below needs a positive divisor.
    if (n < 2 || divisor <= 0) return -1;
    // The divisor is the distance between the right edges of the first and last icons. With left
    // 0, w 30, n 3, step 35 and spacing 5 it is 70: x 64 gives 29 * 2 / 70 + 1 = 1, x 70 gives 35
    // * 2 / 70 + 1 = 2, and x 105 gives 3, which the range check turns into -1.
    index = static_cast<int32_t>(static_cast<int64_t>(e - iconWidth) * (n - 1) / divisor + 1);
  }
  return index >= 0 && index < n ? index : -1;
}

// Narrows the clip to one cell at a time, so DrawItem can draw whole pictures without knowing
// which part of them is covered.
void CZNUIQueueVisualization::Paint(CDC* dc, const TShortRect&) {
  if (!dc || m_items.empty() || !RowShown()) return;
  TShortRect saved;
  dc->GetClipRect(&saved);
  const TShortRect& r = Rect();
  ForEachCell(r, ItemCount(), iconWidth, minSpacing, maxSpacing,
              [&](int32_t k, int32_t clipLeft, int32_t clipRight, int32_t x) {
                const TShortRect cell{static_cast<int16_t>(clipLeft), r.top, static_cast<int16_t>(clipRight),
                                      r.bottom};
                const TShortRect c = Intersect(cell, saved);
                // A cell outside the area being repainted is skipped, and the clip is never set to
                // an inverted rectangle.
                if (c.left > c.right || c.top > c.bottom) return;
                dc->SetClipRect(c);
                DrawItem(dc, m_items[static_cast<size_t>(k)], x);
              });
  // The last cell's clip would otherwise confine whatever is drawn next through this dc.
  dc->SetClipRect(saved);
}

// Takes its colours from the gradient image: the top-left pixel fills the done part, the top-right
// pixel fills the rest, and the image itself makes the transition where the two meet. With
// healthWidth 40, value 10 and maximum 40, 10 pixels are filled and 30 remain.
void CZNUIQueueVisualization::DrawBar(CDC* dc, const QueueVisualizationItem& item, int32_t x) {
  if (!m_gradient || healthWidth <= 0) return;
  const uint32_t value = static_cast<uint32_t>(item.value), maximum = static_cast<uint32_t>(item.maximum);
  // Unsigned: a value of -1 fills the whole bar, and so does a maximum of 0.
  const int32_t filled = value < maximum ? static_cast<int32_t>(static_cast<uint64_t>(healthWidth) * value / maximum)
                                         : healthWidth;
  const int32_t left0 = x + (iconWidth - healthWidth) / 2;
  const int32_t y = Rect().top + healthBarY;
  const int32_t gw = m_gradient->GetWidth(), gh = m_gradient->GetHeight();
  FillWithPixel(dc, m_gradient, 0, 0, left0, y, filled, gh);
  const int32_t rest = healthWidth - filled;
  FillWithPixel(dc, m_gradient, gw - 1, 0, left0 + filled, y, rest, gh);
  // Drawn after the plain fill because it covers the start of it; the width is cut to the rest so
  // that the gradient does not run past the bar's end.
  if (rest > 0) dc->Blit(m_gradient, left0 + filled, y, rest < gw ? rest : gw, gh, 0, 0, -1, nullptr);
}

// The order of drawing decides what covers what: normally icon, bar, overlay, number. With
// reverseDraw the icon comes after bar and overlay and hides them where they meet, while the
// number stays on top in both cases.
void CZNUIQueueVisualization::DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) {
  const int32_t top = Rect().top;
  auto drawIcon = [&]() {
    if (!item.icon) return;
    const int32_t pw = item.icon->GetWidth();
    // Centres the picture in the cell by its own width; one wider than iconWidth starts left of x
    // and is cut by the clip that Paint has set.
    dc->Blit(item.icon, x + (iconWidth - pw) / 2, top + iconY, pw, item.icon->GetHeight(), 0, 0,
             item.transparent ? item.icon->GetPixel(0, 0) : -1, nullptr);
  };
  if (!reverseDraw) drawIcon();
  if (item.maximum != -1) DrawBar(dc, item, x);
  if (item.overlay) {
    const int32_t ow = item.overlay->GetWidth();
    dc->Blit(item.overlay, x + (iconWidth - ow) / 2, top, ow, item.overlay->GetHeight(), 0, 0,
             item.overlay->GetPixel(20, 20), nullptr);
  }
  if (reverseDraw) drawIcon();
  if (item.number != -1 && m_font) {
    // Enough for any 32-bit value: the longest text, -2147483648, takes 11 characters and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", item.number);
    TColor c;
    // The casts keep the low byte after each shift, so 0xFF8000 becomes red 255, green 128, blue
    // 0.
    c.red = static_cast<uint8_t>(textColor >> 16);
    c.green = static_cast<uint8_t>(textColor >> 8);
    c.blue = static_cast<uint8_t>(textColor);
    uint32_t pixel = 0;
    dc->ColorFromRGB(c, &pixel);
    const int32_t tw = MeasureTextW(m_font, text, -1);
    DrawTextW(dc, m_font, x + (iconWidth - tw) / 2, top + numberY, text, -1, pixel);
  }
}

void CZNUIQueueVisualization::OnItemClick(int32_t, int32_t) {}

std::string CZNUIQueueVisualization::DescribeItem(int32_t) const { return "-"; }

// Asks the application's system object first and the desktop's if there is none; with neither, no
// key counts as held.
bool CZNUIQueueVisualization::KeyHeld(uint32_t vk) const {
  CSystem* system = GetAppSystem();
  if (!system && Desktop()) system = Desktop()->GetSystem();
  return system && system->IsKeyDown(vk);
}

// Turns raw mouse codes into item events. The pointer's item is worked out once, a change of it is
// reported first, and then the code itself is handled. A hidden row reports nothing, but the base
// control still receives the notification.
void CZNUIQueueVisualization::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (RowShown()) {
    const int32_t i = HitIndex(point);
    if (i != m_hovered) {
      m_hovered = i;
      OnItemClick(i, kRowHover);
    }
    switch (code) {
      case kMouseEnter:
        m_hovered = i;
        // Reported even if the index did not change, so a handler can get the same hover index
        // twice in a row.
        OnItemClick(i, kRowHover);
        break;
      case kMouseLeave:
        m_hovered = -1;
        OnItemClick(-1, kRowHover);
        break;
      case kMouseLDown:
      case kMouseRDown:
        m_pressed = i;
        // Capture keeps the release coming to this row when the pointer has left it, so m_pressed
        // gets reset.
        if (Desktop()) Desktop()->SetCapture(this);
        break;
      case kMouseLUp:
        // A click needs press and release on the same item; dragging to another one cancels it.
        // The test against -1 rules out a press and release that both missed the icons.
        if (i == m_pressed && i != -1) {
          // The first key held wins: Shift before Ctrl before Alt, so Shift with Ctrl is a Shift
          // click.
          const int32_t kind = KeyHeld(16)   ? kRowClickShift
                               : KeyHeld(17) ? kRowClickCtrl
                               : KeyHeld(18) ? kRowClickAlt
                                             : kRowClick;
          OnItemClick(i, kind);
        }
        // OnItemClick has already run and may have moved the capture elsewhere, so it is dropped
        // only if this row still holds it.
        if (Desktop() && Desktop()->GetCapture() == this) Desktop()->SetCapture(nullptr);
        m_pressed = -1;
        break;
      case kMouseRUp:
        if (i == m_pressed && i != -1) OnItemClick(i, kRowRightClick);
        if (Desktop() && Desktop()->GetCapture() == this) Desktop()->SetCapture(nullptr);
        m_pressed = -1;
        break;
      case kMouseLDouble:
        if (i != -1) OnItemClick(i, kRowDoubleClick);
        break;
      default:
        break;
    }
  }
  CUIControl::OnMouseNotify(code, point);
}

// ---- CZNUIBuildingQueue ----

CZNUIBuildingQueue::CZNUIBuildingQueue(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CZNUIQueueVisualization(parent, rect, style, id) {}

CZNUIBuildingQueue::~CZNUIBuildingQueue() {
  RunRelease();
  SetFrames(nullptr, nullptr);
  SetBackImage(nullptr);
}

// Each frame is compared on its own, so a caller can replace one and pass the current other one,
// as the loader does.
void CZNUIBuildingQueue::SetFrames(CBitmap* train, CBitmap* wait) {
  if (train != m_trainFrame) HudLoaderGiveBack(RES_TYPE_BITMAP, m_trainFrame);
  if (wait != m_waitFrame) HudLoaderGiveBack(RES_TYPE_BITMAP, m_waitFrame);
  m_trainFrame = train;
  m_waitFrame = wait;
}

// Takes ownership and deletes the previous image; passing the image already set leaves it alone.
void CZNUIBuildingQueue::SetBackImage(CZNImage* image) {
  if (image != m_back) delete m_back;
  m_back = image;
}

// Scales elapsed time to 0..iconWidth: start 1000, end 5000, now 2000 and width 40 give 10. Times
// outside the range are not clamped here; DrawBar compares unsigned, so both a negative value and
// one above the maximum show a full bar.
int32_t CZNUIBuildingQueue::ProductionValue(uint32_t now, uint32_t start, uint32_t end, int32_t iconWidth) {
  if (!(start < end)) return -1;
  // 64 bits: a long production times a wide icon must not wrap.
  const int64_t elapsed = static_cast<int64_t>(now) - static_cast<int64_t>(start);
  return static_cast<int32_t>(elapsed * iconWidth / static_cast<int64_t>(end - start));
}

// Item i stands for command i, so item 0 is the running command.
void CZNUIBuildingQueue::FillBuildingQueue(CZNScriptObj* object) {
  ClearItems();
  if (!object) return;
  const CZNCmd* running = object->GetCommand(0);
  if (running && (running->method == "idle" || running->method == "broken")) return;
  const int32_t count = object->GetCommandCount();
  for (int32_t i = 0; i < count; ++i) {
    const CZNCmd* command = object->GetCommand(static_cast<uint32_t>(i));
    const TUCmdInfo* d = command ? command->description : nullptr;
    if (!d) {
      // Drops the items already added as well, so that a partial queue is never shown.
      ClearItems();
      return;
    }
    QueueVisualizationItem item;
    item.icon = d->queueIcon ? d->queueIcon->bitmap : nullptr;
    item.transparent = d->transparentIcon ? 1 : 0;
    item.overlay = m_waitFrame;
    // The first word finds the description again for the name and help text, the second tells
    // CancelEntry which queued command to cancel.
    item.words[0] = static_cast<uint32_t>(d->id);
    item.words[1] = static_cast<uint32_t>(command->id);
    AddItem(item);
  }
}

// Refills the row on the update and selection messages and passes every message on to the base.
// Without a selected script object the row is emptied whatever the message is.
int32_t CZNUIBuildingQueue::OnMessage(HeapMessage* msg) {
  UserInput* input = GetUserInput();
  CZNScriptObj* object = input ? KindOf<CZNScriptObj>(input->GetFirstSelected()) : nullptr;
  if (!object) {
    ClearItems();
    return CZNUIQueueVisualization::OnMessage(msg);
  }
  // The hold belongs to the object whose entry was cancelled; a new selection has to show its own
  // queue at once.
  if (msg->id == kPanelSelection) m_holdTick = 0;
  if (msg->id != kPanelUpdate && msg->id != kPanelSelection) return CZNUIQueueVisualization::OnMessage(msg);
  CZNBasicGame* game = GetGame();
  const uint32_t tick = game ? game->GetGameTime().GetTickCounter() : 0;
  // While the hold lasts, the object may still list the cancelled command, and a refill would
  // bring its icon back. A cancel at tick 100 holds until 102, so updates at 100 and 101 leave the
  // row as it is.
  if (tick >= m_holdTick) {
    ClearItems();
    Invalidate(nullptr, true);
    const auto* building = KindOf<CZNBuilding>(object);
    // A building in damage state 3 shows its queue even when the condition fails. In the other
    // branch the row stays empty, since it was cleared above.
    if (m_condition.Test() || (building && building->GetDamageState() == 3)) {
      ModifyStyle(0, kUiInactive, false);
      FillBuildingQueue(object);
      // FillBuildingQueue gave every item the wait frame; the running one gets the train frame and
      // a bar here. The maximum is iconWidth because ProductionValue scales to that width.
      if (QueueVisualizationItem* first = ItemAt(0)) {
        first->overlay = m_trainFrame;
        first->maximum = iconWidth;
        first->value = ProductionValue(game ? game->GetGameTimeValue() : 0, object->GetProgressStart(),
                                       object->GetProgressFinish(), iconWidth);
      }
    } else {
      ModifyStyle(kUiInactive, 0, true);
    }
  }
  return CZNUIQueueVisualization::OnMessage(msg);
}

// Draws the back image first, coloured for the selected object's player, so that the base drawing
// lands on top of it. Without a selection only the base drawing is done.
void CZNUIBuildingQueue::DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) {
  UserInput* input = GetUserInput();
  const auto* object = input ? KindOf<CZNScriptObj>(input->GetFirstSelected()) : nullptr;
  if (m_back && object) {
    ImageDrawParams params;
    params.ops.Add(SHADER_OP_PLAYER_RAMP, object->GetPlayerNumber() + 1);
    // The back image's top is the control's top (paint coordinates are the
    // window's).
    m_back->BlitFrame(dc, x, Rect().top, &params);
  }
  CZNUIQueueVisualization::DrawItem(dc, item, x);
}

std::string CZNUIBuildingQueue::DescribeItem(int32_t index) const {
  const QueueVisualizationItem* item = ItemAt(index);
  // Looked up by id on each call, because the item holds no pointer to the description. A missing
  // item, registry or description ends in "-".
  const TUCmdInfo* d = item && g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(static_cast<int32_t>(item->words[0]))
                                             : nullptr;
  return d ? d->GetName() : std::string("-");
}

// Right click opens help; Ctrl click cancels the entry and all behind it; the other click kinds,
// double click included, cancel just the one entry.
void CZNUIBuildingQueue::OnItemClick(int32_t index, int32_t kind) {
  // Has to come first: hover events arrive whenever the pointer changes items and would otherwise
  // cancel entries.
  if (kind == kRowHover) return;
  CZNBasicGame* game = GetGame();
  // Cancelling issues a command, which must not happen while a replay is being played back.
  if (!game || game->IsReplayPlayback()) return;
  const CZNPlayer* local = game->GetLocalPlayer();
  if (!local || local->status != 1) return;
  UserInput* input = GetUserInput();
  CZNScriptObj* object = input ? KindOf<CZNScriptObj>(input->GetFirstSelected()) : nullptr;
  if (!object || index < 0 || index >= ItemCount()) return;
  // The row can be older than the object's state while a refill is on hold, so the state is
  // checked again at the click.
  if (object->GetMethod() == "idle" || object->GetMethod() == "broken") return;
  if (kind == kRowRightClick) {
    auto* panel = KindOf<CZNInterfaceWnd>(Parent());
    if (!panel || !panel->IsHelpReady()) return;
    const QueueVisualizationItem* item = ItemAt(index);
    const TUCmdInfo* d = g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(static_cast<int32_t>(item->words[0])) : nullptr;
    // The command's own help topic comes first; without one the general topic from the constants
    // is opened, if it is set.
    if (d && !d->help.empty()) {
      OpenHelp(d->help.c_str());
    } else if (const char* topic = g_constIni ? g_constIni->GetString("GamePlay", "UpperInterfaceHelp") : nullptr) {
      OpenHelp(topic);
    }
    return;
  }
  if (kind == kRowClickCtrl) {
    // Runs from the end because each cancel removes its item: with 5 entries and a Ctrl click on
    // index 2 it cancels 4, 3 and 2, and the lower indices stay valid throughout.
    for (int32_t i = ItemCount() - 1; i >= index; --i) CancelEntry(i);
  } else {
    CancelEntry(index);
  }
}

void CZNUIBuildingQueue::CancelEntry(int32_t index) {
  CZNBasicGame* game = GetGame();
  UserInput* input = GetUserInput();
  const auto* object = input ? KindOf<CZNScriptObj>(input->GetFirstSelected()) : nullptr;
  const QueueVisualizationItem* item = ItemAt(index);
  if (!game || !object || !item) return;
  auto* cancel = new CZNCmdCancelCmd();
  cancel->SetPlayer(game->GetLocalPlayer());
  cancel->object = object->handle;
  // Has to be read before RemoveItem, which leaves the item pointer unusable.
  cancel->cmdId = static_cast<int32_t>(item->words[1]);
  game->QueueCommand(cancel);
  RemoveItem(index);
  // Several cancels within one tick set the same hold, so a Ctrl click does not lengthen it.
  m_holdTick = game->GetGameTime().GetTickCounter() + 2;
  Invalidate(nullptr, true);
}

// ---- loaders ----

namespace {

}  // namespace

// Accepts an existing control, so loaders of derived rows can create their own type and then pass
// it here for the shared keys. A control that is not a row goes straight to the base loader.
const char* UILoadQueueVisualization(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIQueueVisualization(parent, nullptr, kUiVisible, 0);
  }
  CZNUIQueueVisualization* row = KindOf<CZNUIQueueVisualization>(*control);
  if (!row) return UILoadControl(control, parent, reader);
  CObject* fontObject = reader->GetResource("Font", RES_TYPE_WIDE_FONT);
  CWideFont* font = dynamic_cast<CWideFont*>(fontObject);
  if (!font) {
    // The resource may exist but be of another type; it was still taken from the cache and has to
    // go back.
    HudLoaderGiveBack(RES_TYPE_WIDE_FONT, fontObject);
    return HudLoaderMissing("'Font' key not found or has invalid value while loading a 'QueueVisualization' control!");
  }
  // Handed over right away, so a later error return leaves the font to the row's destructor.
  row->SetFont(font);
  // Unlike the other keys, a missing text colour is only logged and loading goes on.
  if (!reader->GetColor("TextColor", &row->textColor))
    GetLog()->Error("'TextColor' key not found while loading a 'QueueVisualization' control!");
  const struct {
    const char* key;
    int32_t* field;
    const char* message;
  } kKeys[] = {
      {"IconWidth", &row->iconWidth, "'IconWidth' key not found while loading a 'QueueVisualization' control!"},
      {"IconHeight", &row->iconHeight, "'IconHeight' key not found while loading a 'QueueVisualization' control!"},
      {"MinIconSpace", &row->minSpacing, "'MinIconSpace' key not found while loading a 'QueueVisualization' control!"},
      {"MaxIconSpace", &row->maxSpacing, "'MaxIconSpace' key not found while loading a 'QueueVisualization' control!"},
      {"HealthWidth", &row->healthWidth, "'HealthWidth' key not found while loading a 'QueueVisualization' control!"},
      {"IconYPosition", &row->iconY, "'IconYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"HealthBarYPosition", &row->healthBarY,
       "'HealthBarYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"NumberYPosition", &row->numberY,
       "'NumberYPosition' key not found while loading a 'QueueVisualization' control!"},
  };
  for (const auto& k : kKeys) {
    // Unsigned keys stored as 32-bit words: MinIconSpace may be negative.
    uint32_t v;
    // A negative number fails the unsigned read and is read as signed instead; the cast to
    // unsigned and back preserves it, so -5 stays -5.
    if (!reader->GetUInt(k.key, &v)) {
      int32_t s;
      if (!reader->GetInt(k.key, &s)) return HudLoaderMissing(k.message);
      v = static_cast<uint32_t>(s);
    }
    // Sizes and positions are screen pixels: kept in the 16-bit range of
    // window coordinates, so the layout's sums never overflow.
    const int32_t signedValue = static_cast<int32_t>(v);
    *k.field = signedValue < -32768 ? -32768 : signedValue > 32767 ? 32767 : signedValue;
  }
  int16_t x, y;
  CBitmap* gradient = reader->GetImage("GradientImage", &x, &y);
  if (!gradient) return HudLoaderMissing("'GradientImage' key not found or has invalid value while loading a 'QueueVisualization' control!");
  row->SetGradient(gradient);
  std::string value;
  // GetText answers with an error or null, so the mere presence of the key turns reverse drawing
  // on, whatever its value.
  row->reverseDraw = reader->GetText("ReverseDraw", &value) ? 0 : 1;
  row->relationMask = ReadRelationFlags(reader);
  return UILoadControl(control, parent, reader);
}

// Creates the derived control before calling the shared loader, which would otherwise make a plain
// row. The queue's own images are read first, and a missing one stops the load.
const char* UILoadBuildingQueue(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIBuildingQueue(parent, nullptr, kUiVisible, 0);
  }
  if (CZNUIBuildingQueue* queue = KindOf<CZNUIBuildingQueue>(*control)) {
    int16_t x, y;
    CBitmap* train = reader->GetImage("TrainFrameImage", &x, &y);
    if (!train) return HudLoaderMissing("'TrainFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!");
    // Stored before the second image is read, so the control already owns the first if the second
    // is missing.
    queue->SetFrames(train, queue->WaitFrame());
    CBitmap* wait = reader->GetImage("WaitFrameImage", &x, &y);
    if (!wait) return HudLoaderMissing("'WaitFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!");
    queue->SetFrames(train, wait);
    std::string file;
    CZNImage* back = nullptr;
    const char* err = reader->GetText("BackImage", &file) ? ERR_NOTFOUND : OpenZNImageFile(file.c_str(), &back);
    if (err) {
      // The failed open may or may not have set the pointer; deleting null does nothing.
      delete back;
      return HudLoaderMissing("'BackImage' key not found or has invalid value while loading a 'BuildingQueue' control!");
    }
    queue->SetBackImage(back);
    ReadHudCondition(reader, &queue->Condition());
  }
  return UILoadQueueVisualization(control, parent, reader);
}
