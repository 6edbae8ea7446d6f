// Row-remapping image wrappers (see remap_image.h).
#include "game/view/remap_image.h"

// Forwards drawing, size and hit-test calls to an owned inner image, after translating the logical
// frame through the virtual MapColumn and MapRow. The derived kinds compute their mapping from
// m_columns and m_rows, so the grid has to be set before a frame is selected. Without an inner
// image, drawing does nothing and sizes are 0.
DM_DEFINE_CLASS(CZNRemapImage)
DM_DEFINE_CLASS(CZNReverseImage)
DM_DEFINE_CLASS(CZNPingPongImage)

CZNRemapImage::~CZNRemapImage() { delete m_inner; }

// The negative results mark a class without a mapping; Create and SetFrameGrid test MapColumn(0)
// for it.
const char* CZNRemapImage::Unsupported() { return ERR_NOTIMPL; }
int32_t CZNRemapImage::MapColumn(int32_t) { return -1; }
int32_t CZNRemapImage::MapRow(int32_t) { return -1; }
int32_t CZNRemapImage::InnerColumns() { return -1; }
int32_t CZNRemapImage::InnerRows() { return -1; }

const char* CZNRemapImage::Create(const char* fileName, int32_t columns, int32_t rows,
                                  int32_t kind) {
  if (MapColumn(0) < 0) return Unsupported();  // the plain remap image
  // Cleared at once, so a failed load leaves null here and not a deleted image.
  delete m_inner;
  m_inner = nullptr;
  // Stored before the load because InnerColumns and InnerRows read them: 5 ping-pong rows ask the
  // file for 3.
  m_columns = columns;
  m_rows = rows;
  CZNImage* inner = nullptr;
  const char* err = LoadZNImage(fileName, InnerColumns(), InnerRows(), kind, &inner);
  if (err) {
    delete inner;
    return err;
  }
  if (!inner) return ERR_NOTFOUND;
  m_inner = inner;
  return SetFrame(0, 0);
}

const char* CZNRemapImage::SetFrameGrid(int32_t columns, int32_t rows) {
  if (MapColumn(0) < 0) return Unsupported();  // the plain remap image
  m_columns = columns;
  m_rows = rows;
  return m_inner ? m_inner->SetFrameGrid(InnerColumns(), InnerRows()) : nullptr;
}

// Keeps the logical position, which GetColumn and GetRow report; only the inner image sees the
// mapped one. With 4 rows, row 3 selects inner row 0 in both kinds.
const char* CZNRemapImage::SetFrame(int32_t column, int32_t row) {
  m_column = column;
  m_row = row;
  return m_inner ? m_inner->SetFrame(MapColumn(column), MapRow(row)) : nullptr;
}

void CZNRemapImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t sourceX, int32_t sourceY) {
  if (m_inner) m_inner->Draw(dc, x, y, width, height, sourceX, sourceY);
}

int16_t CZNRemapImage::GetWidth() { return m_inner ? m_inner->GetWidth() : 0; }
int16_t CZNRemapImage::GetHeight() { return m_inner ? m_inner->GetHeight() : 0; }

void CZNRemapImage::GetFrameRect(TRect* out) {
  if (m_inner)
    m_inner->GetFrameRect(out);
  else
    out->Set(0, 0, -1, -1);
}

void CZNRemapImage::GetBoundingRect(TRect* out) {
  if (m_inner)
    m_inner->GetBoundingRect(out);
  else
    out->Set(0, 0, -1, -1);
}

void CZNRemapImage::BlitFrameToBitmap(CBitmap* bitmap, int32_t x, int32_t y,
                                      const ImageDrawParams* params) {
  if (m_inner) m_inner->BlitFrameToBitmap(bitmap, x, y, params);
}

void CZNRemapImage::BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams* params) {
  if (m_inner) m_inner->BlitFrame(dc, x, y, params);
}

const char* CZNRemapImage::Save(CFile*, bool) { return Unsupported(); }
const char* CZNRemapImage::Load(CFile*, bool) { return Unsupported(); }

// With no inner image every point counts as transparent.
int32_t CZNRemapImage::IsTransparentAt(int32_t x, int32_t y) {
  return m_inner ? m_inner->IsTransparentAt(x, y) : 1;
}
