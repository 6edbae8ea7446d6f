// Cursors: kept as pictures; the SDL cursor is made when the cursor is first
// shown and freed with it.
#include "os/cursor.h"

#include <SDL.h>

#include <algorithm>

#include "os/video_internal.h"

namespace os {

namespace {

// Every live cursor, so that the backend's cursors can be released when the
// backend ends.
std::vector<Cursor*>& LiveCursors() {
  // Built on first use, so cursors can be created during static initialization. The list does not
  // own its entries: the Create functions add them and the destructor takes them out.
  static std::vector<Cursor*> list;
  return list;
}

SDL_SystemCursor SdlKind(SystemCursor kind) {
  switch (kind) {
    case SystemCursor::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case SystemCursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case SystemCursor::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case SystemCursor::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    case SystemCursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case SystemCursor::No: return SDL_SYSTEM_CURSOR_NO;
    case SystemCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    // Leaves the switch for the shared return, which also serves values outside the enumeration.
    case SystemCursor::Arrow: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

SDL_Cursor* MakeSdlCursor(Cursor* c) {
  if (c->IsSystem()) return SDL_CreateSystemCursor(SdlKind(c->Kind()));
  // The surface borrows the pixel memory without copying it; the pitch is in bytes, so a 32 pixel
  // row takes 128. SDL copies the picture into the cursor, which is why the surface can be freed
  // straight after.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(c->Pixels().data()), c->Width(), c->Height(), 32, c->Width() * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  SDL_Cursor* cursor = SDL_CreateColorCursor(s, c->HotX(), c->HotY());
  SDL_FreeSurface(s);
  return cursor;
}

void ApplySdl(Cursor* c) {
  if (video::Ensure() != video::Backend::Sdl) return;
  if (!c) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    return;
  }
  // A failed creation leaves the pointer null, so the default cursor is shown and the next call
  // tries again.
  if (!c->backendCursor) c->backendCursor = MakeSdlCursor(c);
  SDL_SetCursor(c->backendCursor ? static_cast<SDL_Cursor*>(c->backendCursor)
                                 : SDL_GetDefaultCursor());
}

}  // namespace

Cursor* Cursor::CreateSystem(SystemCursor kind) {
  auto* c = new Cursor;
  c->m_isSystem = true;
  c->m_kind = kind;
  LiveCursors().push_back(c);
  return c;
}

Cursor* Cursor::CreateFromPixels(const uint32_t* argb, int32_t width, int32_t height,
                                 int32_t hotX, int32_t hotY) {
  // The limits also keep the arithmetic small: at most 4096 * 4096 = 16,777,216 pixels and a pitch
  // of 16,384 bytes.
  if (!argb || width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
  auto* c = new Cursor;
  c->m_width = width;
  c->m_height = height;
  // A hot spot outside the picture moves to the nearest edge: 40 in a width of 32 becomes 31. The
  // check above ensures that the upper bound is not negative.
  c->m_hotX = std::clamp(hotX, 0, width - 1);
  c->m_hotY = std::clamp(hotY, 0, height - 1);
  c->m_pixels.assign(argb, argb + size_t(width) * size_t(height));
  LiveCursors().push_back(c);
  return c;
}

Cursor::~Cursor() {
  video::State& s = video::Get();
  // Comes before the free below, so that neither the shared state nor SDL still uses this cursor
  // when it goes.
  if (s.cursor == this) SetCursor(nullptr);
  auto& live = LiveCursors();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (backendCursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(backendCursor));
}

void SetCursor(Cursor* cursor) {
  video::Get().cursor = cursor;
  ApplySdl(cursor);
}

Cursor* CurrentCursor() { return video::Get().cursor; }

namespace {

// Calls nest: from 0, two hides give -2, and two shows are needed before the pointer is visible
// again. The count is stored whichever backend is active.
int32_t ApplyCount(int32_t count) {
  video::Get().cursorCount = count;
  if (video::Ensure() == video::Backend::Sdl) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

}  // namespace

int32_t ShowCursor() { return ApplyCount(video::Get().cursorCount + 1); }
int32_t HideCursor() { return ApplyCount(video::Get().cursorCount - 1); }

void CursorSizeLimit(int32_t* width, int32_t* height) {
  if (width) *width = 32;
  if (height) *height = 32;
}

namespace video {

// Switches to the default cursor before freeing the others. The Cursor objects live on with their
// pictures; the null pointer lets ApplySdl rebuild the SDL cursor later and keeps the destructor
// from freeing it twice.
void ReleaseBackendCursors() {
  if (Get().backend == Backend::Sdl) SDL_SetCursor(SDL_GetDefaultCursor());
  for (Cursor* c : LiveCursors()) {
    if (c->backendCursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(c->backendCursor));
    c->backendCursor = nullptr;
  }
}

}  // namespace video

}  // namespace os
