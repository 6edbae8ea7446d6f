// Windows of both backends. Present converts the 5-5-5 frame in one pass
// into what the window shows: on SDL under X11 straight into one of two
// shared images of the display server (x11_present.h), elsewhere into SDL's
// window surface (only the rectangles asked for, then only those are sent
// to the display), in headless runs into 32-bit pixels of the window's real
// size ("shown").
#include "os/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "os/video_internal.h"
#include "os/x11_present.h"

namespace os {

struct Window::Impl {
  std::string title;
  int32_t x = 0, y = 0;  // client position on the screen (real pixels)
  int32_t logicalW = 1, logicalH = 1;
  bool fullScreen = false;
  bool visible = true;
  bool alwaysOnTop = false;
  std::vector<uint32_t> shown;  // headless: what the window shows, realW x realH
  int32_t shownW = 0, shownH = 0;  // size of the picture last drawn (both backends)
  std::vector<uint32_t> scratch;  // SDL surfaces not in 0x00RRGGBB: one rectangle
  int32_t lastFrameW = 0, lastFrameH = 0;  // frame of the last present
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  // SDL on X11: the two shared images the frames go into (null: SDL's
  // window surface), made at the first present.
  video::ShmPresenter* shm = nullptr;
  bool shmTried = false;
  // The frame rectangles of the last present into them, which the other
  // image does not hold yet; `lastWhole`: it needs the whole frame.
  std::vector<FrameRect> lastRects;
  bool lastWhole = true;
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

// The real size of a window on the desktop: its logical size, or that size
// scaled down with the aspect kept where it would not fit on the desktop
// (the picture is scaled to the real size).
void WindowedSize(int32_t logicalW, int32_t logicalH, int32_t* w, int32_t* h) {
  *w = AtLeast1(logicalW);
  *h = AtLeast1(logicalH);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w < 1 || usable.h < 1) return;
  if (*w <= usable.w && *h <= usable.h) return;
  const video::Placement p = video::Fit(*w, *h, usable.w, usable.h);
  *w = AtLeast1(p.scaledW);
  *h = AtLeast1(p.scaledH);
}

SDL_Window* CreateSdlWindow(const WindowDesc& d) {
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (!d.bordered) flags |= SDL_WINDOW_BORDERLESS;
  if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (d.alwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (d.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  int x = d.x == kAnyPosition ? int(SDL_WINDOWPOS_UNDEFINED) : d.x;
  int y = d.y == kAnyPosition ? int(SDL_WINDOWPOS_UNDEFINED) : d.y;
  int32_t w = 0, h = 0;
  WindowedSize(d.width, d.height, &w, &h);
  return SDL_CreateWindow(d.title ? d.title : "", x, y, w, h, flags);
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
  // The logical size is the game's screen size (its back buffer): a window
  // the user resizes shows the same picture scaled, never a larger or
  // smaller game screen.
  (void)realW;
  (void)realH;
  Window::Impl* m = window->GetImpl();
  m->lastFrameW = m->lastFrameH = 0;  // the next present converts everything
  *logicalW = m->logicalW;
  *logicalH = m->logicalH;
  return false;
}

void OnMoved(Window* window, int32_t x, int32_t y) {
  window->GetImpl()->x = x;
  window->GetImpl()->y = y;
}

void RefreshSurface(Window* window) {
  // The surface may be new (or its contents lost): the Exposed event that
  // follows makes the window present its whole frame again.
  window->GetImpl()->lastFrameW = window->GetImpl()->lastFrameH = 0;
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
    // The shared images are made with the window, not by its first frames.
    impl->shmTried = true;
    impl->shm = video::CreateShmPresenter(impl->sdl);
    int32_t w = 0, h = 0;
    RealSize(impl, &w, &h);
    if (impl->shm && !video::PrepareShmFrames(impl->shm, w, h)) {
      video::DestroyShmPresenter(impl->shm);
      impl->shm = nullptr;
    }
  }
  auto* window = new Window(video::Get().nextId++, impl);
  video::RegisterWindow(window);
  if (!desc.hidden) window->Show();
  return window;
}

Window::~Window() {
  video::UnregisterWindow(this);
  // The server stops reading the images before their window goes.
  if (m_impl->shm) video::DestroyShmPresenter(m_impl->shm);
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
  int32_t w = 0, h = 0;
  WindowedSize(m->logicalW, m->logicalH, &w, &h);
  SDL_SetWindowSize(m->sdl, w, h);
  if (x != kAnyPosition || y != kAnyPosition) SDL_SetWindowPosition(m->sdl, m->x, m->y);
}

void Window::SetFullScreen(bool fullScreen) {
  Impl* m = m_impl;
  if (m->fullScreen == fullScreen) return;
  m->fullScreen = fullScreen;
  m->lastFrameW = m->lastFrameH = 0;
  if (!m->sdl) return;
  SDL_SetWindowFullscreen(m->sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!fullScreen) {
    int32_t w = 0, h = 0;
    WindowedSize(m->logicalW, m->logicalH, &w, &h);
    SDL_SetWindowSize(m->sdl, w, h);
  }
}

bool Window::IsFullScreen() const { return m_impl->fullScreen; }

void Window::SetAlwaysOnTop(bool onTop) {
  m_impl->alwaysOnTop = onTop;
  if (m_impl->sdl) SDL_SetWindowAlwaysOnTop(m_impl->sdl, onTop ? SDL_TRUE : SDL_FALSE);
}

namespace {

// The frame rectangles to convert, clipped to the frame; the whole frame when
// `whole`.
std::vector<FrameRect> ClipRects(const FrameRect* rects, int32_t count, int32_t width,
                                 int32_t height, bool whole) {
  std::vector<FrameRect> out;
  if (whole) {
    out.push_back(FrameRect{0, 0, width - 1, height - 1});
    return out;
  }
  for (int32_t i = 0; i < count; ++i) {
    FrameRect r{std::max(rects[i].left, 0), std::max(rects[i].top, 0),
                std::min(rects[i].right, width - 1), std::min(rects[i].bottom, height - 1)};
    if (r.right >= r.left && r.bottom >= r.top) out.push_back(r);
  }
  return out;
}

// Converts one frame rectangle into an SDL surface that is not 0x00RRGGBB:
// through a scratch rectangle and SDL's converter (the common X11 surfaces
// take the direct path instead).
void ConvertRectVia(Window::Impl* m, const uint16_t* pixels, int32_t pitchBytes,
                    const video::Placement& p, const FrameRect& r, SDL_Surface* surface,
                    FrameRect* touched) {
  // Only the touched part of the scratch picture is written and read.
  const size_t need = size_t(p.targetW) * size_t(p.targetH);
  if (m->scratch.size() < need) m->scratch.resize(need);
  video::ConvertRect(pixels, pitchBytes, p, r, m->scratch.data(), p.targetW, touched);
  const FrameRect& t = *touched;
  if (t.right < t.left || t.bottom < t.top) return;
  const uint32_t* src = m->scratch.data() + size_t(t.top) * size_t(p.targetW) + size_t(t.left);
  auto* dst = static_cast<uint8_t*>(surface->pixels) + int64_t{t.top} * surface->pitch +
              int64_t{t.left} * surface->format->BytesPerPixel;
  SDL_ConvertPixels(t.right - t.left + 1, t.bottom - t.top + 1, SDL_PIXELFORMAT_RGB888, src,
                    p.targetW * 4, surface->format->format, dst, surface->pitch);
}

// Whether the frame must be converted whole into a target of realW x realH:
// no rectangles, or the target or the frame changed size since the last
// present. Records the sizes of this present.
bool NeedsWhole(Window::Impl* m, int32_t realW, int32_t realH, int32_t width, int32_t height,
                const FrameRect* rects, int32_t count) {
  const bool whole = count <= 0 || !rects || m->shownW != realW || m->shownH != realH ||
                     m->lastFrameW != width || m->lastFrameH != height;
  m->shownW = realW;
  m->shownH = realH;
  m->lastFrameW = width;
  m->lastFrameH = height;
  return whole;
}

// SDL on X11: the frame goes straight into the shared image the server is
// not reading, then only the touched rectangles are sent. That image last
// got the present before the previous one, so the previous present's
// rectangles are converted into it too (the frame still holds them): each
// image then holds the whole picture. False when no image can be had.
bool PresentShm(Window::Impl* m, const uint16_t* pixels, int32_t pitchBytes, int32_t width,
                int32_t height, const FrameRect* rects, int32_t count) {
  int32_t realW = 0, realH = 0;
  RealSize(m, &realW, &realH);
  int32_t dstPitch = 0;
  bool stale = false;
  uint32_t* dst = video::BeginShmFrame(m->shm, realW, realH, &dstPitch, &stale);
  if (!dst) return false;
  const bool whole = NeedsWhole(m, realW, realH, width, height, rects, count);
  // The frame's changes since the last present (none listed: all of it).
  std::vector<FrameRect> changed = ClipRects(rects, count, width, height, whole);
  const video::Placement p = video::Fit(width, height, realW, realH);
  std::vector<FrameRect> touched;
  FrameRect t;
  if (whole || stale || m->lastWhole) {
    video::FillBars(p, dst, dstPitch);
    video::ConvertRect(pixels, pitchBytes, p, FrameRect{0, 0, width - 1, height - 1}, dst, dstPitch, &t);
    touched.push_back(FrameRect{0, 0, realW - 1, realH - 1});
  } else {
    for (const FrameRect& r : m->lastRects) video::ConvertRect(pixels, pitchBytes, p, r, dst, dstPitch, &t);
    for (const FrameRect& r : changed) {
      video::ConvertRect(pixels, pitchBytes, p, r, dst, dstPitch, &t);
      touched.push_back(t);
    }
  }
  video::SendShmFrame(m->shm, touched.data(), int32_t(touched.size()));
  // The other image holds the picture of the present before this one: it
  // lacks this present's changes, or all of it after a whole present.
  m->lastWhole = whole;
  m->lastRects = whole ? std::vector<FrameRect>() : std::move(changed);
  return true;
}

// SDL: the frame goes straight into the window surface, then only the
// touched rectangles are sent to the display.
void PresentSdl(Window::Impl* m, const uint16_t* pixels, int32_t pitchBytes, int32_t width,
                int32_t height, const FrameRect* rects, int32_t count) {
  if (!m->shmTried) {
    m->shmTried = true;
    m->shm = video::CreateShmPresenter(m->sdl);
  }
  if (m->shm) {
    if (PresentShm(m, pixels, pitchBytes, width, height, rects, count)) return;
    // No image to be had: SDL's window surface from now on, whole first.
    video::DestroyShmPresenter(m->shm);
    m->shm = nullptr;
    m->shownW = m->shownH = 0;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(m->sdl);
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  const int32_t realW = surface->w, realH = surface->h;
  const bool whole = NeedsWhole(m, realW, realH, width, height, rects, count);
  const video::Placement p = video::Fit(width, height, realW, realH);
  const std::vector<FrameRect> todo = ClipRects(rects, count, width, height, whole);
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->pitch % 4 == 0;
  if (whole && !direct) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* dst = static_cast<uint32_t*>(surface->pixels);
  const int32_t dstPitch = surface->pitch / 4;
  std::vector<SDL_Rect> touched;
  if (whole && direct) video::FillBars(p, dst, dstPitch);
  for (const FrameRect& r : todo) {
    FrameRect t;
    if (direct) {
      video::ConvertRect(pixels, pitchBytes, p, r, dst, dstPitch, &t);
    } else {
      ConvertRectVia(m, pixels, pitchBytes, p, r, surface, &t);
    }
    if (t.right >= t.left && t.bottom >= t.top)
      touched.push_back(SDL_Rect{t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(m->sdl);
  } else if (!touched.empty()) {
    SDL_UpdateWindowSurfaceRects(m->sdl, touched.data(), int(touched.size()));
  }
}

}  // namespace

void Window::Present(const uint16_t* pixels, int32_t pitchBytes, int32_t width, int32_t height,
                     const FrameRect* rects, int32_t count) {
  Impl* m = m_impl;
  if (!pixels || width <= 0 || height <= 0) return;
  if (m->sdl) return PresentSdl(m, pixels, pitchBytes, width, height, rects, count);
  int32_t realW = 0, realH = 0;
  RealSize(m, &realW, &realH);
  if (m->shownW != realW || m->shownH != realH) m->shown.assign(size_t(realW) * size_t(realH), 0);
  const bool whole = NeedsWhole(m, realW, realH, width, height, rects, count);
  video::Placement p = video::Fit(width, height, realW, realH);
  if (whole) video::FillBars(p, m->shown.data(), realW);
  for (const FrameRect& r : ClipRects(rects, count, width, height, whole)) {
    FrameRect t;
    video::ConvertRect(pixels, pitchBytes, p, r, m->shown.data(), realW, &t);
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
  if (m->shm) {
    // The shared image last sent: the picture the server was given.
    int32_t w = 0, h = 0, pitch = 0;
    const uint32_t* picture = video::LastShmPicture(m->shm, &w, &h, &pitch);
    if (!picture) return false;
    out->width = w;
    out->height = h;
    out->pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        out->pixels[size_t(y) * size_t(w) + size_t(x)] = picture[int64_t{y} * pitch + x] & 0xFFFFFFu;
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
