/*
 * Draws the dragged object's picture over the desktop and keeps the screen in step with the
 * pointer. PaintOverlay and UpdateHover ask the drag tracker afresh for the picture, so neither
 * holds on to it after a drag ends. They share dragImagePos: the hover update moves it and marks
 * areas dirty, and the next paint draws there.
 */
#include "gfx/drag_image_desktop.h"

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/drag_drop.h"

DM_DEFINE_CLASS(CDragImageDesktop)

CDragImageDesktop* g_gameDesktop = nullptr;

namespace {

CCursor* DraggedImage() {
  CDragTracker* tracker = GetDragTracker();
  CDDObject* object = tracker ? tracker->GetDragObject() : nullptr;
  return object ? object->image : nullptr;
}

}  // namespace

CDragImageDesktop::CDragImageDesktop(CSystemWindow* mainWindow) : CDesktop(mainWindow) {
  dragImagePos = GetMousePosition();
}

CDragImageDesktop::~CDragImageDesktop() {
  if (g_gameDesktop == this) g_gameDesktop = nullptr;
}

TShortRect CDragImageDesktop::PictureArea(CCursor* picture, TShortPoint point) {
  if (!picture || !picture->bitmap) return TShortRect{1, 1, 0, 0};
  TShortRect r = picture->bitmap->GetRect();
  int16_t dx = int16_t(point.x - picture->hotSpotX), dy = int16_t(point.y - picture->hotSpotY);
  return TShortRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx),
                    int16_t(r.bottom + dy)};
}

void CDragImageDesktop::PaintOverlay(CDC* dc, const TShortRect& clip) {
  CDesktop::PaintOverlay(dc, clip);
  if (CCursor* image = DraggedImage()) dc->DrawCursor(image, dragImagePos);
}

void CDragImageDesktop::UpdateHover(bool force) {
  CDesktop::UpdateHover(force);
  CCursor* image = DraggedImage();
  if (!image) return;
  // The old area must be marked before dragImagePos changes, or the picture would stay visible
  // where it was.
  AddDirtyRect(PictureArea(image, dragImagePos), nullptr, true);
  dragImagePos = GetMousePosition();
  AddDirtyRect(PictureArea(image, dragImagePos), nullptr, true);
}

void CDragImageDesktop::InvalidateDragImage(CCursor* picture) {
  AddDirtyRect(PictureArea(picture, dragImagePos), nullptr, true);
}
