// Drawable images.
//
// Design: a bitmap image is a window onto one cell of a bitmap grid and draws
// with one blit; a text image is a decorator that draws its background and
// then its text at the offset and colour of the background's current frame;
// a button image draws four lines and a fill. Text and button images convert
// their colours to pixel values on first draw and keep them together with
// the surface's pixel type, converting again when drawn into another type.
#include "text/image.h"

#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "text/wide_font.h"

// Lets callers pick a cell in a grid of columns and rows and draw it through one virtual
// interface, whose setters return null on success and an error text otherwise. CImage supplies
// inert answers, so a subclass overrides just what it supports. Bitmap and button images hold
// their own column and row. A text image holds none and reads them back from its background, so
// selecting a frame there moves picture, text offset and text colour together. Grid and frame have
// to be set before a per-frame style is stored, because the style lands in the slot that the
// current column and row compute to.
DM_DEFINE_CLASS(CImage)
DM_DEFINE_CLASS(CBitmapImage)
DM_DEFINE_CLASS(CTextImage)
DM_DEFINE_CLASS(CButtonImage)

// ---- CImage ----

void CImage::Draw(CDC*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
int16_t CImage::GetWidth() { return 0; }
int16_t CImage::GetHeight() { return 0; }
const char* CImage::SetSize(int16_t, int16_t) { return ERR_NOTIMPL; }
const char* CImage::SetFrame(int32_t, int32_t) { return ERR_NOTIMPL; }
// SetFrame and GetRow are virtual, so a subclass that overrides those two gets working SetColumn
// and SetRow without more code; CBitmapImage relies on this.
const char* CImage::SetColumn(int32_t column) { return SetFrame(column, GetRow()); }
const char* CImage::SetRow(int32_t row) { return SetFrame(GetColumn(), row); }
int32_t CImage::GetColumn() { return 0; }
int32_t CImage::GetRow() { return 0; }
const char* CImage::SetFrameGrid(int32_t, int32_t) { return ERR_NOTIMPL; }
int32_t CImage::GetColumns() { return 1; }
int32_t CImage::GetRows() { return 1; }
const char* CImage::SetProperty(uint32_t, uintptr_t) { return ERR_NOTIMPL; }
uintptr_t CImage::GetProperty(uint32_t) { return 0; }
bool CImage::HasTransparentColour() { return false; }

// ---- CBitmapImage ----

CBitmapImage::~CBitmapImage() {
  if (m_ownsBitmap) delete m_bitmap;
}

// Must run after each change of bitmap or grid, since Draw clips and steps by the stored size. The
// division drops remainders: a bitmap 65 wide in 4 columns gives frames 16 wide, and the last
// pixel column belongs to no frame. The grid counts are kept at 1 or more by the setters, so the
// divisor is not zero.
void CBitmapImage::UpdateFrameSize() {
  m_frameWidth = m_bitmap ? int16_t(m_bitmap->GetWidth() / m_columns) : 0;
  m_frameHeight = m_bitmap ? int16_t(m_bitmap->GetHeight() / m_rows) : 0;
}

void CBitmapImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t sourceX, int32_t sourceY) {
  if (!dc || !m_bitmap) return;
  // Keeps the blit from running into the neighbouring cell. With frames 16 wide and sourceX 3, at
  // most 13 pixels remain; a sourceX at or past the frame's edge leaves nothing and the next check
  // returns.
  if (width > m_frameWidth - sourceX) width = m_frameWidth - sourceX;
  if (height > m_frameHeight - sourceY) height = m_frameHeight - sourceY;
  if (width <= 0 || height <= 0) return;
  // Turns a position in the frame into one in the whole bitmap: column 2 of frames 16 wide with
  // sourceX 3 starts at 3 + 2 * 16 = 35. SetFrame accepts any column, so the product is formed in
  // 64 bits and dropped below if it does not fit the blit's 32-bit arguments.
  const int64_t sx = int64_t(sourceX) + int64_t(m_column) * m_frameWidth;
  const int64_t sy = int64_t(sourceY) + int64_t(m_row) * m_frameHeight;
  if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return;
  dc->Blit(m_bitmap, x, y, width, height, int32_t(sx), int32_t(sy), m_transparentColor, m_colorMap);
}

const char* CBitmapImage::SetFrame(int32_t column, int32_t row) {
  m_column = column;
  m_row = row;
  return nullptr;
}

const char* CBitmapImage::SetFrameGrid(int32_t columns, int32_t rows) {
  if (columns < 1 || rows < 1) return ERR_BADPARAMS;
  m_columns = columns;
  m_rows = rows;
  if (m_bitmap) UpdateFrameSize();
  // Wraps a frame chosen under the old grid: column 5 becomes 1 in a grid of 4 columns. SetFrame
  // does no such wrapping.
  m_column %= m_columns;
  m_row %= m_rows;
  return nullptr;
}

const char* CBitmapImage::SetProperty(uint32_t id, uintptr_t value) {
  switch (id) {
    case IMAGE_PROP_TRANSPARENT: m_transparentColor = int32_t(value); return nullptr;
    // Only the pointer is kept and the destructor does not free it, so the map has to outlive its
    // use by this image.
    case IMAGE_PROP_COLOR_MAP: m_colorMap = reinterpret_cast<const uint8_t*>(value); return nullptr;
    case IMAGE_PROP_PALETTE:
      if (!m_bitmap) return ERR_BADPARAMS;
      // The bitmap owns its palette: it takes the new one and deletes the old.
      m_bitmap->SetPalette(reinterpret_cast<CPalette*>(value));
      return nullptr;
    default: return ERR_NOTIMPL;
  }
}

uintptr_t CBitmapImage::GetProperty(uint32_t id) {
  switch (id) {
    // Widening through intptr_t keeps the sign, so -1 (no transparent colour) comes back as -1
    // when the caller narrows the value to int32_t, as SetProperty does.
    case IMAGE_PROP_TRANSPARENT: return uintptr_t(intptr_t(m_transparentColor));
    case IMAGE_PROP_COLOR_MAP: return reinterpret_cast<uintptr_t>(m_colorMap);
    default: break;
  }
  // The two properties above live in the image itself and can be read without a bitmap; those
  // below are asked of the bitmap.
  if (!m_bitmap) return 0;
  switch (id) {
    case IMAGE_PROP_BYTE_SIZE: return m_bitmap->GetByteSize();
    case IMAGE_PROP_PALETTE: return reinterpret_cast<uintptr_t>(m_bitmap->GetPalette());
    case IMAGE_PROP_PIXEL_TYPE: return uintptr_t(intptr_t(m_bitmap->GetPixelType()));
    case IMAGE_PROP_PIXEL_BLOCK: return uintptr_t(m_bitmap->GetPixelBlock());
    default: return 0;
  }
}

const char* CBitmapImage::SetBitmap(CBitmap* bitmap, int32_t columns, int32_t rows, bool owns) {
  // Checked before anything is taken over, so after this error the caller still owns the bitmap it
  // passed.
  if (columns < 1 || rows < 1) return ERR_BADPARAMS;
  // Passing the current bitmap again is allowed, for example to change its grid or ownership;
  // without the comparison it would be deleted and then stored. A null bitmap is accepted too and
  // leaves an image of size 0 that draws nothing.
  if (m_ownsBitmap && m_bitmap != bitmap) delete m_bitmap;
  m_bitmap = bitmap;
  m_columns = columns;
  m_rows = rows;
  m_ownsBitmap = owns;
  m_column = 1;
  m_row = 1;
  UpdateFrameSize();
  return nullptr;
}

const char* CBitmapImage::LoadFromFile(const char* fileName, int32_t columns, int32_t rows) {
  // Repeats SetBitmap's check before loading, because a refusal there would leave the freshly
  // loaded bitmap without an owner.
  if (columns < 1 || rows < 1) return ERR_BADPARAMS;
  const char* err = nullptr;
  CBitmap* bitmap = LoadBitmapFile(fileName, &err, false);
  // Null means success to callers, so a failed load that gives no reason still has to return an
  // error text.
  if (!bitmap) return err ? err : ERR_UNKNOWN;
  return SetBitmap(bitmap, columns, rows, true);
}

// ---- CTextImage ----

CTextImage::~CTextImage() {
  delete[] m_text;
  if (m_ownsFont) delete m_font;
  // Unlike the font, the background has no ownership flag: it must come from new and must not be
  // shared with another owner.
  delete m_background;
}

// Copies before freeing the old text, so the argument may point into the current m_text. It must
// not be null; both callers check that first.
void CTextImage::SetText(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  delete[] m_text;
  m_text = copy;
}

// Gives the slot in the per-frame arrays, counted row by row: with 3 columns, row 1 and column 2
// give 3 * 1 + 2 = 5. Returns -1 when the result has no slot, which callers must test before
// indexing. The 64-bit product keeps large frame numbers from overflowing into a valid slot.
int32_t CTextImage::CurrentFrame() {
  const int64_t k = int64_t(GetColumns()) * GetRow() + GetColumn();
  return k >= 0 && k < kFrames ? int32_t(k) : -1;
}

void CTextImage::ResetPixelColors() {
  for (int32_t k = 0; k < kFrames; k++) m_framePixelColors[k] = -1;
}

const char* CTextImage::Init(const char* text, CWideFont* font, CImage* background) {
  // Returns before taking anything, so on this error background and font still belong to the
  // caller.
  if (!text) return ERR_BADPARAMS;
  if (background != m_background) delete m_background;
  // The flag is read here for the outgoing font and afterwards covers the new one as well, so it
  // has to suit both. Passing the same font or background again keeps it alive.
  if (m_ownsFont && font != m_font) delete m_font;
  m_background = background;
  m_font = font;
  SetText(text);
  for (int32_t k = 0; k < kFrames; k++) {
    m_frameOffsets[k] = TShortPoint();
    m_frameColors[k] = TColor();
  }
  ResetPixelColors();
  return nullptr;
}

// A null argument keeps the present value, whereas a null font given to Init clears the font. Each
// array that is given needs at least min(count, 10) entries; a count of 0 or less touches no
// frame.
const char* CTextImage::SetTextAndFrames(const char* text, CWideFont* font, int32_t count,
                                         const TShortPoint* offsets, const TColor* colors) {
  if (font) {
    if (m_ownsFont && font != m_font) delete m_font;
    m_font = font;
  }
  if (text) SetText(text);
  for (int32_t k = 0; k < count && k < kFrames; k++) {
    if (offsets) m_frameOffsets[k] = offsets[k];
    if (colors) m_frameColors[k] = colors[k];
  }
  return nullptr;
}

void CTextImage::SetFrameStyle(TShortPoint offset, const TColor& color) {
  const int32_t k = CurrentFrame();
  if (k < 0) return;
  m_frameOffsets[k] = offset;
  m_frameColors[k] = color;
  // Marks the slot as not converted, so the next Draw derives its pixel value from the new colour.
  m_framePixelColors[k] = -1;
}

void CTextImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                      int32_t sourceY) {
  if (!dc) return;
  // Comes first so that the text lies on top, and before the frame check so that a frame without a
  // style slot still shows its picture.
  if (m_background) m_background->Draw(dc, x, y, width, height, sourceX, sourceY);
  const int32_t k = CurrentFrame();
  if (k < 0 || !m_text || !m_font) return;
  const int16_t type = dc->GetBitmap() ? dc->GetBitmap()->GetPixelType() : 0;
  // Pixel values depend on the surface's pixel type, so a slot is converted again when the type
  // differs from the one stored with it. A surface without a bitmap counts as type 0.
  if (m_framePixelColors[k] == -1 || m_framePixelTypes[k] != type) {
    uint32_t value = 0;
    dc->ColorFromRGB(m_frameColors[k], &value);
    m_framePixelColors[k] = int32_t(value);
    m_framePixelTypes[k] = type;
  }
  // The text moves with the part of the frame being shown: x 100, offset 8 and sourceX 5 put it at
  // 103. The sum is formed in 64 bits, and a position outside 32 bits skips the text instead of
  // wrapping round.
  const int64_t tx = int64_t(x) + m_frameOffsets[k].x - sourceX;
  const int64_t ty = int64_t(y) + m_frameOffsets[k].y - sourceY;
  if (tx < INT32_MIN || tx > INT32_MAX || ty < INT32_MIN || ty > INT32_MAX) return;
  DrawTextW(dc, m_font, int32_t(tx), int32_t(ty), m_text, -1, uint32_t(m_framePixelColors[k]));
}

// Uses the text, font and background size of this moment, so it has to be called again after one
// of them changes. It replaces offsets set earlier for single frames and leaves the colours alone.
// Without a font the text counts as 0 x 0.
void CTextImage::CenterText() {
  if (!m_background) return;
  const int32_t textWidth = m_text && m_font ? MeasureTextW(m_font, m_text, -1) : 0;
  float metrics[14] = {};
  if (m_font) m_font->GetMetrics(metrics);
  const int32_t textHeight = int32_t(metrics[0] + metrics[4]);
  TShortPoint offset;
  // A text 40 wide on a background 100 wide starts at 30. One wider than the background gets a
  // negative offset and sticks out on both sides: 61 on 40 gives -10.
  offset.x = int16_t((m_background->GetWidth() - textWidth) / 2);
  offset.y = int16_t((m_background->GetHeight() - textHeight) / 2);
  for (int32_t k = 0; k < kFrames; k++) m_frameOffsets[k] = offset;
}

int16_t CTextImage::GetWidth() { return m_background ? m_background->GetWidth() : 0; }
int16_t CTextImage::GetHeight() { return m_background ? m_background->GetHeight() : 0; }
const char* CTextImage::SetSize(int16_t width, int16_t height) {
  return m_background ? m_background->SetSize(width, height) : ERR_NOTIMPL;
}
const char* CTextImage::SetFrame(int32_t column, int32_t row) {
  return m_background ? m_background->SetFrame(column, row) : ERR_NOTIMPL;
}
const char* CTextImage::SetColumn(int32_t column) {
  return m_background ? m_background->SetColumn(column) : ERR_NOTIMPL;
}
const char* CTextImage::SetRow(int32_t row) {
  return m_background ? m_background->SetRow(row) : ERR_NOTIMPL;
}
int32_t CTextImage::GetColumn() { return m_background ? m_background->GetColumn() : 0; }
int32_t CTextImage::GetRow() { return m_background ? m_background->GetRow() : 0; }
const char* CTextImage::SetFrameGrid(int32_t columns, int32_t rows) {
  return m_background ? m_background->SetFrameGrid(columns, rows) : ERR_NOTIMPL;
}
// Answers 0 without a background, where CImage answers 1. CurrentFrame then computes 0 * 0 + 0 =
// 0, so the text is still drawn with the style of frame 0.
int32_t CTextImage::GetColumns() { return m_background ? m_background->GetColumns() : 0; }
int32_t CTextImage::GetRows() { return m_background ? m_background->GetRows() : 0; }
const char* CTextImage::SetProperty(uint32_t id, uintptr_t value) {
  return m_background ? m_background->SetProperty(id, value) : ERR_NOTIMPL;
}
uintptr_t CTextImage::GetProperty(uint32_t id) {
  return m_background ? m_background->GetProperty(id) : 0;
}
bool CTextImage::HasTransparentColour() {
  return m_background ? m_background->HasTransparentColour() : true;
}

// ---- CButtonImage ----

int32_t CButtonImage::CurrentFrame() const {
  const int64_t k = int64_t(m_columns) * m_row + m_column;
  return k >= 0 && k < kFrames ? int32_t(k) : -1;
}

void CButtonImage::SetLayout(int16_t width, int16_t height, int32_t columns, int32_t rows) {
  m_width = width;
  m_height = height;
  m_columns = columns;
  m_rows = rows;
}

// Writes to the slot of the current frame, so the grid and frame must be selected first: with 4
// columns, column 1 and row 1 fill slot 5. Outside slots 0 to 9 the colours are dropped silently.
void CButtonImage::SetFrameColors(const TColor& light, const TColor& dark, const TColor& face) {
  const int32_t k = CurrentFrame();
  if (k < 0) return;
  m_lightColors[k] = light;
  m_darkColors[k] = dark;
  m_faceColors[k] = face;
}

const char* CButtonImage::SetSize(int16_t width, int16_t height) {
  m_width = width;
  m_height = height;
  return nullptr;
}

const char* CButtonImage::SetFrame(int32_t column, int32_t row) {
  m_column = column;
  m_row = row;
  // The three pixel values belong to one frame at a time, not to each slot as in CTextImage, so a
  // frame change discards them. Clearing the light one is enough, because Draw tests it on behalf
  // of all three.
  m_lightPixel = -1;
  return nullptr;
}

// Both go through SetFrame so that the kept pixel values are discarded here too.
const char* CButtonImage::SetColumn(int32_t column) { return SetFrame(column, m_row); }
const char* CButtonImage::SetRow(int32_t row) { return SetFrame(m_column, row); }

const char* CButtonImage::SetFrameGrid(int32_t columns, int32_t rows) {
  m_columns = columns;
  m_rows = rows;
  return SetFrame(0, 0);
}

void CButtonImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t, int32_t, int32_t sourceX,
                        int32_t sourceY) {
  const int32_t k = CurrentFrame();
  if (!dc || k < 0 || m_width <= 0 || m_height <= 0) return;
  const int16_t type = dc->GetBitmap() ? dc->GetBitmap()->GetPixelType() : 0;
  if (m_lightPixel == -1 || m_pixelType != type) {
    uint32_t light = 0, dark = 0, face = 0;
    dc->ColorFromRGB(m_lightColors[k], &light);
    dc->ColorFromRGB(m_darkColors[k], &dark);
    dc->ColorFromRGB(m_faceColors[k], &face);
    m_lightPixel = int32_t(light);
    m_darkPixel = int32_t(dark);
    m_facePixel = int32_t(face);
    m_pixelType = type;
  }
  const int64_t X = int64_t(x) - sourceX, Y = int64_t(y) - sourceY;
  // This bound leaves room to add a width or height of up to 32767 below without overflowing 32
  // bits.
  if (X < -0x40000000 || X > 0x40000000 || Y < -0x40000000 || Y > 0x40000000) return;
  const int32_t l = int32_t(X), t = int32_t(Y), r = l + m_width - 1, b = t + m_height - 1;
  // The end points share out the corners. A 10 x 6 button at (0, 0) has r = 9 and b = 5: the light
  // lines run to (8, 0) and (0, 5), the dark ones from (1, 5) and (9, 0), so top right is dark and
  // bottom left is light.
  dc->DrawLine(l, t, r - 1, t, uint32_t(m_lightPixel), 0xFFFF);
  dc->DrawLine(l, t, l, b, uint32_t(m_lightPixel), 0xFFFF);
  dc->DrawLine(l + 1, b, r, b, uint32_t(m_darkPixel), 0xFFFF);
  dc->DrawLine(r, t, r, b - 1, uint32_t(m_darkPixel), 0xFFFF);
  TShortRect face;
  // The rectangle takes 16-bit coordinates, and a plain cast would wrap 40000 to -25536; clamping
  // holds it at 32767.
  const auto clamp16 = [](int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  face.Set(clamp16(l + 1), clamp16(t + 1), clamp16(r - 1), clamp16(b - 1));
  dc->FillRect(face, uint32_t(m_facePixel));
}
