// The game's desktop: a CDesktop that draws the picture of a dragged item
// over every window, following the pointer.
//
// While the drag tracker (drag_drop.h) runs a drag whose object has an image,
// the picture is drawn with its hot spot at `dragImagePos`. Every hover
// update (each idle pass of the message pump) marks the picture's area at the
// old position and at the new one (the desktop's mouse position) dirty, so
// the next repaint moves it. Main thread only.
#pragma once

#include <cstdint>

#include "gfx/desktop.h"

class CDragImageDesktop : public CDesktop {
  DM_DECLARE_CLASS(CDragImageDesktop, CDesktop)

 public:
  // dragImagePos starts at the desktop's mouse position ((-1, -1) until the
  // pointer is seen); the first hover update of a drag moves it.
  explicit CDragImageDesktop(CSystemWindow* mainWindow);
  ~CDragImageDesktop() override;

  // The dragged picture, drawn after the children.
  void PaintOverlay(CDC* dc, const TShortRect& clip) override;
  // CDesktop's hover update, then the picture's old and new areas go dirty.
  void UpdateHover(bool force) override;
  // Marks the area of `picture` drawn at dragImagePos dirty (the picture
  // changed or disappeared).
  void InvalidateDragImage(CCursor* picture);

  // The rectangle of the picture's bitmap placed with its hot spot on
  // `point` (16-bit arithmetic); empty without a picture.
  static TShortRect PictureArea(CCursor* picture, TShortPoint point);

  TShortPoint dragImagePos;
};

// The desktop of the main window, null until the application shell makes it.
extern CDragImageDesktop* g_gameDesktop;
