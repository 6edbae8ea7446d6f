// Presenting through two MIT-SHM images on a connection of our own (see
// x11_present.h). The X11 headers come last: their macros (None, Bool,
// Status, ...) would otherwise rewrite names in the os layer's headers.
#include "os/x11_present.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(DM_X11_PRESENT) && defined(SDL_VIDEO_DRIVER_X11)
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace os::video {

#if defined(DM_X11_PRESENT) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct Image {
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  int32_t width = 0, height = 0;
  bool reading = false;  // the server may still read it: a completion is due
  bool shown = false;    // it holds a picture that was sent
};

// XShmAttach fails asynchronously (a server that cannot reach our memory
// answers with an error): the attach is checked with a handler of our own
// around a round trip.
bool g_attachFailed = false;
uint32_t g_imagesMade = 0;
int OnAttachError(Display*, XErrorEvent*) {
  g_attachFailed = true;
  return 0;
}

}  // namespace

// Handing a frame to the server wakes it, and a server woken on the core the
// game runs on (where the kernel likes to put it: the game woke it) takes
// the core at once for its copy of the picture, inside the present. So the
// present only queues its requests; a thread of its own, of the batch
// class (whose wake-ups never take the core from the thread that woke it),
// writes them out: at once on an idle core, else as soon as the game
// thread pauses or its time slice ends, so the server copies while the
// game waits for its next frame instead of in the middle of a present.
// The next present writes out what is still queued itself (a frame is
// never held back longer than that), as does every wait for the server.
// The mutex serialises every use of the connection (Xlib is used without
// its own locks).
class ShmPresenter {
 public:
  std::mutex lock;
  std::condition_variable flushWanted;
  bool flushDue = false;  // requests queued that the flusher should write out
  bool quitting = false;
  std::thread flusher;
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completionType = 0;
  Image images[2];
  int32_t next = 0;  // the image the next frame is written into
  int32_t last = -1;  // the image last sent

  ~ShmPresenter() {
    if (flusher.joinable()) {
      {
        std::lock_guard<std::mutex> hold(lock);
        quitting = true;
      }
      flushWanted.notify_one();
      flusher.join();
    }
    for (Image& im : images) WaitUntilRead(&im);
    for (Image& im : images) Free(&im);
    if (gc) XFreeGC(display, gc);
    if (display) XCloseDisplay(display);
  }

  void FlushLoop() {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      flushWanted.wait(hold, [this] { return flushDue || quitting; });
      if (quitting) return;
      flushDue = false;
      XFlush(display);
    }
  }

  // Writes out the queued requests now (the caller holds the lock).
  void FlushNow() {
    if (!flushDue) return;
    flushDue = false;
    XFlush(display);
  }

  // Blocks until the server has sent the completion of the image's last
  // put. Completions arrive in request order, so older ones met on the way
  // are for the other image, which is then free too.
  void WaitUntilRead(Image* im) {
    while (im->reading) {
      XEvent ev;
      XNextEvent(display, &ev);
      if (ev.type != completionType) continue;
      const auto& done = reinterpret_cast<const XShmCompletionEvent&>(ev);
      for (Image& other : images)
        if (other.image && other.shm.shmseg == done.shmseg) other.reading = false;
    }
  }

  void Free(Image* im) {
    if (!im->image) return;
    XShmDetach(display, &im->shm);
    XSync(display, False);
    XDestroyImage(im->image);  // frees the XImage, not the shared data
    shmdt(im->shm.shmaddr);
    *im = Image();
  }

  // Makes both images width x height, each written through once (see
  // PrepareShmFrames); the caller holds the lock.
  bool Resize(int32_t width, int32_t height) {
    for (int32_t i = 0; i < 2; ++i) {
      Image& im = images[i];
      if (im.image && im.width == width && im.height == height) continue;
      WaitUntilRead(&im);
      if (last == i) last = -1;
      if (!Allocate(&im, width, height)) return false;
      std::memset(im.image->data, 0, size_t(im.image->bytes_per_line) * size_t(height));
    }
    return true;
  }

  bool Allocate(Image* im, int32_t width, int32_t height) {
    Free(im);
    XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &im->shm,
                                    unsigned(width), unsigned(height));
    if (!image) return false;
    if (image->bits_per_pixel != 32 || image->bytes_per_line % 4 != 0) {
      XDestroyImage(image);
      return false;
    }
    im->shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (im->shm.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    im->shm.shmaddr = static_cast<char*>(shmat(im->shm.shmid, nullptr, 0));
    if (im->shm.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(im->shm.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      return false;
    }
    image->data = im->shm.shmaddr;
    im->shm.readOnly = False;
    g_attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(OnAttachError);
    XShmAttach(display, &im->shm);
    XSync(display, False);
    XSetErrorHandler(previous);
    // The segment goes away with its last user, also if the program dies.
    shmctl(im->shm.shmid, IPC_RMID, nullptr);
    if (g_attachFailed) {
      shmdt(im->shm.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      return false;
    }
    im->image = image;
    im->width = width;
    im->height = height;
    ++g_imagesMade;
    return true;
  }
};

ShmPresenter* CreateShmPresenter(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  const char* name = DisplayString(info.info.x11.display);
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  auto* p = new ShmPresenter;
  p->display = display;
  p->window = info.info.x11.window;
  XWindowAttributes attrs;
  if (!XShmQueryExtension(display) || !XGetWindowAttributes(display, p->window, &attrs) ||
      !attrs.visual || attrs.visual->red_mask != 0xFF0000 || attrs.visual->green_mask != 0xFF00 ||
      attrs.visual->blue_mask != 0xFF) {
    delete p;
    return nullptr;
  }
  p->visual = attrs.visual;
  p->depth = attrs.depth;
  p->completionType = XShmGetEventBase(display) + ShmCompletion;
  p->gc = XCreateGC(display, p->window, 0, nullptr);
  // A first small image shows whether the server can use our memory.
  if (!p->gc || !p->Allocate(&p->images[0], 1, 1)) {
    delete p;
    return nullptr;
  }
  try {
    p->flusher = std::thread([p] { p->FlushLoop(); });
  } catch (const std::system_error&) {
    // No thread to be had: each present writes its requests out itself.
  }
  return p;
}

void DestroyShmPresenter(ShmPresenter* presenter) { delete presenter; }

uint32_t ShmImagesMade() { return g_imagesMade; }

bool PrepareShmFrames(ShmPresenter* p, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> hold(p->lock);
  p->FlushNow();
  return p->Resize(width, height);
}

uint32_t* BeginShmFrame(ShmPresenter* p, int32_t width, int32_t height, int32_t* pitchPixels,
                        bool* stale) {
  std::lock_guard<std::mutex> hold(p->lock);
  p->FlushNow();
  Image& im = p->images[p->next];
  p->WaitUntilRead(&im);
  *stale = !im.shown || im.width != width || im.height != height;
  if ((im.width != width || im.height != height) && !p->Resize(width, height)) return nullptr;
  *pitchPixels = im.image->bytes_per_line / 4;
  return reinterpret_cast<uint32_t*>(im.image->data);
}

void SendShmFrame(ShmPresenter* p, const FrameRect* rects, int32_t count) {
  std::unique_lock<std::mutex> hold(p->lock);
  Image& im = p->images[p->next];
  int32_t sent = 0;
  for (int32_t i = 0; i < count; ++i) {
    const FrameRect& r = rects[i];
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    if (w <= 0 || h <= 0) continue;
    ++sent;
    // Only the frame's last put asks for a completion: the server handles
    // the puts in order, so it is done with the image when that one is.
    bool lastPut = true;
    for (int32_t j = i + 1; j < count; ++j)
      if (rects[j].right >= rects[j].left && rects[j].bottom >= rects[j].top) lastPut = false;
    XShmPutImage(p->display, p->window, p->gc, im.image, r.left, r.top, r.left, r.top,
                 unsigned(w), unsigned(h), lastPut ? True : False);
  }
  im.shown = true;
  p->last = p->next;
  p->next ^= 1;
  if (sent == 0) return;
  im.reading = true;
  p->flushDue = true;
  if (!p->flusher.joinable()) return p->FlushNow();
  hold.unlock();
  p->flushWanted.notify_one();
}

const uint32_t* LastShmPicture(const ShmPresenter* p, int32_t* width, int32_t* height,
                               int32_t* pitchPixels) {
  if (p->last < 0) return nullptr;
  const Image& im = p->images[p->last];
  if (!im.image) return nullptr;
  *width = im.width;
  *height = im.height;
  *pitchPixels = im.image->bytes_per_line / 4;
  return reinterpret_cast<const uint32_t*>(im.image->data);
}

#else

// Without X11 every window presents through SDL's window surface.
class ShmPresenter {};
ShmPresenter* CreateShmPresenter(SDL_Window*) { return nullptr; }
void DestroyShmPresenter(ShmPresenter* presenter) { delete presenter; }
bool PrepareShmFrames(ShmPresenter*, int32_t, int32_t) { return false; }
uint32_t ShmImagesMade() { return 0; }
uint32_t* BeginShmFrame(ShmPresenter*, int32_t, int32_t, int32_t*, bool*) { return nullptr; }
void SendShmFrame(ShmPresenter*, const FrameRect*, int32_t) {}
const uint32_t* LastShmPicture(const ShmPresenter*, int32_t*, int32_t*, int32_t*) {
  return nullptr;
}

#endif

}  // namespace os::video
