// Windows of both backends. A window keeps the picture it shows as 32-bit
// pixels of its real size ("shown"): Present converts into it and, on SDL,
// copies the changed rectangles to the window surface.
#include "os/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "os/video_internal.h"

namespace os {

struct Window::Impl {
  std::string title;
  int32_t x = 0, y = 0;  // client position on the screen (real pixels)
  int32_t logicalW = 1, logicalH = 1;
  bool fullScreen = false;
  bool visible = true;
  bool alwaysOnTop = false;
  std::vector<uint32_t> shown;  // what the window shows, realW x realH
  int32_t shownW = 0, shownH = 0;
  int32_t lastFrameW = 0, lastFrameH = 0;  // frame of the last present
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
};

namespace {

int32_t AtLeast1(int32_t v) { return v < 1 ? 1 : v; }

void RealSize(const Window::Impl* m, int32_t* w, int32_t* h) {
  if (m->sdl) {
    SDL_GetWindowSize(m->sdl, w, h);
  } else if (m->fullScreen) {
    DesktopSize(w, h);
  } else {
    *w = m->logicalW;
    *h = m->logicalH;
  }
  *w = AtLeast1(*w);
  *h = AtLeast1(*h);
}

void HeadlessFocus(uint32_t id) {
  video::State& s = video::Get();
  if (s.focusWindow == id) return;
  Event ev;
  if (s.focusWindow != 0) {
    ev.type = EventType::FocusLost;
    ev.window = s.focusWindow;
    InjectEvent(ev);
  }
  ev.type = EventType::FocusGained;
  ev.window = id;
  InjectEvent(ev);
}

SDL_Window* CreateSdlWindow(const WindowDesc& d) {
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (!d.bordered) flags |= SDL_WINDOW_BORDERLESS;
  if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (d.alwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (d.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  int x = d.x == kAnyPosition ? int(SDL_WINDOWPOS_UNDEFINED) : d.x;
  int y = d.y == kAnyPosition ? int(SDL_WINDOWPOS_UNDEFINED) : d.y;
  return SDL_CreateWindow(d.title ? d.title : "", x, y, AtLeast1(d.width), AtLeast1(d.height),
                          flags);
}

}  // namespace

namespace video {

void RegisterWindow(Window* window) { Get().windows.push_back(window); }

void UnregisterWindow(Window* window) {
  State& s = Get();
  s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), window), s.windows.end());
  uint32_t id = window->Id();
  if (s.mouseWindow == id) s.mouseWindow = 0;
  if (s.captureWindow == id) s.captureWindow = 0;
  if (s.focusWindow == id) s.focusWindow = 0;
}

Window* FindBySdlId(uint32_t sdlId) {
  for (Window* w : Get().windows)
    if (w->GetImpl()->sdl && w->GetImpl()->sdlId == sdlId) return w;
  return nullptr;
}

bool OnRealResize(Window* window, int32_t realW, int32_t realH, int32_t* logicalW,
                  int32_t* logicalH) {
  Window::Impl* m = window->GetImpl();
  bool changed = false;
  if (!m->fullScreen && (m->logicalW != realW || m->logicalH != realH)) {
    m->logicalW = AtLeast1(realW);
    m->logicalH = AtLeast1(realH);
    changed = true;
  }
  m->lastFrameW = m->lastFrameH = 0;  // the next present converts everything
  *logicalW = m->logicalW;
  *logicalH = m->logicalH;
  return changed;
}

void OnMoved(Window* window, int32_t x, int32_t y) {
  window->GetImpl()->x = x;
  window->GetImpl()->y = y;
}

void RefreshSurface(Window* window) {
  Window::Impl* m = window->GetImpl();
  if (!m->sdl) return;
  m->lastFrameW = m->lastFrameH = 0;
  SDL_Surface* surface = SDL_GetWindowSurface(m->sdl);
  if (!surface || m->shownW != surface->w || m->shownH != surface->h) return;
  SDL_ConvertPixels(m->shownW, m->shownH, SDL_PIXELFORMAT_RGB888, m->shown.data(), m->shownW * 4,
                    surface->format->format, surface->pixels, surface->pitch);
  SDL_UpdateWindowSurface(m->sdl);
}

}  // namespace video

Window* Window::Create(const WindowDesc& desc) {
  video::Backend backend = video::Ensure();
  if (!video::Get().unavailable.empty()) return nullptr;  // no display, not headless either
  auto* impl = new Impl;
  impl->title = desc.title ? desc.title : "";
  impl->logicalW = AtLeast1(desc.width);
  impl->logicalH = AtLeast1(desc.height);
  impl->fullScreen = desc.fullScreen;
  impl->alwaysOnTop = desc.alwaysOnTop;
  impl->x = desc.x == kAnyPosition ? 0 : desc.x;
  impl->y = desc.y == kAnyPosition ? 0 : desc.y;
  impl->visible = false;
  if (backend == video::Backend::Sdl) {
    impl->sdl = CreateSdlWindow(desc);
    if (!impl->sdl) {
      delete impl;
      return nullptr;
    }
    impl->sdlId = SDL_GetWindowID(impl->sdl);
    SDL_GetWindowPosition(impl->sdl, &impl->x, &impl->y);
  }
  auto* window = new Window(video::Get().nextId++, impl);
  video::RegisterWindow(window);
  if (!desc.hidden) window->Show();
  return window;
}

Window::~Window() {
  video::UnregisterWindow(this);
  if (m_impl->sdl) SDL_DestroyWindow(m_impl->sdl);
  delete m_impl;
}

Window* Window::FromId(uint32_t id) {
  for (Window* w : video::Get().windows)
    if (w->Id() == id) return w;
  return nullptr;
}

void Window::SetTitle(const char* utf8) {
  m_impl->title = utf8 ? utf8 : "";
  if (m_impl->sdl) SDL_SetWindowTitle(m_impl->sdl, m_impl->title.c_str());
}

void Window::Show() {
  m_impl->visible = true;
  if (m_impl->sdl) {
    SDL_ShowWindow(m_impl->sdl);
  } else if (video::Get().focusWindow == 0) {
    HeadlessFocus(m_id);  // a window shown with nothing focused takes the focus
  }
}

void Window::Hide() {
  m_impl->visible = false;
  if (m_impl->sdl) SDL_HideWindow(m_impl->sdl);
}

bool Window::IsVisible() const { return m_impl->visible; }

void Window::Raise() {
  if (m_impl->sdl) {
    SDL_RaiseWindow(m_impl->sdl);
  } else {
    HeadlessFocus(m_id);
  }
}

bool Window::HasKeyboardFocus() const { return video::Get().focusWindow == m_id; }

void Window::GetClientRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
  if (m_impl->sdl) SDL_GetWindowPosition(m_impl->sdl, &m_impl->x, &m_impl->y);
  if (x) *x = m_impl->x;
  if (y) *y = m_impl->y;
  if (width) *width = m_impl->logicalW;
  if (height) *height = m_impl->logicalH;
}

void Window::SetClientRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  Impl* m = m_impl;
  m->logicalW = AtLeast1(width);
  m->logicalH = AtLeast1(height);
  if (x != kAnyPosition) m->x = x;
  if (y != kAnyPosition) m->y = y;
  if (!m->sdl || m->fullScreen) return;
  SDL_SetWindowSize(m->sdl, m->logicalW, m->logicalH);
  if (x != kAnyPosition || y != kAnyPosition) SDL_SetWindowPosition(m->sdl, m->x, m->y);
}

void Window::SetFullScreen(bool fullScreen) {
  Impl* m = m_impl;
  if (m->fullScreen == fullScreen) return;
  m->fullScreen = fullScreen;
  m->lastFrameW = m->lastFrameH = 0;
  if (!m->sdl) return;
  SDL_SetWindowFullscreen(m->sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!fullScreen) SDL_SetWindowSize(m->sdl, m->logicalW, m->logicalH);
}

bool Window::IsFullScreen() const { return m_impl->fullScreen; }

void Window::SetAlwaysOnTop(bool onTop) {
  m_impl->alwaysOnTop = onTop;
  if (m_impl->sdl) SDL_SetWindowAlwaysOnTop(m_impl->sdl, onTop ? SDL_TRUE : SDL_FALSE);
}

namespace {

// Copies the touched rectangles of the shown picture to the SDL surface.
void UpdateSurface(Window::Impl* m, const std::vector<SDL_Rect>& rects, bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(m->sdl);
  if (!surface || surface->w != m->shownW || surface->h != m->shownH) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  for (const SDL_Rect& r : rects) {
    const uint32_t* src = m->shown.data() + size_t(r.y) * size_t(m->shownW) + size_t(r.x);
    auto* dst = static_cast<uint8_t*>(surface->pixels) + int64_t{r.y} * surface->pitch +
                int64_t{r.x} * surface->format->BytesPerPixel;
    SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, src, m->shownW * 4,
                      surface->format->format, dst, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(m->sdl);
  } else if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(m->sdl, rects.data(), int(rects.size()));
  }
}

}  // namespace

void Window::Present(const uint16_t* pixels, int32_t pitchBytes, int32_t width, int32_t height,
                     const FrameRect* rects, int32_t count) {
  Impl* m = m_impl;
  if (!pixels || width <= 0 || height <= 0) return;
  int32_t realW = 0, realH = 0;
  RealSize(m, &realW, &realH);
  bool whole = count <= 0 || !rects || m->shownW != realW || m->shownH != realH ||
               m->lastFrameW != width || m->lastFrameH != height;
  if (m->shownW != realW || m->shownH != realH) {
    m->shown.assign(size_t(realW) * size_t(realH), 0);
    m->shownW = realW;
    m->shownH = realH;
  }
  m->lastFrameW = width;
  m->lastFrameH = height;
  video::Placement p = video::Fit(width, height, realW, realH);
  const FrameRect all{0, 0, width - 1, height - 1};
  std::vector<SDL_Rect> touchedList;
  if (whole) {
    video::FillBars(p, m->shown.data(), realW);
    rects = &all;
    count = 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    FrameRect r{std::max(rects[i].left, 0), std::max(rects[i].top, 0),
                std::min(rects[i].right, width - 1), std::min(rects[i].bottom, height - 1)};
    if (r.right < r.left || r.bottom < r.top) continue;
    FrameRect t;
    video::ConvertRect(pixels, pitchBytes, p, r, m->shown.data(), realW, &t);
    if (t.right >= t.left && t.bottom >= t.top)
      touchedList.push_back(SDL_Rect{t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1});
  }
  if (m->sdl) {
    if (whole) touchedList.assign(1, SDL_Rect{0, 0, realW, realH});
    UpdateSurface(m, touchedList, whole);
  }
}

bool Window::CaptureFrame(Frame* out) const {
  if (!out) return false;
  const Impl* m = m_impl;
  if (!m->sdl) {
    if (m->shownW <= 0) return false;
    out->width = m->shownW;
    out->height = m->shownH;
    out->pixels = m->shown;
    return true;
  }
  // Read the window surface back: what SDL shows, not our own copy.
  SDL_Surface* surface = SDL_GetWindowSurface(m->sdl);
  if (!surface || surface->w <= 0 || surface->h <= 0) return false;
  out->width = surface->w;
  out->height = surface->h;
  out->pixels.assign(size_t(surface->w) * size_t(surface->h), 0);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  int rc = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                             surface->pitch, SDL_PIXELFORMAT_RGB888, out->pixels.data(),
                             surface->w * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  for (uint32_t& v : out->pixels) v &= 0xFFFFFFu;
  return rc == 0;
}

bool Window::SaveFrameBmp(const char* path) const {
  Frame frame;
  if (!CaptureFrame(&frame)) return false;
  return video::WriteBmp24(path, frame.pixels.data(), frame.width, frame.height);
}

void Window::SetTextInputArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!m_impl->sdl) return;
  LogicalToReal(&left, &top);
  LogicalToReal(&right, &bottom);
  SDL_Rect r{left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
  SDL_SetTextInputRect(&r);
}

void Window::CancelComposition() {
  video::State& s = video::Get();
  if (!s.composing) return;
  s.composing = false;
  if (m_impl->sdl) {
    // Restarting text input drops the input method's pending composition.
    SDL_StopTextInput();
    SDL_StartTextInput();
  }
}

void Window::LogicalToReal(int32_t* x, int32_t* y) const {
  int32_t realW = 0, realH = 0;
  RealSize(m_impl, &realW, &realH);
  video::Placement p = video::Fit(m_impl->logicalW, m_impl->logicalH, realW, realH);
  if (p.scaledW <= 0 || p.scaledH <= 0) return;
  *x = p.offX + static_cast<int32_t>(int64_t{*x} * p.scaledW / p.frameW);
  *y = p.offY + static_cast<int32_t>(int64_t{*y} * p.scaledH / p.frameH);
}

void Window::RealToLogical(int32_t* x, int32_t* y) const {
  int32_t realW = 0, realH = 0;
  RealSize(m_impl, &realW, &realH);
  video::Placement p = video::Fit(m_impl->logicalW, m_impl->logicalH, realW, realH);
  if (p.scaledW <= 0 || p.scaledH <= 0) return;
  int64_t dx = int64_t{*x} - p.offX, dy = int64_t{*y} - p.offY;
  // Floor division so that points left of or above the picture stay negative.
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  *x = static_cast<int32_t>(floorDiv(dx * p.frameW, p.scaledW));
  *y = static_cast<int32_t>(floorDiv(dy * p.frameH, p.scaledH));
}

}  // namespace os
