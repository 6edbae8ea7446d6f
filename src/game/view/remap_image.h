// Images that show another image's rows in a different order: the entity
// file's "remaping" of an image element.
//
// A remap image owns an inner image loaded from the file and keeps its own
// logical frame grid (columns x rows); selecting frame (column, row) selects
// (MapColumn(column), MapRow(row)) of the inner image, and every drawing,
// rectangle and hit-test call goes to the inner image. The plain remap image
// maps nothing and cannot load; its two kinds:
//   - reverse: rows last to first (rows - r - 1);
//   - ping-pong: the file holds (rows + 1) / 2 rows, shown forward and then
//     back: 5 rows show inner rows 0, 1, 2, 1, 0; 4 rows 0, 1, 1, 0.
// Saving and loading the image file are not offered ("Not implemented yet").
#pragma once

#include <cstdint>

#include "sprites/zn_image.h"

class CZNRemapImage : public CZNImage {
  DM_DECLARE_CLASS(CZNRemapImage, CZNImage)

 public:
  CZNRemapImage() = default;
  // Deletes the inner image.
  ~CZNRemapImage() override;

  // Loads the inner image with LoadZNImage (path, columns, InnerRows of the
  // kept grid, kind) and selects frame (0, 0). The load's error, when it
  // fails, leaves no inner image.
  const char* Create(const char* fileName, int32_t columns, int32_t rows, int32_t kind) override;
  const char* SetFrameGrid(int32_t columns, int32_t rows) override;
  const char* SetFrame(int32_t column, int32_t row) override;
  int32_t GetColumn() override { return m_column; }
  int32_t GetRow() override { return m_row; }
  int32_t GetColumns() override { return m_columns; }
  int32_t GetRows() override { return m_rows; }

  void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY) override;
  int16_t GetWidth() override;
  int16_t GetHeight() override;
  void GetFrameRect(TRect* out) override;
  void GetBoundingRect(TRect* out) override;
  void BlitFrameToBitmap(CBitmap* bitmap, int32_t x, int32_t y,
                         const ImageDrawParams* params) override;
  void BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams* params) override;
  const char* Save(CFile* file, bool mapped) override;
  const char* Load(CFile* file, bool mapped) override;
  int32_t IsTransparentAt(int32_t x, int32_t y) override;

  // What the plain remap image answers for everything it cannot do.
  virtual const char* Unsupported();
  virtual int32_t MapColumn(int32_t column);
  virtual int32_t MapRow(int32_t row);
  virtual int32_t InnerColumns();
  virtual int32_t InnerRows();

  CZNImage* GetInner() const { return m_inner; }

 protected:
  int32_t m_column = -1;
  int32_t m_row = -1;
  int32_t m_columns = -1;
  int32_t m_rows = -1;
  CZNImage* m_inner = nullptr;
};

class CZNReverseImage : public CZNRemapImage {
  DM_DECLARE_CLASS(CZNReverseImage, CZNRemapImage)

 public:
  int32_t MapColumn(int32_t column) override { return column; }
  int32_t MapRow(int32_t row) override { return m_rows - row - 1; }
  int32_t InnerColumns() override { return m_columns; }
  int32_t InnerRows() override { return m_rows; }
};

class CZNPingPongImage : public CZNRemapImage {
  DM_DECLARE_CLASS(CZNPingPongImage, CZNRemapImage)

 public:
  int32_t MapColumn(int32_t column) override { return column; }
  int32_t MapRow(int32_t row) override { return row < (m_rows + 1) / 2 ? row : m_rows - row - 1; }
  int32_t InnerColumns() override { return m_columns; }
  int32_t InnerRows() override { return (m_rows + 1) / 2; }
};
