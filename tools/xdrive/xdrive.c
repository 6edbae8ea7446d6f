/*
 * xdrive: drives a program's real window through an X server, as a player
 * would, for end-to-end tests. Key and mouse events go through the XTest
 * extension (the server sees them as coming from its own devices, so focus,
 * grabs and the window manager treat them like a player's), and pictures
 * are read back from the server with XGetImage.
 *
 * Usage: xdrive [-display NAME]   (else $DISPLAY)
 *
 * Commands come on standard input, one a line; blank lines and lines starting
 * with '#' are skipped. Every command answers exactly one line on standard
 * output, flushed at once, so a test can feed it through a pipe and read each
 * answer before the next command:
 *   "ok"                 or "ok VALUES..." for commands that report values
 *   "fail N COMMAND: REASON"  command line N failed; xdrive then exits with
 *                        status 1 (input after it is not read)
 * At the end of input xdrive exits with status 0.
 *
 * Arguments are separated by blanks; one in double quotes may contain blanks
 * (wait-window "Some title"). Coordinates are relative to the target window's top-left pixel once a
 * window has been chosen with wait-window, else to the root window.
 *
 * The line format:
 *   wait-window NAME [MS]     wait (default 10000 ms) until a viewable window
 *                             whose title equals NAME exists (its
 *                             _NET_WM_NAME or its WM_NAME of any text type,
 *                             compared as UTF-8); it
 *                             becomes the target. Answers "ok ID X Y W H"
 *                             (id in hex, position on the root window). When
 *                             the target later goes away, the next command
 *                             that needs it looks for a window of that title
 *                             again (a program may make its window anew).
 *   wait-gone [MS]            wait until the target window no longer exists
 *                             (or is unmapped). Answers "ok".
 *   geometry                  "ok X Y W H" of the target window.
 *   screen                    "ok W H": the size of the screen (the root
 *                             window).
 *   move X Y                  move the pointer.
 *   click X Y [BUTTON]        move, press and release a button (1 left,
 *                             2 middle, 3 right; default 1).
 *   down BUTTON / up BUTTON   press or release a button where the pointer is.
 *   key NAME[+NAME...]        press the keys in order and release them in
 *                             reverse (e.g. "key Escape", "key alt+Return",
 *                             "key space", "key F1"). Names are X keysym names;
 *                             ctrl, alt, shift stand for the left modifiers.
 *   keydown NAME / keyup NAME one key's press or release alone.
 *   type TEXT                 each character of TEXT as a key press and release.
 *   sleep MS                  wait.
 *   iconify                   ask the window manager to minimise the target
 *                             (as its minimise button does; needs a manager).
 *   restore                   map and raise the target again (as a click on
 *                             its icon or task-bar entry does).
 *   close                     ask the target to close as a window manager's
 *                             close button does (WM_DELETE_WINDOW message).
 *   pixel X Y                 "ok RRGGBB" of the pixel on screen (hex).
 *   wait-pixel X Y RRGGBB [MS [TOL]]      wait until the pixel has that
 *                             colour, each channel within TOL (default 0).
 *   wait-not-pixel X Y RRGGBB [MS [TOL]]  wait until it no longer has it.
 *   shot FILE [X Y W H]       write the target window (or the region) as
 *                             seen on screen to FILE: a binary PPM (P6) when
 *                             FILE ends in ".ppm", else a 24-bit BMP.
 *   sum X Y W H               "ok HEX" a hash of the region's pixels (FNV-1a
 *                             over RGB bytes, row by row), to compare regions.
 *   wait-change X Y W H HEX [MS]  wait until the region's hash differs from HEX.
 *   wait-repaint X Y W H CELL [MS]  wait until every CELL x CELL block of
 *                             the region (the last ones of a row or column
 *                             smaller) has shown other pixels than it did
 *                             when the command started, at least once: while
 *                             the view moves, a part of the window that is
 *                             never painted keeps what it showed. Answers
 *                             "ok N" (the number of blocks), or fails with
 *                             the number of blocks that never changed and
 *                             the place and size of the first of them.
 *   count X Y W H RRGGBB [TOL]  "ok N": the number of the region's pixels
 *                             that have that colour, each channel within TOL
 *                             (default 0).
 *   find X Y W H RRGGBB [TOL]  "ok X Y W H": the box around the region's
 *                             pixels of that colour (each channel within TOL),
 *                             e.g. a button found by its face; fails when
 *                             the region has none.
 *   wait-text X Y W H FILE [MS]  wait until the region shows the text that
 *                             the picture FILE (a BMP of 16, 24 or 32 bits,
 *                             such as "dmtool font render" writes) shows, in
 *                             the same font and size, wherever it stands in
 *                             the region and whatever its colours. Each
 *                             picture is reduced to its text marks: the pixels
 *                             whose brightness stands out from the picture's
 *                             ground (its median brightness) by more than
 *                             half of what the farthest pixel does; the marks
 *                             are cut to their bounding box and compared.
 *                             They match when the boxes have one size and at
 *                             most one mark in 50 differs (the edges of smooth
 *                             letters round differently on other grounds).
 *                             Answers "ok W H N" (the box and the number of
 *                             marks that differ), or fails with both boxes
 *                             and that number.
 *   marks X Y W H             "ok W H": the size of the box around the
 *                             region's text marks (as wait-text finds them;
 *                             "ok 0 0" when the region shows no text).
 *   draw-text FONT TEXT FILE  draws TEXT (UTF-8) black on white in the X
 *                             server's core fonts of the font set FONT (an
 *                             XLFD pattern, as a program asks the server for
 *                             it; the locale chooses the character sets) into
 *                             FILE (as shot writes it) for wait-text, with a
 *                             margin of 2 pixels. Answers "ok W H", or fails
 *                             when the server has no such fonts.
 *   sync                      wait until the server processed every request.
 *   echo TEXT                 answers "ok TEXT" (markers in a transcript).
 * Waiting commands fail with "timeout" when their time runs out.
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <ctype.h>
#include <errno.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

static Display* dpy;
static Window root;
static Window target;
static char targetName[256];
/* A failure quotes at most one input line (under 1024 bytes) in its short
   format, whole. */
static char failure[1024 + 128];
static int xerror;

static int OnXError(Display* d, XErrorEvent* e) {
  (void)d;
  xerror = e->error_code;
  return 0;
}

static long NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static int Fail(const char* fmt, const char* arg) {
  snprintf(failure, sizeof failure, fmt, arg ? arg : "");
  return 0;
}

/* Parses COUNT integers from the words; returns 0 when one is missing or bad. */
static int Ints(char** words, int count, long* out) {
  for (int i = 0; i < count; ++i) {
    if (!words[i]) return 0;
    char* end;
    errno = 0;
    out[i] = strtol(words[i], &end, 10);
    if (*end || errno || end == words[i]) return 0;
  }
  return 1;
}

static int Geometry(Window w, int* x, int* y, int* width, int* height) {
  XWindowAttributes a;
  xerror = 0;
  if (!XGetWindowAttributes(dpy, w, &a) || xerror) return 0;
  Window child;
  if (!XTranslateCoordinates(dpy, w, root, 0, 0, x, y, &child)) return 0;
  *width = a.width;
  *height = a.height;
  return a.map_state == IsViewable;
}

static Window FindNamed(Window w, const char* name);

/* The target window, found again by its title when the program replaced it
 * (a window made anew for another display mode keeps its title). */
static Window Target(void) {
  int x, y, w, h;
  if (!target || Geometry(target, &x, &y, &w, &h)) return target;
  xerror = 0;
  Window again = FindNamed(root, targetName);
  if (again) target = again;
  return target;
}

/* Window coordinates to root coordinates. */
static void ToRoot(long x, long y, int* rx, int* ry) {
  int wx = 0, wy = 0, w, h;
  if (Target()) Geometry(target, &wx, &wy, &w, &h);
  *rx = wx + (int)x;
  *ry = wy + (int)y;
}

/* A text property's value as UTF-8 (to be freed), or NULL when the window
 * has none. UTF8_STRING is taken as it is, STRING (Latin-1) converted here,
 * COMPOUND_TEXT and other encodings through Xlib's conversion. */
static char* TextProperty(Window w, Atom property) {
  XTextProperty tp;
  if (!XGetTextProperty(dpy, w, &tp, property) || !tp.value) return NULL;
  char* text = NULL;
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (tp.format == 8 && (tp.encoding == utf8 || tp.encoding == XA_STRING)) {
    text = malloc(tp.nitems * 2 + 1);
    if (text) {
      size_t n = 0;
      for (unsigned long i = 0; i < tp.nitems; ++i) {
        unsigned char c = tp.value[i];
        if (!c) break;
        if (tp.encoding == XA_STRING && c >= 0x80) {
          text[n++] = (char)(0xC0 | c >> 6);
          text[n++] = (char)(0x80 | (c & 0x3F));
        } else {
          text[n++] = (char)c;
        }
      }
      text[n] = 0;
    }
  } else {
    char** list = NULL;
    int count = 0;
    if (Xutf8TextPropertyToTextList(dpy, &tp, &list, &count) >= Success && list) {
      if (count > 0) text = strdup(list[0]);
      XFreeStringList(list);
    }
  }
  XFree(tp.value);
  return text;
}

/* 1 when the window's title is NAME: its _NET_WM_NAME (the UTF-8 title
 * that desktops show) or its WM_NAME, whatever text type either has. A
 * program under a UTF-8 locale may type WM_NAME as UTF8_STRING, which
 * XFetchName does not return. */
static int Titled(Window w, const char* name) {
  Atom props[2] = {XInternAtom(dpy, "_NET_WM_NAME", False), XA_WM_NAME};
  for (int i = 0; i < 2; ++i) {
    char* title = TextProperty(w, props[i]);
    int same = title && strcmp(title, name) == 0;
    free(title);
    if (same) return 1;
  }
  return 0;
}

static Window FindNamed(Window w, const char* name) {
  XWindowAttributes a;
  if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && Titled(w, name)) return w;
  Window r, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = n; i-- > 0 && !found;) found = FindNamed(children[i], name);
  if (children) XFree(children);
  return found;
}

static int WaitWindow(const char* name, long ms) {
  long end = NowMs() + ms;
  for (;;) {
    xerror = 0;
    Window w = FindNamed(root, name);
    if (w) {
      target = w;
      snprintf(targetName, sizeof targetName, "%s", name);
      int x = 0, y = 0, width = 0, height = 0;
      Geometry(w, &x, &y, &width, &height);
      printf("ok %lx %d %d %d %d\n", (unsigned long)w, x, y, width, height);
      return 1;
    }
    if (NowMs() > end) return Fail("timeout waiting for window \"%s\"", name);
    SleepMs(50);
  }
}

static int WaitGone(long ms) {
  if (!target) return Fail("no target window%s", NULL);
  long end = NowMs() + ms;
  for (;;) {
    int x, y, w, h;
    if (!Geometry(target, &x, &y, &w, &h)) {
      printf("ok\n");
      return 1;
    }
    if (NowMs() > end) return Fail("timeout: the window is still there%s", NULL);
    SleepMs(50);
  }
}

static KeyCode Code(const char* name, int* shift) {
  const char* n = name;
  if (!strcasecmp(n, "ctrl")) n = "Control_L";
  else if (!strcasecmp(n, "alt")) n = "Alt_L";
  else if (!strcasecmp(n, "shift")) n = "Shift_L";
  KeySym sym = XStringToKeysym(n);
  if (sym == NoSymbol) return 0;
  KeyCode code = XKeysymToKeycode(dpy, sym);
  *shift = code && XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym;
  return code;
}

static int Key(char* combo, int press, int release) {
  KeyCode codes[8];
  int shifts[8], n = 0;
  for (char* part = strtok(combo, "+"); part; part = strtok(NULL, "+")) {
    if (n == 8) return Fail("too many keys in one combination%s", NULL);
    codes[n] = Code(part, &shifts[n]);
    if (!codes[n]) return Fail("unknown key \"%s\"", part);
    ++n;
  }
  if (!n) return Fail("no key named%s", NULL);
  KeyCode shiftCode = XKeysymToKeycode(dpy, XStringToKeysym("Shift_L"));
  for (int i = 0; i < n && press; ++i) {
    if (shifts[i]) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, codes[i], True, CurrentTime);
  }
  XSync(dpy, False);
  if (press && release) SleepMs(20);  // a press a program can see apart from its release
  for (int i = n; i-- > 0 && release;) {
    XTestFakeKeyEvent(dpy, codes[i], False, CurrentTime);
    if (shifts[i]) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
  }
  XSync(dpy, False);
  printf("ok\n");
  return 1;
}

static int Type(const char* text) {
  for (const char* c = text; *c; ++c) {
    char name[16];
    if (*c == ' ') strcpy(name, "space");
    else if (isalnum((unsigned char)*c)) snprintf(name, sizeof name, "%c", *c);
    else {
      KeySym sym = (KeySym)(unsigned char)*c;  // Latin-1 keysyms equal their codes
      const char* s = XKeysymToString(sym);
      if (!s) return Fail("cannot type '%s'", (char[]){*c, 0});
      snprintf(name, sizeof name, "%s", s);
    }
    int shift;
    KeyCode code = Code(name, &shift);
    if (!code) return Fail("cannot type '%s'", (char[]){*c, 0});
    KeyCode shiftCode = XKeysymToKeycode(dpy, XStringToKeysym("Shift_L"));
    if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
    XSync(dpy, False);
    SleepMs(10);
  }
  printf("ok\n");
  return 1;
}

/* Reads a region (window coordinates) as seen on screen: from the root window,
 * so that whatever covers the target is read as the player sees it. */
static XImage* Grab(long x, long y, long w, long h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    Fail("bad region size%s", NULL);
    return NULL;
  }
  int rx, ry;
  ToRoot(x, y, &rx, &ry);
  XWindowAttributes ra;
  XGetWindowAttributes(dpy, root, &ra);
  if (rx < 0 || ry < 0 || rx + w > ra.width || ry + h > ra.height) {
    Fail("region outside the screen%s", NULL);
    return NULL;
  }
  xerror = 0;
  XImage* img = XGetImage(dpy, root, rx, ry, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  XSync(dpy, False);
  if (!img || xerror) {
    if (img) XDestroyImage(img);
    Fail("cannot read the screen%s", NULL);
    return NULL;
  }
  return img;
}

static int Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

static void Rgb(XImage* img, int x, int y, unsigned char out[3]) {
  unsigned long p = XGetPixel(img, x, y);
  unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
  for (int i = 0; i < 3; ++i) {
    unsigned long m = masks[i];
    unsigned long v = (p & m) >> Shift(m);
    unsigned long max = m >> Shift(m);
    out[i] = (unsigned char)(max ? v * 255 / max : 0);
  }
}

static int ReadPixel(long x, long y, unsigned* rgb) {
  XImage* img = Grab(x, y, 1, 1);
  if (!img) return 0;
  unsigned char c[3];
  Rgb(img, 0, 0, c);
  XDestroyImage(img);
  *rgb = (unsigned)c[0] << 16 | (unsigned)c[1] << 8 | c[2];
  return 1;
}

static int Sum(long x, long y, long w, long h, uint64_t* out) {
  XImage* img = Grab(x, y, w, h);
  if (!img) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      unsigned char c[3];
      Rgb(img, i, j, c);
      for (int k = 0; k < 3; ++k) hash = (hash ^ c[k]) * 1099511628211ull;
    }
  XDestroyImage(img);
  *out = hash;
  return 1;
}

/* Text marks of a picture (see wait-text): 1 where the pixel stands out
 * from the ground, cut to the marks' bounding box. Light letters on a dark
 * bar and dark ink on light paper give the same marks for the same glyphs:
 * both are cut where the letter covers half of the pixel. */
typedef struct {
  int w, h;
  unsigned char* mark;  // w * h, row by row
} Marks;

static void MarksFree(Marks* m) {
  free(m->mark);
  m->mark = NULL;
  m->w = m->h = 0;
}

/* lum: w * h brightness values (0..255). Leaves an empty box (0 x 0) for a
 * picture without text. */
static int MarksOf(const unsigned char* lum, int w, int h, Marks* out) {
  long histogram[256] = {0};
  long n = (long)w * h, seen = 0;
  for (long i = 0; i < n; ++i) ++histogram[lum[i]];
  int ground = 0;
  while (ground < 255 && (seen += histogram[ground]) * 2 < n) ++ground;
  int far = 0;
  for (long i = 0; i < n; ++i) {
    int d = abs(lum[i] - ground);
    if (d > far) far = d;
  }
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  // A ground with nothing standing out by more than a few levels is blank.
  if (far >= 24)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (abs(lum[(long)y * w + x] - ground) * 2 > far) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
  out->w = x1 < 0 ? 0 : x1 - x0 + 1;
  out->h = y1 < 0 ? 0 : y1 - y0 + 1;
  out->mark = calloc((size_t)out->w * out->h + 1, 1);
  if (!out->mark) return 0;
  for (int y = 0; y < out->h; ++y)
    for (int x = 0; x < out->w; ++x)
      out->mark[y * out->w + x] = abs(lum[(long)(y + y0) * w + x + x0] - ground) * 2 > far;
  return 1;
}

static unsigned char Brightness(unsigned r, unsigned g, unsigned b) {
  return (unsigned char)((r * 299 + g * 587 + b * 114) / 1000);
}

static uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

/* Reads a BMP file's brightness: 16 bits (5-5-5, or the masks of a
 * bit-field header), 24 or 32 bits, either row order. */
static unsigned char* ReadBmp(const char* file, int* w, int* h) {
  FILE* f = fopen(file, "rb");
  if (!f) {
    Fail("cannot read %s", file);
    return NULL;
  }
  unsigned char head[66] = {0};
  size_t got = fread(head, 1, sizeof head, f);
  long width = (int32_t)Le(head + 18, 4), height = (int32_t)Le(head + 22, 4);
  int bits = (int)Le(head + 28, 2);
  uint32_t offset = Le(head + 10, 4), compression = Le(head + 30, 4);
  int bottomUp = height > 0;
  if (height < 0) height = -height;
  if (got < 54 || head[0] != 'B' || head[1] != 'M' || width <= 0 || width > 16384 || height == 0 ||
      height > 16384 || (bits != 16 && bits != 24 && bits != 32) || (compression != 0 && compression != 3) ||
      (compression == 3 && got < 66)) {
    fclose(f);
    Fail("%s is not a BMP picture of 16, 24 or 32 bits", file);
    return NULL;
  }
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (compression == 3)
    for (int i = 0; i < 3; ++i) masks[i] = Le(head + 54 + 4 * i, 4);
  long stride = (width * (bits / 8) + 3) / 4 * 4;
  unsigned char* row = malloc((size_t)stride);
  unsigned char* lum = malloc((size_t)(width * height));
  int ok = row && lum && fseek(f, (long)offset, SEEK_SET) == 0;
  for (long y = 0; ok && y < height; ++y) {
    if (fread(row, 1, (size_t)stride, f) != (size_t)stride) {
      ok = 0;
      break;
    }
    unsigned char* out = lum + (bottomUp ? height - 1 - y : y) * width;
    for (long x = 0; x < width; ++x) {
      unsigned char c[3];
      if (bits == 24) {
        c[0] = row[x * 3 + 2], c[1] = row[x * 3 + 1], c[2] = row[x * 3];
      } else {
        uint32_t p = Le(row + x * (bits / 8), bits / 8);
        for (int i = 0; i < 3; ++i) {
          uint32_t m = masks[i], max = m >> Shift(m);
          c[i] = (unsigned char)(max ? ((p & m) >> Shift(m)) * 255 / max : 0);
        }
      }
      out[x] = Brightness(c[0], c[1], c[2]);
    }
  }
  fclose(f);
  free(row);
  if (!ok) {
    free(lum);
    Fail("%s is cut short", file);
    return NULL;
  }
  *w = (int)width;
  *h = (int)height;
  return lum;
}

/* The brightness of each pixel of the region X Y W H, row by row (malloc'ed;
 * NULL when out of memory). *grabbed is 0 when the screen could not be read. */
static unsigned char* RegionBrightness(const long* r, int* grabbed) {
  XImage* img = Grab(r[0], r[1], r[2], r[3]);
  *grabbed = img != NULL;
  if (!img) return NULL;
  unsigned char* lum = malloc((size_t)(r[2] * r[3]));
  if (lum)
    for (int y = 0; y < r[3]; ++y)
      for (int x = 0; x < r[2]; ++x) {
        unsigned char c[3];
        Rgb(img, x, y, c);
        lum[y * r[2] + x] = Brightness(c[0], c[1], c[2]);
      }
  XDestroyImage(img);
  return lum;
}

/* The region's text marks against FILE's; 1 when they match (see
 * wait-text), with *report saying what was compared. */
static int TextMatches(const Marks* want, long* r, char* report, size_t size, int* error, long* differing) {
  int grabbed = 0;
  unsigned char* lum = RegionBrightness(r, &grabbed);
  if (!grabbed) {
    *error = 1;
    return 0;
  }
  Marks seen = {0, 0, NULL};
  if (!lum || !MarksOf(lum, (int)r[2], (int)r[3], &seen)) {
    free(lum);
    *error = 1;
    Fail("out of memory%s", NULL);
    return 0;
  }
  free(lum);
  long differ = 0, marks = 0;
  int same = seen.w == want->w && seen.h == want->h && want->w > 0;
  if (same)
    for (long i = 0; i < (long)want->w * want->h; ++i) {
      marks += want->mark[i];
      differ += want->mark[i] != seen.mark[i];
    }
  snprintf(report, size, "the region's text is %d x %d, the file's %d x %d, %ld of %ld marks differ", seen.w,
           seen.h, want->w, want->h, same ? differ : -1L, marks);
  MarksFree(&seen);
  *differing = differ;
  return same && differ * 50 <= marks;
}

static int WaitText(long* r, const char* file, long ms) {
  int w, h;
  unsigned char* lum = ReadBmp(file, &w, &h);
  if (!lum) return 0;
  Marks want = {0, 0, NULL};
  int ok = MarksOf(lum, w, h, &want);
  free(lum);
  if (!ok) return Fail("out of memory%s", NULL);
  if (!want.w) {
    MarksFree(&want);
    return Fail("%s shows no text", file);
  }
  long stop = NowMs() + ms;
  char report[160];
  for (;;) {
    int error = 0;
    long differing = 0;
    if (TextMatches(&want, r, report, sizeof report, &error, &differing)) {
      printf("ok %d %d %ld\n", want.w, want.h, differing);
      MarksFree(&want);
      return 1;
    }
    if (error || NowMs() > stop) {
      MarksFree(&want);
      return error ? 0 : Fail("timeout: %s", report);
    }
    SleepMs(50);
  }
}

static void Put32(FILE* f, uint32_t v) {
  for (int i = 0; i < 4; ++i) fputc((int)(v >> (8 * i)) & 0xFF, f);
}

/* Writes the picture to FILE: a binary PPM (P6) when FILE ends in ".ppm",
 * else a 24-bit BMP; 1 when written. */
static int WriteImage(XImage* img, long w, long h, const char* file) {
  FILE* f = fopen(file, "wb");
  if (!f) return Fail("cannot write %s", file);
  size_t len = strlen(file);
  int ppm = len >= 4 && !strcmp(file + len - 4, ".ppm");
  uint32_t row = (uint32_t)((w * 3 + 3) & ~3);
  if (ppm) {
    fprintf(f, "P6\n%ld %ld\n255\n", w, h);
  } else {
    fputc('B', f);
    fputc('M', f);
    Put32(f, 54 + row * (uint32_t)h);
    Put32(f, 0);
    Put32(f, 54);
    Put32(f, 40);
    Put32(f, (uint32_t)w);
    Put32(f, (uint32_t)-h);  // top row first
    fputc(1, f), fputc(0, f), fputc(24, f), fputc(0, f);
    for (int i = 0; i < 6; ++i) Put32(f, 0);
  }
  for (int j = 0; j < h; ++j) {
    uint32_t written = 0;
    for (int i = 0; i < w; ++i) {
      unsigned char c[3];
      Rgb(img, i, j, c);
      if (ppm) fwrite(c, 1, 3, f);
      else fputc(c[2], f), fputc(c[1], f), fputc(c[0], f);
      written += 3;
    }
    while (!ppm && written++ < row) fputc(0, f);
  }
  if (fclose(f) != 0) return Fail("cannot write %s", file);
  return 1;
}

static int Shot(const char* file, long x, long y, long w, long h) {
  XImage* img = Grab(x, y, w, h);
  if (!img) return 0;
  int ok = WriteImage(img, w, h, file);
  XDestroyImage(img);
  if (ok) printf("ok\n");
  return ok;
}

/* Draws TEXT (UTF-8) black on white with the X server's core fonts that
 * the font set PATTERN names in the present locale, as a program that asks
 * the server for that pattern draws it, into FILE (a margin of 2 pixels
 * around the text's extent). */
static int DrawText(const char* pattern, const char* text, const char* file) {
  char** missing = NULL;
  int nmissing = 0;
  char* fallback = NULL;
  XFontSet set = XCreateFontSet(dpy, pattern, &missing, &nmissing, &fallback);
  if (missing) XFreeStringList(missing);
  if (!set) return Fail("the X server has no fonts for \"%s\"", pattern);
  XRectangle ink, logical;
  int n = (int)strlen(text);
  Xutf8TextExtents(set, text, n, &ink, &logical);
  long w = logical.width + 4, h = logical.height + 4;
  Window drawable = root;
  Pixmap pix = XCreatePixmap(dpy, drawable, (unsigned)w, (unsigned)h, (unsigned)DefaultDepth(dpy, DefaultScreen(dpy)));
  GC gc = XCreateGC(dpy, pix, 0, NULL);
  XSetForeground(dpy, gc, WhitePixel(dpy, DefaultScreen(dpy)));
  XFillRectangle(dpy, pix, gc, 0, 0, (unsigned)w, (unsigned)h);
  XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
  Xutf8DrawString(dpy, pix, set, gc, 2 - logical.x, 2 - logical.y, text, n);
  xerror = 0;
  XImage* img = XGetImage(dpy, pix, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  XSync(dpy, False);
  int ok = img && !xerror;
  if (ok && !img->red_mask) {  // a pixmap's image has no visual of its own
    Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
    img->red_mask = v->red_mask, img->green_mask = v->green_mask, img->blue_mask = v->blue_mask;
  }
  if (ok) ok = WriteImage(img, w, h, file);
  else Fail("cannot read the drawn text%s", NULL);
  if (img) XDestroyImage(img);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, pix);
  XFreeFontSet(dpy, set);
  if (ok) printf("ok %ld %ld\n", w, h);
  return ok;
}

/* "ok W H": the box of the region's text marks (see wait-text; 0 0 for a
 * region without text). */
static int MarksBox(long* r) {
  int grabbed = 0;
  unsigned char* lum = RegionBrightness(r, &grabbed);
  if (!grabbed) return 0;
  Marks m = {0, 0, NULL};
  if (!lum || !MarksOf(lum, (int)r[2], (int)r[3], &m)) {
    free(lum);
    return Fail("out of memory%s", NULL);
  }
  free(lum);
  printf("ok %d %d\n", m.w, m.h);
  MarksFree(&m);
  return 1;
}

static int SendWmMessage(const char* what) {
  if (!target) return Fail("no target window%s", NULL);
  // A minimised window is not viewable: only a window that went away is
  // looked for again.
  if (strcmp(what, "restore") != 0) Target();
  if (!strcmp(what, "iconify")) {
    if (!XIconifyWindow(dpy, target, DefaultScreen(dpy))) return Fail("cannot iconify%s", NULL);
  } else if (!strcmp(what, "restore")) {
    XMapRaised(dpy, target);
  } else {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, target, False, NoEventMask, &e);
  }
  XSync(dpy, False);
  printf("ok\n");
  return 1;
}

static int Near(unsigned a, unsigned b, long tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    long d = (long)((a >> shift) & 0xFF) - (long)((b >> shift) & 0xFF);
    if (d > tolerance || -d > tolerance) return 0;
  }
  return 1;
}

static int Count(long* r, const char* hex, long tolerance) {
  char* end;
  unsigned long want = strtoul(hex, &end, 16);
  if (*end || end == hex || want > 0xFFFFFF) return Fail("bad colour \"%s\"", hex);
  XImage* img = Grab(r[0], r[1], r[2], r[3]);
  if (!img) return 0;
  long n = 0;
  for (int y = 0; y < r[3]; ++y)
    for (int x = 0; x < r[2]; ++x) {
      unsigned char c[3];
      Rgb(img, x, y, c);
      n += Near((unsigned)c[0] << 16 | (unsigned)c[1] << 8 | c[2], (unsigned)want, tolerance);
    }
  XDestroyImage(img);
  printf("ok %ld\n", n);
  return 1;
}

/* "ok X Y W H": the box around the region's pixels of that colour (each
 * channel within TOL), in window coordinates; fails when there is none. */
static int Find(long* r, const char* hex, long tolerance) {
  char* end;
  unsigned long want = strtoul(hex, &end, 16);
  if (*end || end == hex || want > 0xFFFFFF) return Fail("bad colour \"%s\"", hex);
  XImage* img = Grab(r[0], r[1], r[2], r[3]);
  if (!img) return 0;
  long x0 = r[2], y0 = r[3], x1 = -1, y1 = -1;
  for (int y = 0; y < r[3]; ++y)
    for (int x = 0; x < r[2]; ++x) {
      unsigned char c[3];
      Rgb(img, x, y, c);
      if (!Near((unsigned)c[0] << 16 | (unsigned)c[1] << 8 | c[2], (unsigned)want, tolerance)) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  XDestroyImage(img);
  if (x1 < 0) return Fail("no pixel of colour %s in the region", hex);
  printf("ok %ld %ld %ld %ld\n", r[0] + x0, r[1] + y0, x1 - x0 + 1, y1 - y0 + 1);
  return 1;
}

static int WaitPixel(long x, long y, const char* hex, long ms, long tolerance, int equal) {
  char* end;
  unsigned long want = strtoul(hex, &end, 16);
  if (*end || end == hex || want > 0xFFFFFF) return Fail("bad colour \"%s\"", hex);
  long stop = NowMs() + ms;
  for (;;) {
    unsigned rgb;
    if (!ReadPixel(x, y, &rgb)) return 0;
    if (Near(rgb, (unsigned)want, tolerance) == equal) {
      printf("ok %06x\n", rgb);
      return 1;
    }
    if (NowMs() > stop) {
      char msg[64];
      snprintf(msg, sizeof msg, "%06x", rgb);
      return Fail("timeout: the pixel is %s", msg);
    }
    SleepMs(50);
  }
}

static int WaitChange(long* r, const char* hex, long ms) {
  char* end;
  unsigned long long was = strtoull(hex, &end, 16);
  if (*end || end == hex) return Fail("bad hash \"%s\"", hex);
  long stop = NowMs() + ms;
  for (;;) {
    uint64_t now;
    if (!Sum(r[0], r[1], r[2], r[3], &now)) return 0;
    if (now != was) {
      printf("ok %016llx\n", (unsigned long long)now);
      return 1;
    }
    if (NowMs() > stop) return Fail("timeout: the region did not change%s", NULL);
    SleepMs(50);
  }
}

/* The region's pixels as 0xRRGGBB values, row by row; NULL on failure
 * (the reason is in failure). */
static uint32_t* Pixels(long* r) {
  XImage* img = Grab(r[0], r[1], r[2], r[3]);
  if (!img) return NULL;
  uint32_t* px = malloc((size_t)(r[2] * r[3]) * sizeof *px);
  if (px)
    for (int y = 0; y < r[3]; ++y)
      for (int x = 0; x < r[2]; ++x) {
        unsigned char c[3];
        Rgb(img, x, y, c);
        px[(long)y * r[2] + x] = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
      }
  XDestroyImage(img);
  if (!px) Fail("out of memory%s", NULL);
  return px;
}

static int WaitRepaint(long* r, long cell, long ms) {
  if (cell <= 0) return Fail("bad block size%s", NULL);
  uint32_t* first = Pixels(r);
  if (!first) return 0;
  long cols = (r[2] + cell - 1) / cell, rows = (r[3] + cell - 1) / cell;
  unsigned char* changed = calloc((size_t)(cols * rows), 1);
  if (!changed) {
    free(first);
    return Fail("out of memory%s", NULL);
  }
  long stop = NowMs() + ms, left = cols * rows;
  int ok = 1;
  while (left > 0) {
    if (NowMs() > stop) {
      long at = 0;
      while (changed[at]) ++at;
      long bx = at % cols * cell, by = at / cols * cell;
      char msg[160];
      snprintf(msg, sizeof msg, "%ld of %ld blocks never changed, the first at %ld %ld (%ld x %ld)", left,
               cols * rows, r[0] + bx, r[1] + by, bx + cell > r[2] ? r[2] - bx : cell,
               by + cell > r[3] ? r[3] - by : cell);
      ok = Fail("timeout: %s", msg);
      break;
    }
    SleepMs(50);
    uint32_t* now = Pixels(r);
    if (!now) {
      ok = 0;
      break;
    }
    for (long y = 0; y < r[3]; ++y)
      for (long x = 0; x < r[2]; ++x) {
        long b = y / cell * cols + x / cell;
        if (!changed[b] && now[y * r[2] + x] != first[y * r[2] + x]) changed[b] = 1, --left;
      }
    free(now);
  }
  free(first);
  free(changed);
  if (ok) printf("ok %ld\n", cols * rows);
  return ok;
}

static int Button(int button, int press) {
  if (button < 1 || button > 5) return Fail("bad button%s", NULL);
  XTestFakeButtonEvent(dpy, (unsigned)button, press, CurrentTime);
  XSync(dpy, False);
  return 1;
}

static int Move(long x, long y) {
  int rx, ry;
  ToRoot(x, y, &rx, &ry);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, CurrentTime);
  XSync(dpy, False);
  return 1;
}

static int Run(char* line) {
  char* words[8] = {0};
  char* rest = NULL;  // the text after the command word, for type and echo
  int n = 0;
  char* p = line;
  while (*p && isspace((unsigned char)*p)) ++p;
  if (!*p || *p == '#') return 2;
  char* cmd = p;
  while (*p && !isspace((unsigned char)*p)) ++p;
  if (*p) {
    *p++ = 0;
    while (*p && isspace((unsigned char)*p)) ++p;
    rest = p;
  }
  char restCopy[1024];
  snprintf(restCopy, sizeof restCopy, "%s", rest ? rest : "");
  // Words are separated by blanks; a word in double quotes may hold blanks.
  while (*p && n < 8) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    if (*p == '"') {
      words[n++] = ++p;
      while (*p && *p != '"') ++p;
    } else {
      words[n++] = p;
      while (*p && *p != ' ' && *p != '\t') ++p;
    }
    if (*p) *p++ = 0;
  }
  long v[5];

  if (!strcmp(cmd, "wait-window")) {
    if (!words[0]) return Fail("wait-window needs a name%s", NULL);
    long ms = 10000;
    if (words[1] && !Ints(words + 1, 1, &ms)) return Fail("bad time%s", NULL);
    return WaitWindow(words[0], ms);
  }
  if (!strcmp(cmd, "wait-gone")) {
    long ms = 10000;
    if (words[0] && !Ints(words, 1, &ms)) return Fail("bad time%s", NULL);
    return WaitGone(ms);
  }
  if (!strcmp(cmd, "geometry")) {
    int x, y, w, h;
    if (!Target() || !Geometry(target, &x, &y, &w, &h)) return Fail("no viewable target window%s", NULL);
    printf("ok %d %d %d %d\n", x, y, w, h);
    return 1;
  }
  if (!strcmp(cmd, "screen")) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, root, &a)) return Fail("cannot read the root window%s", NULL);
    printf("ok %d %d\n", a.width, a.height);
    return 1;
  }
  if (!strcmp(cmd, "move")) {
    if (!Ints(words, 2, v)) return Fail("move needs X Y%s", NULL);
    Move(v[0], v[1]);
    printf("ok\n");
    return 1;
  }
  if (!strcmp(cmd, "click")) {
    if (!Ints(words, 2, v)) return Fail("click needs X Y%s", NULL);
    v[2] = 1;
    if (words[2] && !Ints(words + 2, 1, v + 2)) return Fail("bad button%s", NULL);
    Move(v[0], v[1]);
    SleepMs(20);
    if (!Button((int)v[2], True)) return 0;
    SleepMs(20);
    if (!Button((int)v[2], False)) return 0;
    printf("ok\n");
    return 1;
  }
  if (!strcmp(cmd, "down") || !strcmp(cmd, "up")) {
    if (!Ints(words, 1, v)) return Fail("%s needs a button", cmd);
    if (!Button((int)v[0], cmd[0] == 'd')) return 0;
    printf("ok\n");
    return 1;
  }
  if (!strcmp(cmd, "key") || !strcmp(cmd, "keydown") || !strcmp(cmd, "keyup")) {
    if (!words[0]) return Fail("%s needs a key name", cmd);
    return Key(words[0], strcmp(cmd, "keyup") != 0, strcmp(cmd, "keydown") != 0);
  }
  if (!strcmp(cmd, "type")) return Type(restCopy);
  if (!strcmp(cmd, "sleep")) {
    if (!Ints(words, 1, v) || v[0] < 0) return Fail("sleep needs MS%s", NULL);
    SleepMs(v[0]);
    printf("ok\n");
    return 1;
  }
  if (!strcmp(cmd, "iconify") || !strcmp(cmd, "restore") || !strcmp(cmd, "close")) return SendWmMessage(cmd);
  if (!strcmp(cmd, "pixel")) {
    unsigned rgb;
    if (!Ints(words, 2, v)) return Fail("pixel needs X Y%s", NULL);
    if (!ReadPixel(v[0], v[1], &rgb)) return 0;
    printf("ok %06x\n", rgb);
    return 1;
  }
  if (!strcmp(cmd, "wait-pixel") || !strcmp(cmd, "wait-not-pixel")) {
    if (!Ints(words, 2, v) || !words[2]) return Fail("%s needs X Y RRGGBB", cmd);
    long ms = 10000, tolerance = 0;
    if (words[3] && !Ints(words + 3, 1, &ms)) return Fail("bad time%s", NULL);
    if (words[4] && (!Ints(words + 4, 1, &tolerance) || tolerance < 0)) return Fail("bad tolerance%s", NULL);
    return WaitPixel(v[0], v[1], words[2], ms, tolerance, cmd[5] == 'p');
  }
  if (!strcmp(cmd, "shot")) {
    if (!words[0]) return Fail("shot needs a file%s", NULL);
    if (words[1]) {
      if (!Ints(words + 1, 4, v)) return Fail("shot needs FILE [X Y W H]%s", NULL);
      return Shot(words[0], v[0], v[1], v[2], v[3]);
    }
    int x, y, w, h;
    if (!Target() || !Geometry(target, &x, &y, &w, &h)) return Fail("no viewable target window%s", NULL);
    return Shot(words[0], 0, 0, w, h);
  }
  if (!strcmp(cmd, "sum")) {
    uint64_t hash;
    if (!Ints(words, 4, v)) return Fail("sum needs X Y W H%s", NULL);
    if (!Sum(v[0], v[1], v[2], v[3], &hash)) return 0;
    printf("ok %016llx\n", (unsigned long long)hash);
    return 1;
  }
  if (!strcmp(cmd, "wait-change")) {
    if (!Ints(words, 4, v) || !words[4]) return Fail("wait-change needs X Y W H HEX [MS]%s", NULL);
    long ms = 10000;
    if (words[5] && !Ints(words + 5, 1, &ms)) return Fail("bad time%s", NULL);
    return WaitChange(v, words[4], ms);
  }
  if (!strcmp(cmd, "wait-repaint")) {
    if (!Ints(words, 5, v)) return Fail("wait-repaint needs X Y W H CELL [MS]%s", NULL);
    long ms = 10000;
    if (words[5] && !Ints(words + 5, 1, &ms)) return Fail("bad time%s", NULL);
    return WaitRepaint(v, v[4], ms);
  }
  if (!strcmp(cmd, "count")) {
    if (!Ints(words, 4, v) || !words[4]) return Fail("count needs X Y W H RRGGBB [TOL]%s", NULL);
    long tolerance = 0;
    if (words[5] && (!Ints(words + 5, 1, &tolerance) || tolerance < 0)) return Fail("bad tolerance%s", NULL);
    return Count(v, words[4], tolerance);
  }
  if (!strcmp(cmd, "find")) {
    if (!Ints(words, 4, v) || !words[4]) return Fail("find needs X Y W H RRGGBB [TOL]%s", NULL);
    long tolerance = 0;
    if (words[5] && (!Ints(words + 5, 1, &tolerance) || tolerance < 0)) return Fail("bad tolerance%s", NULL);
    return Find(v, words[4], tolerance);
  }
  if (!strcmp(cmd, "wait-text")) {
    if (!Ints(words, 4, v) || !words[4]) return Fail("wait-text needs X Y W H FILE [MS]%s", NULL);
    long ms = 10000;
    if (words[5] && !Ints(words + 5, 1, &ms)) return Fail("bad time%s", NULL);
    return WaitText(v, words[4], ms);
  }
  if (!strcmp(cmd, "draw-text")) {
    if (!words[0] || !words[1] || !words[2]) return Fail("draw-text needs \"FONT\" \"TEXT\" FILE%s", NULL);
    return DrawText(words[0], words[1], words[2]);
  }
  if (!strcmp(cmd, "marks")) {
    if (!Ints(words, 4, v)) return Fail("marks needs X Y W H%s", NULL);
    return MarksBox(v);
  }
  if (!strcmp(cmd, "sync")) {
    XSync(dpy, False);
    printf("ok\n");
    return 1;
  }
  if (!strcmp(cmd, "echo")) {
    printf("ok %s\n", restCopy);
    return 1;
  }
  return Fail("unknown command \"%s\"", cmd);
}

int main(int argc, char** argv) {
  const char* name = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-display") && i + 1 < argc) name = argv[++i];
    else {
      fprintf(stderr, "usage: xdrive [-display NAME] < commands\n");
      return 2;
    }
  }
  // The locale's character set, for Xlib's conversion of titles in the
  // compound text encoding and the font sets of draw-text.
  setlocale(LC_ALL, "");
  dpy = XOpenDisplay(name);
  if (!dpy) {
    fprintf(stderr, "xdrive: cannot open display %s\n", name ? name : "(DISPLAY)");
    return 2;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
    fprintf(stderr, "xdrive: the X server has no XTest extension\n");
    return 2;
  }
  XSetErrorHandler(OnXError);
  root = DefaultRootWindow(dpy);
  char line[1024];
  int number = 0;
  while (fgets(line, sizeof line, stdin)) {
    ++number;
    line[strcspn(line, "\r\n")] = 0;
    char copy[1024];
    snprintf(copy, sizeof copy, "%s", line);
    int result = Run(line);
    if (result == 0) {
      printf("fail %d %s: %s\n", number, copy, failure);
      fflush(stdout);
      XCloseDisplay(dpy);
      return 1;
    }
    fflush(stdout);
  }
  XCloseDisplay(dpy);
  return 0;
}
