// Mouse cursors: from pictures with a hot spot, or the system's standard ones.
//
// A Cursor keeps its picture in memory; the backend's own cursor is made when
// the cursor is first shown. Deleting the cursor that is shown shows the arrow.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace os {

enum class SystemCursor : uint8_t { Arrow, Cross, Wait, SizeAll, AppStarting, IBeam, No, Hand };

class Cursor {
 public:
  static Cursor* CreateSystem(SystemCursor kind);
  // A picture of width x height pixels 0xAARRGGBB (alpha 0: transparent,
  // 255: opaque); the hot spot is the pixel on the pointer position and is
  // clamped into the picture. Null for a non-positive size or null pixels.
  static Cursor* CreateFromPixels(const uint32_t* argb, int32_t width, int32_t height,
                                  int32_t hotX, int32_t hotY);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool IsSystem() const { return m_isSystem; }
  SystemCursor Kind() const { return m_kind; }  // Arrow for pictures
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int32_t HotX() const { return m_hotX; }
  int32_t HotY() const { return m_hotY; }
  const std::vector<uint32_t>& Pixels() const { return m_pixels; }

  void* backendCursor = nullptr;  // the backend's cursor, made on first use

 private:
  Cursor() = default;
  bool m_isSystem = false;
  SystemCursor m_kind = SystemCursor::Arrow;
  int32_t m_width = 0, m_height = 0, m_hotX = 0, m_hotY = 0;
  std::vector<uint32_t> m_pixels;
};

// Shows the cursor (null: the arrow). The cursor must live while it is shown.
void SetCursor(Cursor* cursor);
// The cursor shown, null for the arrow.
Cursor* CurrentCursor();
// The display count: the pointer is visible while it is 0 or more. ShowCursor
// increments it, HideCursor decrements it; both answer the new count.
int32_t ShowCursor();
int32_t HideCursor();
// The largest cursor picture the system shows (32 x 32 here).
void CursorSizeLimit(int32_t* width, int32_t* height);

}  // namespace os
