// Internal to the os layer: presenting frames to an SDL window on X11
// through two shared-memory images of the display server's own (MIT-SHM),
// without waiting for the server after each frame.
//
// SDL's window surface is one shared image, and SDL waits for the server
// to finish copying it after every update (the next frame may only be
// written into it then). Here a frame is converted into one image while
// the server may still copy the other one out; a present waits only when
// the image it is about to write is still being read (the server tells
// when it is done with each). The images use their own connection to the
// server, so SDL's event loop never sees (or eats) those notices. Sending
// a frame only queues its requests: a thread of the presenter writes them
// out without taking the core from the game (see x11_present.cpp), so the
// server's copy of the picture does not fall inside the present.
//
// This header includes no system header: window.cpp holds the SDL window,
// x11_present.cpp the X11 side.
#pragma once

#include <cstdint>

#include "os/window.h"

struct SDL_Window;

namespace os::video {

class ShmPresenter;

// A presenter for the window, or null when the window is not on X11, the
// server has no shared memory for this client (a remote display), or the
// window's pixels are not 32-bit 0x00RRGGBB (the caller then presents
// through SDL's window surface).
ShmPresenter* CreateShmPresenter(SDL_Window* window);
// Makes both images `width` x `height` now, their memory already touched,
// so that no frame at that size pays for making them (the first use of
// fresh pages costs a fault each); BeginShmFrame does the same when the
// size changes. False when no image can be had.
bool PrepareShmFrames(ShmPresenter* presenter, int32_t width, int32_t height);
// Shared images made so far by every presenter (tests count them).
uint32_t ShmImagesMade();
// Waits until the server has read both images, then frees them.
void DestroyShmPresenter(ShmPresenter* presenter);

// The image the next frame is written into, `width` x `height` pixels
// (the window's real size), after the server has finished reading it.
// `*pitchPixels` is its row length; `*stale` says that it does not hold the
// picture of the present before the last one (new, or made again for a new
// size): the caller then writes all of it. Null when no image can be had.
uint32_t* BeginShmFrame(ShmPresenter* presenter, int32_t width, int32_t height,
                        int32_t* pitchPixels, bool* stale);
// Sends the rectangles (inclusive, in the image) of the image begun to the
// window: the requests reach the server at once where a core is free, at
// the latest when the next frame begins. The next BeginShmFrame takes the
// other image.
void SendShmFrame(ShmPresenter* presenter, const FrameRect* rects, int32_t count);
// The picture last sent (the whole window as the last frame left it): its
// pixels, size and row length; null before the first frame.
const uint32_t* LastShmPicture(const ShmPresenter* presenter, int32_t* width, int32_t* height,
                               int32_t* pitchPixels);

}  // namespace os::video
