// Frames, backgrounds and the image button: the controls that give dialogs
// their look.
//  - CUIFrame: a nine-part frame cut from one horizontal strip of a bitmap
//    (corners at their own size, edges and centre tiled), never hit.
//  - CUIBkgnd: a colour fill with up to two bevel borders.
//  - CUIDarkFrame: halves the colours of what lies behind it on 5-5-5 targets.
//  - CUIImgButton: a CUIButton that draws an image object (a bitmap grid, a
//    drawn button face, or either with a caption) instead of bitmap frames.
// Bitmaps passed to frames are not owned (the loader's release function
// gives them back); the image button owns its image.
#pragma once

#include <cstdint>

#include "ui/button.h"
#include "ui/control.h"

class CBitmap;
class CImage;

class CUIFrame : public CUIControl {
  DM_DECLARE_CLASS(CUIFrame, CUIControl)

 public:
  CUIFrame(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
           uint32_t targetId);
  ~CUIFrame() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint) override { return false; }
  // 0x8008000 shows, 0x8008001 hides, 0x8008002 brings to front; then the
  // control handling.
  int32_t OnMessage(HeapMessage* msg) override;
  // row modulo rows; with redraw and a change it becomes current.
  virtual void SetRow(int32_t row, bool redraw);

  // Key colour = the bitmap's pixel at (keyX, keyY) (-1 outside); dividers
  // are clipped to the strip; an empty rect takes the strip's size. With a
  // key colour the frame is TRANSPARENT: its keyed pixels show what lies
  // below, so a repaint of the area must start below it.
  const char* SetImage(CBitmap* bitmap, int32_t keyX, int32_t keyY, int32_t rows, int16_t dividerX,
                       int16_t dividerWidth, int16_t dividerY, int16_t dividerHeight);

  int32_t GetRow() const { return m_row; }
  int32_t GetRows() const { return m_rows; }
  int32_t GetKeyColor() const { return m_key; }
  CBitmap* GetBitmap() const { return m_bitmap; }
  void GetDividers(int16_t out[4]) const {
    out[0] = m_divX, out[1] = m_divW, out[2] = m_divY, out[3] = m_divH;
  }
  int16_t GetStripWidth() const { return m_stripW; }
  int16_t GetStripHeight() const { return m_stripH; }

 private:
  int16_t m_rows = 1;
  int16_t m_row = 0;
  int16_t m_divX = 0, m_divW = 0, m_divY = 0, m_divH = 0;
  CBitmap* m_bitmap = nullptr;
  int32_t m_key = -1;
  int16_t m_stripW = 0, m_stripH = 0;
};

class CUIBkgnd : public CUIControl {
  DM_DECLARE_CLASS(CUIBkgnd, CUIControl)

 public:
  CUIBkgnd(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
           uint32_t targetId);
  ~CUIBkgnd() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  // Colours as 0x00RRGGBB, each optional: fill (none: TRANSPARENT), colour 1
  // (both outer colours), colour 2 (outer bottom-right), colour 3 (both
  // inner), colour 4 (inner bottom-right).
  void SetColors(const uint32_t* fill, const uint32_t* c1, const uint32_t* c2, const uint32_t* c3,
                 const uint32_t* c4);

  bool HasFill() const { return m_hasFill; }
  bool HasOuter() const { return m_hasOuter; }
  bool HasInner() const { return m_hasInner; }

 private:
  bool m_hasFill = false, m_hasOuter = false, m_hasInner = false;
  uint32_t m_fill = 0;
  uint32_t m_colors[4] = {};
  uint32_t m_fillPixel = 0;
  uint32_t m_pixels[4] = {};
};

class CUIDarkFrame : public CUIControl {
  DM_DECLARE_CLASS(CUIDarkFrame, CUIControl)

 public:
  // The style gets TRANSPARENT.
  CUIDarkFrame(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
               uint32_t targetId);
  void Paint(CDC* dc, const TShortRect& clip) override;
};

// Halves red, green and blue of every 5-5-5 pixel of `rect` (device
// coordinates, clipped to the bitmap): p = (p >> 1) & 0x7DEF.
void DarkenRect555(CBitmap* bitmap, const TShortRect& rect);

class CUIImgButton : public CUIButton {
  DM_DECLARE_CLASS(CUIImgButton, CUIButton)

 public:
  CUIImgButton(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
               uint32_t targetId);
  // Runs the release callback, then deletes the image.
  ~CUIImgButton() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  // Takes the image (owned) and the state string; rows and frame size come
  // from the image; TRANSPARENT follows the image's transparent colour.
  void SetImage(CImage* image, const char* states);
  using CUIButton::SetImage;
  CImage* GetImage() const { return m_image; }
  // The caption font the loader acquired (given back by its release).
  CObject* GetCaptionFont() const { return m_captionFont; }
  void SetCaptionFont(CObject* font) { m_captionFont = font; }

 private:
  CImage* m_image = nullptr;
  CObject* m_captionFont = nullptr;
};
