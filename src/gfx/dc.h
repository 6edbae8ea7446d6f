// Drawing contexts: a surface, a clip rectangle and an origin, with pixel,
// line, circle, rectangle, fill and blit operations.
//
// Callers pass logical coordinates; device coordinate = logical + origin.
// Rectangles are TShortRect (inclusive right and bottom; right < left or
// bottom < top is empty). Pixel values and pixel types are those of bitmap.h.
// Scalar coordinates are taken as 32-bit values so that sums with the origin
// never wrap; they describe 16-bit surfaces.
//
// `CDC` holds the state and writes the shared operations (DrawRect,
// Draw3DRect, DrawCursor, TileBlit, DrawFrame) on top of the others; every
// other drawing operation does nothing in `CDC` (value-returning ones give
// 0). `CMemoryDC` draws into a CBitmap and does the software renderer's work.
// Drawing reports nothing: out-of-range coordinates are clipped; missing
// pixels, converters or locks make an operation draw nothing.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/object.h"
#include "gfx/pixel_convert.h"

class CBitmap;
class CCursor;
struct TColor;

class CDC : public CObject {
  DM_DECLARE_CLASS(CDC, CObject)

 public:
  CDC();
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  virtual void GetOrigin(TShortPoint* out);
  virtual void OffsetOrigin(int16_t dx, int16_t dy);
  // The clip rectangle in logical coordinates (device clip minus origin).
  virtual void GetClipRect(TShortRect* out);
  // clip = rect + origin, limited to the bounds rectangle.
  virtual void SetClipRect(const TShortRect& rect);
  // The whole surface in device coordinates.
  virtual void GetBoundsRect(TShortRect* out);
  // Both write the empty rectangle (1, 1, 0, 0).
  virtual void ReservedRectQueryA(TShortRect* out);
  virtual void ReservedRectQueryB(TShortRect* out);

  // Pixel value nearest to a colour for this surface; unknown types leave
  // *valueOut unchanged.
  virtual void ColorFromRGB(const TColor& color, uint32_t* valueOut);
  // Colour of a pixel value (the fourth byte is written for 8-bit surfaces
  // only).
  virtual void RGBFromColor(uint32_t value, TColor* colorOut);
  // -1 outside the surface (the clip rectangle does not matter here).
  virtual int32_t GetPixel(int32_t x, int32_t y);
  // Writes only inside the clip rectangle.
  virtual void SetPixel(int32_t x, int32_t y, uint32_t value);
  // A line in 16.16 fixed point, both end points included, clipped; a pixel
  // is written when bit 15 of the pattern is set, the pattern rotating left
  // one bit per pixel (0xFFFF: solid).
  virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value,
                        uint16_t pattern);
  virtual void FillRect(const TShortRect& rect, uint32_t value);
  // Midpoint circle outline; 16-bit surfaces only.
  virtual void DrawCircle(int32_t cx, int32_t cy, int32_t radius, uint32_t value);
  // Copies surface pixels at (x, y) into `bitmap` at (bitmapX, bitmapY);
  // same bits per pixel only.
  virtual void CopyToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                            int32_t bitmapX, int32_t bitmapY);
  // BlitConvert with g_pixelConverters.
  virtual void Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceX, int32_t sourceY, int32_t transparent, const uint8_t* map);
  virtual void ReservedOpTwo(uint32_t a, uint32_t b);
  // Draws source (sourceX, sourceY, width, height) at logical (x, y) through
  // the converter of (source type, surface type) from `table`, clipped on
  // both sides; transparent -1 means none; map: see pixel_convert.h.
  virtual void BlitConvert(CBitmap* source, const PixelConverter* table, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
                           int32_t transparent, const uint8_t* map);
  virtual void ReservedOpFour(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  virtual void ReservedOpOne(uint32_t a);
  // The bitmap drawn into, or null.
  virtual CBitmap* GetBitmap();

  // Four lines (top, right, bottom, left) in one value; the pattern is
  // carried round the corners so each corner gets the same bit from both
  // lines. An empty rectangle draws nothing.
  virtual void DrawRect(const TShortRect& rect, uint32_t value, uint16_t pattern);
  // Top and left lines in `light`, right and bottom in `dark`.
  virtual void Draw3DRect(const TShortRect& rect, uint32_t light, uint32_t dark);
  // The cursor's picture with its hot spot on `point`.
  virtual void DrawCursor(CCursor* cursor, TShortPoint point);
  // Tiles the area topLeft..bottomRight (inclusive, logical) with the source
  // rectangle, the grid starting |phase| pixels up and left of topLeft.
  virtual void TileBlit(TShortPoint topLeft, TShortPoint bottomRight, CBitmap* source,
                        const TShortRect& sourceRect, int32_t transparent, const uint8_t* map,
                        int16_t phaseX, int16_t phaseY);
  // A nine-part frame: corners of leftWidth/topHeight and the remaining
  // right/bottom sizes are drawn once, edges and centre are tiled.
  virtual void DrawFrame(const TShortRect& rect, CBitmap* source, const TShortRect& sourceRect,
                         int16_t leftWidth, int16_t middleWidth, int16_t topHeight,
                         int16_t middleHeight, int32_t transparent, const uint8_t* map);

 protected:
  // Sets bounds and clip to the surface rectangle (0, 0, w - 1, h - 1).
  void InitBounds(int32_t width, int32_t height);
  // Narrows the clip rectangle to the device rectangle of two logical
  // points (TileBlit); the caller saves and restores it.
  void NarrowClip(TShortPoint topLeft, TShortPoint bottomRight);

  TShortRect m_clipRect{1, 1, 0, 0};    // device coordinates
  TShortRect m_boundsRect{1, 1, 0, 0};  // device coordinates
  int16_t m_originX = 0;
  int16_t m_originY = 0;
};

// The context over a bitmap. It locks the bitmap's pixel block for its
// lifetime; the bitmap must outlive it and must not be re-created meanwhile.
// Without a pixel block (or when it cannot be locked) nothing is drawn.
class CMemoryDC : public CDC {
  DM_DECLARE_CLASS(CMemoryDC, CDC)

 public:
  explicit CMemoryDC(CBitmap* bitmap);
  ~CMemoryDC() override;

  void ColorFromRGB(const TColor& color, uint32_t* valueOut) override;
  void RGBFromColor(uint32_t value, TColor* colorOut) override;
  int32_t GetPixel(int32_t x, int32_t y) override;
  void SetPixel(int32_t x, int32_t y, uint32_t value) override;
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value,
                uint16_t pattern) override;
  void FillRect(const TShortRect& rect, uint32_t value) override;
  void DrawCircle(int32_t cx, int32_t cy, int32_t radius, uint32_t value) override;
  void CopyToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t bitmapX, int32_t bitmapY) override;
  void Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY, int32_t transparent, const uint8_t* map) override;
  void BlitConvert(CBitmap* source, const PixelConverter* table, int32_t x, int32_t y,
                   int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
                   int32_t transparent, const uint8_t* map) override;
  CBitmap* GetBitmap() override;
  void TileBlit(TShortPoint topLeft, TShortPoint bottomRight, CBitmap* source,
                const TShortRect& sourceRect, int32_t transparent, const uint8_t* map,
                int16_t phaseX, int16_t phaseY) override;

 private:
  // Address of a device pixel (no range check).
  uint8_t* DeviceAddress(int32_t x, int32_t y) const;
  // Writes one pixel at a device point known to be on the surface.
  void PutDevicePixel(int32_t x, int32_t y, uint32_t value);
  struct FixedPoint {
    int64_t x, y;  // 16.16 device coordinates
  };
  bool ClipLine(FixedPoint* ends) const;

  CBitmap* m_bitmap;
  uint8_t* m_pixels = nullptr;
  int32_t m_bytesPerPixel = 0;
};
