// Frames, backgrounds, dark frames and the image button.
#include "ui/frame.h"

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "gfx/window_internal.h"
#include "text/image.h"

DM_DEFINE_CLASS(CUIFrame)
DM_DEFINE_CLASS(CUIBkgnd)
DM_DEFINE_CLASS(CUIDarkFrame)
DM_DEFINE_CLASS(CUIImgButton)

// ---- CUIFrame ----

CUIFrame::CUIFrame(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                   uint32_t targetId)
    : CUIControl(parent, rect, style, id, targetId, nullptr) {}

// The release callback runs while the frame's own members still exist; the bitmap is borrowed and
// is not deleted here.
CUIFrame::~CUIFrame() { RunRelease(); }

// The strip sizes have to be known before the rect is filled in and the dividers are clipped. A
// null bitmap gives strips of size 0, no key and dividers of 0.
const char* CUIFrame::SetImage(CBitmap* bitmap, int32_t keyX, int32_t keyY, int32_t rows,
                               int16_t dividerX, int16_t dividerWidth, int16_t dividerY,
                               int16_t dividerHeight) {
  m_bitmap = bitmap;
  m_key = bitmap ? bitmap->GetPixel(keyX, keyY) : -1;
  // The keyed pixels are holes: a repaint that started at the frame (the
  // deepest window over most of the area) would leave stale pixels there,
  // and a repaint that started lower would draw what lies below, so the
  // same place would look different after each.
  if (m_key != -1) ModifyStyle(kUiTransparent, 0, false);
  else ModifyStyle(0, kUiTransparent, false);
  m_rows = static_cast<int16_t>(rows < 1 ? 1 : rows);
  m_row = 0;
  m_stripW = bitmap ? bitmap->GetWidth() : 0;
  // The division drops a remainder: a bitmap 50 high with 3 rows gives strips of 16, and the last
  // 2 lines are not used.
  m_stripH = bitmap ? static_cast<int16_t>(bitmap->GetHeight() / m_rows) : 0;
  TShortRect r = Rect();
  bool resized = false;
  // Edges are inclusive, so an empty width is right == left - 1: left 10, right 9 and a strip of
  // 40 give right 49. Width and height are tested apart, so a rect with only one of them set keeps
  // that one.
  if (r.right == r.left - 1) r.right = static_cast<int16_t>(r.right + m_stripW), resized = true;
  if (r.bottom == r.top - 1) r.bottom = static_cast<int16_t>(r.bottom + m_stripH), resized = true;
  if (resized) SetRect(r, false, false);
  // Limits a divider to 0..total. With total 40, start 30 and size 20 the size becomes 10; start
  // 50 becomes 40 with size 0. A negative start moves to 0 and does not shorten the size.
  auto clip = [](int16_t* at, int16_t* size, int16_t total) {
    if (*at < 0) *at = 0;
    if (*size < 0) *size = 0;
    if (*at >= total) {
      *at = total;
      *size = 0;
    } else if (*size > total - *at) {
      *size = static_cast<int16_t>(total - *at);
    }
  };
  m_divX = dividerX, m_divW = dividerWidth, m_divY = dividerY, m_divH = dividerHeight;
  clip(&m_divX, &m_divW, m_stripW);
  // Vertical dividers count within one strip, not the whole bitmap, so the strip height is the
  // limit.
  clip(&m_divY, &m_divH, m_stripH);
  return nullptr;
}

void CUIFrame::SetRow(int32_t row, bool redraw) {
  if (!redraw) return;
  // The second modulo brings negative rows into range: with 4 rows, -1 gives 3 and 5 gives 1.
  const int16_t next = static_cast<int16_t>(m_rows > 0 ? ((row % m_rows) + m_rows) % m_rows : 0);
  if (next == m_row) return;
  m_row = next;
  Invalidate(nullptr, true);
}

void CUIFrame::Paint(CDC* dc, const TShortRect&) {
  // A bitmap with fewer lines than rows has strips of height 0, which would make the source rect
  // below end before it starts.
  if (!m_bitmap || m_stripW <= 0 || m_stripH <= 0) return;
  const int16_t top = static_cast<int16_t>(m_row * m_stripH);
  const TShortRect source{0, top, static_cast<int16_t>(m_bitmap->GetWidth() - 1),
                          static_cast<int16_t>(top + m_stripH - 1)};
  dc->DrawFrame(Rect(), m_bitmap, source, m_divX, m_divW, m_divY, m_divH, m_key, nullptr);
}

// The cases break instead of returning, so the control handling also sees these messages and
// supplies the result.
int32_t CUIFrame::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case 0x8008000:
      ModifyStyle(kUiVisible, 0, true);
      break;
    case 0x8008001:
      ModifyStyle(0, kUiVisible, true);
      break;
    case 0x8008002:
      if (Parent()) Parent()->BringToFront(this, true);
      break;
    default:
      break;
  }
  return CUIControl::OnMessage(msg);
}

// ---- CUIBkgnd ----

CUIBkgnd::CUIBkgnd(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                   uint32_t targetId)
    : CUIControl(parent, rect, style, id, targetId, nullptr) {}

CUIBkgnd::~CUIBkgnd() { RunRelease(); }

void CUIBkgnd::SetColors(const uint32_t* fill, const uint32_t* c1, const uint32_t* c2,
                         const uint32_t* c3, const uint32_t* c4) {
  if (fill) {
    m_fill = *fill;
    m_hasFill = true;
    ModifyStyle(0, kUiTransparent, true);
  } else {
    ModifyStyle(kUiTransparent, 0, true);
  }
  // Colour 1 fills both outer entries and colour 2 then replaces the second, so this order
  // matters. Colour 2 alone leaves the first entry as it was, 0 at the start.
  if (c1) m_colors[0] = m_colors[1] = *c1, m_hasOuter = true;
  if (c2) m_colors[1] = *c2, m_hasOuter = true;
  if (c3) m_colors[2] = m_colors[3] = *c3, m_hasInner = true;
  if (c4) m_colors[3] = *c4, m_hasInner = true;
  // Pixel values depend on the drawing target, so the colours are only marked here and Paint
  // converts them when it has a device context.
  ModifyStyle(kUiColorUpdate, 0, false);
  Invalidate(nullptr, true);
}

namespace {

// Splits 0x00RRGGBB into bytes: 0x123456 gives red 0x12, green 0x34 and blue 0x56.
uint32_t PixelOf(CDC* dc, uint32_t rgb) {
  TColor c;
  c.red = static_cast<uint8_t>(rgb >> 16);
  c.green = static_cast<uint8_t>(rgb >> 8);
  c.blue = static_cast<uint8_t>(rgb);
  uint32_t value = 0;
  dc->ColorFromRGB(c, &value);
  return value;
}

}  // namespace

void CUIBkgnd::Paint(CDC* dc, const TShortRect&) {
  if (GetStyle() & kUiColorUpdate) {
    if (m_hasFill) m_fillPixel = PixelOf(dc, m_fill);
    if (m_hasOuter) {
      m_pixels[0] = PixelOf(dc, m_colors[0]);
      // An equal second colour reuses the pixel just converted.
      m_pixels[1] = m_colors[1] == m_colors[0] ? m_pixels[0] : PixelOf(dc, m_colors[1]);
    }
    if (m_hasInner) {
      m_pixels[2] = PixelOf(dc, m_colors[2]);
      m_pixels[3] = m_colors[3] == m_colors[2] ? m_pixels[2] : PixelOf(dc, m_colors[3]);
    }
    // Cleared without a redraw, since asking for one inside Paint would cause another paint.
    ModifyStyle(0, kUiColorUpdate, false);
  }
  const TShortRect r = Rect();
  // The fill covers the whole rect, so it must come before the borders, the inner of which lies
  // one pixel further in.
  if (m_hasFill) dc->FillRect(r, m_fillPixel);
  if (m_hasOuter) dc->Draw3DRect(r, m_pixels[0], m_pixels[1]);
  if (m_hasInner) {
    const TShortRect inner{static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.top + 1),
                           static_cast<int16_t>(r.right - 1), static_cast<int16_t>(r.bottom - 1)};
    dc->Draw3DRect(inner, m_pixels[2], m_pixels[3]);
  }
}

// ---- CUIDarkFrame ----

CUIDarkFrame::CUIDarkFrame(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                           uint32_t targetId)
    : CUIControl(parent, rect, style | kUiTransparent, id, targetId, nullptr) {}

void DarkenRect555(CBitmap* bitmap, const TShortRect& rect) {
  if (!bitmap || bitmap->GetPixelType() != PIXEL_TYPE_555) return;
  const TShortRect r = wnd::Intersect(rect, bitmap->GetRect());
  if (r.IsEmpty()) return;
  // Pixel addresses are used only while this lock is held; it is released when the function
  // returns. If locking fails, the pixels stay as they are.
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return;
  const int32_t width = r.right - r.left + 1;
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    auto* row = static_cast<uint16_t*>(bitmap->PixelAddress(r.left, y));
    // The mask clears the bits that the shift moves from one channel into the top of the next.
    // White 0x7FFF becomes 0x3DEF, which is 31 halved to 15 in all three channels.
    for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint16_t>((row[x] >> 1) & 0x7DEF);
  }
}

// Writes to the bitmap directly, so the clipping and origin that drawing calls would apply are
// done by hand. Without the clip, a partial repaint would darken pixels outside it a second time,
// 31 to 15 to 7.
void CUIDarkFrame::Paint(CDC* dc, const TShortRect&) {
  CBitmap* target = dc->GetBitmap();
  if (!target) return;
  TShortRect clip;
  dc->GetClipRect(&clip);
  TShortPoint origin;
  dc->GetOrigin(&origin);
  DarkenRect555(target, wnd::Offset(wnd::Intersect(clip, Rect()), origin.x, origin.y));
}

// ---- CUIImgButton ----

CUIImgButton::CUIImgButton(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                           uint32_t targetId)
    : CUIButton(parent, rect, style, id, targetId) {}

CUIImgButton::~CUIImgButton() {
  // The callback runs first, while the image and the caption font can still be reached through the
  // button.
  RunRelease();
  delete m_image;
}

// Maps up to five states to image columns: "AABBC" gives 0, 0, 1, 1, 2, and '3' gives 2. Missing
// or other characters leave column 0. A null image keeps the present one but still changes the
// columns and resets the state.
void CUIImgButton::SetImage(CImage* image, const char* states) {
  for (int i = 0; i < 5; ++i) m_columns[i] = 0;
  for (int i = 0; states && i < 5 && states[i]; ++i) {
    const char c = states[i];
    if (c >= '1' && c <= '9') m_columns[i] = static_cast<uint8_t>(c - '1');
    else if (c >= 'a' && c <= 'z') m_columns[i] = static_cast<uint8_t>(c - 'a');
    else if (c >= 'A' && c <= 'Z') m_columns[i] = static_cast<uint8_t>(c - 'A');
  }
  if (image) {
    // Setting the same image again must not delete it, as it is used just below.
    if (image != m_image) delete m_image;
    m_image = image;
    m_rows = image->GetRows() < 1 ? 1 : image->GetRows();
    m_frameW = image->GetWidth();
    m_frameH = image->GetHeight();
    if (image->HasTransparentColour()) ModifyStyle(kUiTransparent, 0, false);
    else ModifyStyle(0, kUiTransparent, false);
  }
  m_state = 0;
  m_check = 0;
  m_repeatDelay = 1000;
  m_repeatInterval = 300;
  m_repeatCounter = 0;
}

void CUIImgButton::Paint(CDC* dc, const TShortRect&) {
  if (!m_image) return;
  if (GetStyle() & kBtnAutoTextOffset) {
    // Centring is done once, at the first paint with a captioned image; with any other image the
    // style bit stays set.
    if (CTextImage* text = KindOf<CTextImage>(m_image)) {
      text->CenterText();
      ModifyStyle(0, kBtnAutoTextOffset, false);
    }
  }
  // The check state picks the row and a negative one falls back to row 0.
  m_image->SetFrame(CurrentColumn(), m_check < 0 ? 0 : m_check);
  m_image->Draw(dc, Rect().left, Rect().top, 32000, 32000, 0, 0);
}
