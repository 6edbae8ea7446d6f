// Game images: the sprites of the game world (units, buildings, effects,
// icons), a CImage cut into a grid of columns x rows frames with one
// current frame.
//
//  - CZNRLEImage: frames held as sprite blocks (rle_block.h), each with the
//    rectangle of its non-transparent pixels inside its grid cell.
//  - CZNBmpImage: a 555 bitmap cut into frames (a CBitmapImage inside).
//  (The view's CZNRemapImage, CZNPingPongImage and CZNReverseImage wrap
//  another image: game/view/remap_image.h.)
//
// Kinds (how an image is drawn):
//   0 high colour, opaque (type-3 blocks)     3 invalid, draws nothing
//   1 indexed through the palette (type 1)    4 shadow (mask blocks)
//   2 player colour: indexed, entries 0-63    5 high colour through a
//     replaced by a player's ramp               lightening or darkening blend
//
// Files (little-endian int32 fields):
//   "IMGRLE": magic, kind, column, row, columns, rows; per frame 16 bytes of
//     rectangle (left, top, right, bottom, inclusive) and, for a non-empty
//     rectangle, an "RLE2" block (inline, or mapped in converted ".mmp"
//     files); palette count n (at most 256), n 4-byte entries, and for kind
//     2 the palette's n 555 values.
//   "IMGBMP": magic, a BMP file, then transparent colour, columns, rows and
//     the owns-bitmap flag.
// A converted image "x.rle.mmp" lies beside its source "x.rle"; its blocks'
// data lives in the pack "rle.mmp" (rle_pack.h).
//
// Images are loaded and drawn on the main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "text/image.h"
#include "sprites/palette_shader_cache.h"

class CBitmap;
class CDC;
class CFile;
class CPalette;
class CRleBlock;

enum : int32_t {
  ZN_KIND_HICOLOR = 0,
  ZN_KIND_INDEXED = 1,
  ZN_KIND_PLAYER = 2,
  ZN_KIND_INVALID = 3,
  ZN_KIND_SHADOW = 4,
  ZN_KIND_BLEND = 5,
};

// Largest number of frames of an image (columns x rows).
constexpr int32_t kZNMaxFrames = 65536;

// Draw parameters of a game image.
struct ImageDrawParams {
  ShaderOpList ops;         // palette operations (kinds 1 and 2)
  uint8_t blendMode = 100;  // kind 5: bit 7 darkens, else lightens; low 7 bits percent
  uint8_t opacity = 100;    // kinds 1 and 2: below 100 translucent, in percent
};

class CZNImage : public CImage {
  DM_DECLARE_CLASS(CZNImage, CImage)

 public:
  CZNImage() = default;
  ~CZNImage() override = default;

  // Makes the image from a bitmap file (see each class).
  virtual const char* Create(const char* fileName, int32_t columns, int32_t rows, int32_t kind) = 0;
  // The current frame's rectangle inside its cell.
  virtual void GetFrameRect(TRect* out) = 0;
  // The union of all frames' rectangles.
  virtual void GetBoundingRect(TRect* out) = 0;
  // Draws the current frame with its cell's top-left at bitmap (x, y); the
  // caller keeps the frame inside the bitmap (it is still cut to its edges).
  virtual void BlitFrameToBitmap(CBitmap* bitmap, int32_t x, int32_t y,
                                 const ImageDrawParams* params) = 0;
  // The same at logical (x, y) of a context, clipped.
  virtual void BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams* params) = 0;
  // The file form after (Save: with) the 6-byte magic; `mapped` selects the
  // converted form whose block data lives in the pack.
  virtual const char* Save(CFile* file, bool mapped) = 0;
  virtual const char* Load(CFile* file, bool mapped) = 0;
  // 1 when pixel (x, y) of the current frame's cell is transparent.
  virtual int32_t IsTransparentAt(int32_t x, int32_t y);

  int32_t GetKind() const { return m_kind; }

 protected:
  int32_t m_kind = ZN_KIND_INDEXED;
};

// One frame of a CZNRLEImage: its block (null for an empty frame) and the
// rectangle of its pixels relative to the cell's top-left corner.
struct ZNFrame {
  CRleBlock* block = nullptr;
  TRect rect{0, 0, -1, -1};
};

class CZNRLEImage : public CZNImage {
  DM_DECLARE_CLASS(CZNRLEImage, CZNImage)

 public:
  CZNRLEImage() = default;
  // Destroys every block, the frame array and the palette.
  ~CZNRLEImage() override;

  // Stores the frame as given (answers null); drawing and hit tests use it
  // limited to the grid.
  const char* SetFrame(int32_t column, int32_t row) override;
  int32_t GetColumn() override { return m_column; }
  int32_t GetRow() override { return m_row; }
  int32_t GetColumns() override { return m_columns; }
  int32_t GetRows() override { return m_rows; }

  // Loads the bitmap file(s) and builds the frames by kind (image_create.h).
  // Kind 2 reads the variants "x.red.bmp", "x.blue.bmp", "x.green.bmp" of
  // "x.bmp". Errors: "NOTFOUND" (a file cannot be loaded), "BADPARAMS",
  // "WHATAMESS" (unknown kind), the creation errors.
  const char* Create(const char* fileName, int32_t columns, int32_t rows, int32_t kind) override;
  // The same from bitmaps already loaded (not taken over): one source for
  // kinds 0, 1, 4, 5; the red, blue and green variants for kind 2.
  // "BADPARAMS" for a wrong source count or a grid outside 1 .. 65536 frames.
  const char* CreateFromBitmaps(CBitmap* const* sources, int32_t sourceCount, int32_t columns,
                                int32_t rows, int32_t kind);
  void GetFrameRect(TRect* out) override;
  void GetBoundingRect(TRect* out) override { *out = m_bounds; }
  void BlitFrameToBitmap(CBitmap* bitmap, int32_t x, int32_t y,
                         const ImageDrawParams* params) override;
  void BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams* params) override;
  // Errors: "LOCKFAIL" (palette memory), block write errors, write errors.
  const char* Save(CFile* file, bool mapped) override;
  // Errors: read errors; "INVALIDFORMAT" (a grid outside 1 .. 65536 frames,
  // more than 256 palette entries, a block whose size differs from its
  // rectangle, a bad block); "ALLOCFAIL"; block errors. On a block error the
  // image is left without frames.
  const char* Load(CFile* file, bool mapped) override;
  int32_t IsTransparentAt(int32_t x, int32_t y) override;

  // The current frame's block (or null) and rectangle.
  void GetCurrentFrame(CRleBlock** block, TRect* rect);
  int32_t GetFrameCount() const { return m_frames ? m_columns * m_rows : 0; }
  const ZNFrame& GetFrame(int32_t index) const { return m_frames[index]; }
  CPalette* GetPalette() const { return m_palette; }

 private:
  void FreeFrames();
  void FreePalette();
  // Frame index of the current frame limited to the grid, or -1.
  int32_t CurrentIndex() const;
  void Blit(CDC* dc, CBitmap* bitmap, int32_t x, int32_t y, const ImageDrawParams* params);
  const char* LoadFrames(CFile* file, bool mapped);
  const char* LoadPalette(CFile* file);
  const char* SavePalette(CFile* file);
  // Creation (image_create.cpp).
  const char* SplitFrames(CBitmap* bitmap, int32_t columns, int32_t rows);
  const char* CreateIndexed(CBitmap* source, int32_t columns, int32_t rows);
  const char* CreatePlayerColour(CBitmap* const* variants, int32_t columns, int32_t rows);

  ZNFrame* m_frames = nullptr;
  int32_t m_column = 0;
  int32_t m_row = 0;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  TRect m_bounds{0, 0, -1, -1};
  CPalette* m_palette = nullptr;
};

class CZNBmpImage : public CZNImage {
  DM_DECLARE_CLASS(CZNBmpImage, CZNImage)

 public:
  CZNBmpImage() = default;
  ~CZNBmpImage() override = default;

  const char* SetFrame(int32_t column, int32_t row) override;
  int32_t GetColumn() override { return m_image.GetColumn(); }
  int32_t GetRow() override { return m_image.GetRow(); }
  const char* SetFrameGrid(int32_t columns, int32_t rows) override;
  int32_t GetColumns() override { return m_image.GetColumns(); }
  int32_t GetRows() override { return m_image.GetRows(); }
  const char* SetProperty(uint32_t id, uintptr_t value) override;
  uintptr_t GetProperty(uint32_t id) override;
  bool HasTransparentColour() override { return m_image.HasTransparentColour(); }

  // Loads the BMP file; "BADPARAMS" unless it is 555. The pixel at (0, 0)
  // becomes the transparent colour and frame (0, 0) is selected.
  const char* Create(const char* fileName, int32_t columns, int32_t rows, int32_t kind) override;
  // Both give (0, 0, frame width - 1, frame height - 1).
  void GetFrameRect(TRect* out) override;
  void GetBoundingRect(TRect* out) override;
  // Does nothing.
  void BlitFrameToBitmap(CBitmap* bitmap, int32_t x, int32_t y,
                         const ImageDrawParams* params) override;
  // Draws the current frame (params are ignored).
  void BlitFrame(CDC* dc, int32_t x, int32_t y, const ImageDrawParams* params) override;
  // `mapped` is ignored (bitmap images have no converted form).
  const char* Save(CFile* file, bool mapped) override;
  const char* Load(CFile* file, bool mapped) override;
  int32_t IsTransparentAt(int32_t x, int32_t y) override;

  CBitmapImage* GetBitmapImage() { return &m_image; }

 private:
  CBitmapImage m_image;
  bool m_ownsBitmap = true;
};

// Opens an image file and builds the image its magic names ("IMGRLE",
// "IMGBMP"). While the pack is open, a name ending in ".rle" (any case)
// whose sibling "<name>.mmp" exists is read from that sibling in mapped
// form. *out receives the new image (owned by the caller) also when its Load
// failed, beside the error; it is null when no image was made. Errors:
// "FILENOTFOUND" (pack open and a name of 4 characters or fewer), the open
// or read error, "WHATAMESS" (unknown magic), "INVALIDFORMAT" ("IMGBMP" in
// a mapped sibling), the Load's error.
const char* OpenZNImageFile(const char* fileName, CZNImage** out);
// Loads or creates a game image by name (endings compared with exact case):
//  - an existing "....bmp": a bitmap image created from it; on error *out
//    is null;
//  - an existing "....rle": OpenZNImageFile; when no image can be read *out
//    holds an empty CZNRLEImage beside the error;
//  - otherwise name + ".rle" when it exists, or (pack open) when name +
//    ".rle.mmp" exists: OpenZNImageFile of name + ".rle"; else a bitmap
//    image created from name + ".bmp", kept in *out also when the creation
//    fails.
// "BUFFERTOOSMALL" (and *out null) for names longer than 1,015 characters.
const char* LoadZNImage(const char* fileName, int32_t columns, int32_t rows, int32_t kind,
                        CZNImage** out);

// Blend tables (32 x 32 bytes, [source * 32 + destination] of 5-bit
// channels) by percentage 0 to 100 (larger values are limited to 100),
// built on first use and kept until FreeZNBlendTables; null when memory is
// short.
//   translucency T = (s * a + d * (100 - a)) / 100
//   lightening   L = d + s * a * (31 - d) / 3100
//   darkening    D = d - ceil(d * a * (31 - s) / 3100)
const uint8_t* GetTranslucencyTable(int32_t percent);
const uint8_t* GetLighteningTable(int32_t percent);
const uint8_t* GetDarkeningTable(int32_t percent);
void FreeZNBlendTables();
