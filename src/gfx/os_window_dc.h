// The drawing context of a main window's screen (COSWindow, os_window.h).
//
// It draws into the window's 5-5-5 screen image: device coordinates are the
// window's client coordinates, the clip rectangle is the drawing area and the
// origin the drawing area's top-left. Pixel values are 5-5-5 colours. It
// implements four operations: set a pixel, draw a line (solid for pattern
// 0xFFFF, dotted otherwise), fill a rectangle (the filled area reaches one
// pixel beyond the rectangle on every side, as the window's own fill does),
// and the bitmap copy (Blit: the colour key and map are ignored; every
// bitmap type that converts to 5-5-5 is copied). It remembers the device
// rectangles it changed; COSWindow::EndDraw shows them.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/dc.h"

class COSWindow;

class COSWindowDC : public CDC {
  DM_DECLARE_CLASS(COSWindowDC, CDC)

 public:
  // The window must outlive the context and keep its screen image size.
  explicit COSWindowDC(COSWindow* window);
  ~COSWindowDC() override;

  void ColorFromRGB(const TColor& color, uint32_t* valueOut) override;
  void RGBFromColor(uint32_t value, TColor* colorOut) override;
  int32_t GetPixel(int32_t x, int32_t y) override;
  void SetPixel(int32_t x, int32_t y, uint32_t value) override;
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value,
                uint16_t pattern) override;
  void FillRect(const TShortRect& rect, uint32_t value) override;
  void Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
            int32_t sourceY, int32_t transparent, const uint8_t* map) override;

  COSWindow* GetWindow() const { return m_window; }
  // The device rectangles changed so far (a bounding rectangle once there
  // are many).
  const std::vector<TShortRect>& Changed() const { return m_changed; }

 private:
  void MarkChanged(const TShortRect& r);
  bool InClip(int32_t x, int32_t y) const;

  COSWindow* m_window;
  uint16_t* m_image = nullptr;
  int32_t m_width = 0, m_height = 0;
  std::vector<TShortRect> m_changed;
};
