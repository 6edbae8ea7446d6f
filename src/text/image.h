// Drawable images: anything UI controls and game objects draw as a picture
// with a current frame. Frames are addressed by column and row in a grid of
// columns x rows; Draw shows the current frame.
//
//  - CBitmapImage: a bitmap cut into a grid of equal frames.
//  - CTextImage: a UTF-8 text in a wide font drawn over a background image,
//    with an offset and a colour per frame (frames 0 to 9).
//  - CButtonImage: a plain bevelled face with light, dark and face colours
//    per frame (frames 0 to 9).
//
// Draw (dc, x, y, width, height, sourceX, sourceY) draws the region of the
// current frame that starts at (sourceX, sourceY) of the frame, at most
// width x height pixels, with its top-left at logical (x, y). Sizes are
// pixels. Property values are pointer-sized (some hold pointers).
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/object.h"
#include "gfx/palette.h"

class CBitmap;
class CDC;
class CWideFont;

// CBitmapImage property ids.
enum : uint32_t {
  IMAGE_PROP_BYTE_SIZE = 1,     // get: the bitmap's byte size
  IMAGE_PROP_TRANSPARENT = 2,   // get/set: the pixel value not drawn (-1: none)
  IMAGE_PROP_COLOR_MAP = 3,     // get/set: the map handed to every blit
  IMAGE_PROP_PALETTE = 4,       // get/set: the bitmap's palette (set: not deleted)
  IMAGE_PROP_PIXEL_TYPE = 5,    // get: the bitmap's pixel type
  IMAGE_PROP_PIXEL_BLOCK = 6,   // get: the bitmap's pixel block handle
};

class CImage : public CObject {
  DM_DECLARE_CLASS(CImage, CObject)

 public:
  CImage() = default;
  ~CImage() override = default;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // Defaults: draw nothing, size 0 x 0, frame (0, 0), grid 1 x 1, property
  // 0, no transparent colour; setters answer "Not implemented yet".
  virtual void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                    int32_t sourceY);
  virtual int16_t GetWidth();
  virtual int16_t GetHeight();
  virtual const char* SetSize(int16_t width, int16_t height);
  virtual const char* SetFrame(int32_t column, int32_t row);
  // SetFrame with the other coordinate kept.
  virtual const char* SetColumn(int32_t column);
  virtual const char* SetRow(int32_t row);
  virtual int32_t GetColumn();
  virtual int32_t GetRow();
  virtual const char* SetFrameGrid(int32_t columns, int32_t rows);
  virtual int32_t GetColumns();
  virtual int32_t GetRows();
  virtual const char* SetProperty(uint32_t id, uintptr_t value);
  virtual uintptr_t GetProperty(uint32_t id);
  virtual bool HasTransparentColour();
};

class CBitmapImage : public CImage {
  DM_DECLARE_CLASS(CBitmapImage, CImage)

 public:
  CBitmapImage() = default;
  // Deletes the bitmap when owned.
  ~CBitmapImage() override;

  // Blits the frame part, width and height cut to the frame.
  void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY) override;
  int16_t GetWidth() override { return m_frameWidth; }
  int16_t GetHeight() override { return m_frameHeight; }
  // Stores the frame without range check.
  const char* SetFrame(int32_t column, int32_t row) override;
  int32_t GetColumn() override { return m_column; }
  int32_t GetRow() override { return m_row; }
  // Stores the grid, recomputes the frame size and wraps the current frame
  // into it. "BADPARAMS" for a count below 1 (nothing changes).
  const char* SetFrameGrid(int32_t columns, int32_t rows) override;
  int32_t GetColumns() override { return m_columns; }
  int32_t GetRows() override { return m_rows; }
  // See the property ids; "Not implemented yet" for ids that cannot be set,
  // "BADPARAMS" for ids 4 without a bitmap.
  const char* SetProperty(uint32_t id, uintptr_t value) override;
  uintptr_t GetProperty(uint32_t id) override;
  bool HasTransparentColour() override { return m_transparentColor != -1; }

  // Takes the bitmap (deleting the previous one when owned) with its grid;
  // the current frame becomes (1, 1). "BADPARAMS" for a count below 1.
  virtual const char* SetBitmap(CBitmap* bitmap, int32_t columns, int32_t rows, bool owns);
  // Loads a BMP file and takes it (owned); on error the image is unchanged.
  virtual const char* LoadFromFile(const char* fileName, int32_t columns, int32_t rows);

  CBitmap* GetBitmap() const { return m_bitmap; }
  int32_t GetTransparentColor() const { return m_transparentColor; }

 private:
  void UpdateFrameSize();

  CBitmap* m_bitmap = nullptr;
  int32_t m_transparentColor = -1;
  bool m_ownsBitmap = true;
  int32_t m_column = 0;
  int32_t m_row = 0;
  int32_t m_columns = 1;
  int32_t m_rows = 1;
  int16_t m_frameWidth = 0;
  int16_t m_frameHeight = 0;
  const uint8_t* m_colorMap = nullptr;
};

class CTextImage : public CImage {
  DM_DECLARE_CLASS(CTextImage, CImage)

 public:
  static constexpr int32_t kFrames = 10;

  CTextImage() = default;
  // Frees the text, deletes the background and (when owned) the font.
  ~CTextImage() override;

  // Draws the background, then the text of frame k = columns * row + column
  // at (x + offset k - sourceX, y + offset k - sourceY); width and height do
  // not cut the text. No text is drawn for a frame outside 0 to 9.
  void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY) override;
  // Everything below forwards to the background; without one sizes and
  // counts are 0, setters "Not implemented yet", a property 0, and the
  // image counts as transparent.
  int16_t GetWidth() override;
  int16_t GetHeight() override;
  const char* SetSize(int16_t width, int16_t height) override;
  const char* SetFrame(int32_t column, int32_t row) override;
  const char* SetColumn(int32_t column) override;
  const char* SetRow(int32_t row) override;
  int32_t GetColumn() override;
  int32_t GetRow() override;
  const char* SetFrameGrid(int32_t columns, int32_t rows) override;
  int32_t GetColumns() override;
  int32_t GetRows() override;
  const char* SetProperty(uint32_t id, uintptr_t value) override;
  uintptr_t GetProperty(uint32_t id) override;
  bool HasTransparentColour() override;

  // Replaces text (when given) and font (when given; the old one deleted
  // when owned); frames below min(count, 10) take offsets[k] and colors[k]
  // from the arrays that are given.
  virtual const char* SetTextAndFrames(const char* text, CWideFont* font, int32_t count,
                                       const TShortPoint* offsets, const TColor* colors);
  // Takes background (owned) and font, copies the text (required:
  // "BADPARAMS" without one) and resets all frames to offset (0, 0) and
  // colour 0. A background or owned font replaced here is deleted.
  virtual const char* Init(const char* text, CWideFont* font, CImage* background);
  // Offset and colour of the current frame.
  virtual void SetFrameStyle(TShortPoint offset, const TColor& color);
  // Centres the text on the background (all 10 offsets); nothing without one.
  void CenterText();

  // Whether the image deletes its font (set at construction; creators that
  // take fonts from the resource cache clear it).
  void SetOwnsFont(bool owns) { m_ownsFont = owns; }
  const char* GetText() const { return m_text; }
  CWideFont* GetFont() const { return m_font; }
  CImage* GetBackground() const { return m_background; }
  TShortPoint GetFrameOffset(int32_t k) const { return m_frameOffsets[k]; }

 private:
  int32_t CurrentFrame();
  void SetText(const char* text);
  void ResetPixelColors();

  CImage* m_background = nullptr;
  CWideFont* m_font = nullptr;
  TShortPoint m_frameOffsets[kFrames] = {};
  TColor m_frameColors[kFrames] = {};
  // Converted colours, -1 while not converted, with the pixel type they
  // were converted for.
  int32_t m_framePixelColors[kFrames] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int16_t m_framePixelTypes[kFrames] = {};
  char* m_text = nullptr;
  bool m_ownsFont = true;
};

class CButtonImage : public CImage {
  DM_DECLARE_CLASS(CButtonImage, CImage)

 public:
  static constexpr int32_t kFrames = 10;

  CButtonImage() = default;

  // Light top and left edges, dark bottom and right edges and the face,
  // at (x - sourceX, y - sourceY) in the image's own size. Nothing for a
  // frame outside 0 to 9.
  void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY) override;
  int16_t GetWidth() override { return m_width; }
  int16_t GetHeight() override { return m_height; }
  const char* SetSize(int16_t width, int16_t height) override;
  const char* SetFrame(int32_t column, int32_t row) override;
  const char* SetColumn(int32_t column) override;
  const char* SetRow(int32_t row) override;
  int32_t GetColumn() override { return m_column; }
  int32_t GetRow() override { return m_row; }
  // Stores the grid and selects frame (0, 0).
  const char* SetFrameGrid(int32_t columns, int32_t rows) override;
  int32_t GetColumns() override { return m_columns; }
  int32_t GetRows() override { return m_rows; }

  virtual void SetLayout(int16_t width, int16_t height, int32_t columns, int32_t rows);
  // Colours of the current frame; converted pixel values are kept until the
  // frame changes or the surface type differs.
  virtual void SetFrameColors(const TColor& light, const TColor& dark, const TColor& face);

 private:
  int32_t CurrentFrame() const;

  TColor m_lightColors[kFrames] = {};
  TColor m_darkColors[kFrames] = {};
  TColor m_faceColors[kFrames] = {};
  int32_t m_lightPixel = -1;
  int32_t m_darkPixel = -1;
  int32_t m_facePixel = -1;
  int16_t m_pixelType = 0;  // type the pixels were converted for
  int16_t m_width = 0;
  int16_t m_height = 0;
  int32_t m_column = 0;
  int32_t m_row = 0;
  int32_t m_columns = 1;
  int32_t m_rows = 1;
};
