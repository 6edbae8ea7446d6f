#include "foundation/rect_list.h"

#include <cstring>

#include "foundation/object.h"
#include "foundation/sort_search.h"

namespace {

// Rectangle edges computed in 32 bits, so that "one beside an edge" never
// overflows the 16-bit fields.
struct WideRect {
  int32_t left, top, right, bottom;
  bool IsEmpty() const { return right < left || bottom < top; }
};

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// A non-empty result lies within an existing rectangle, so its edges fit in
// 16 bits; an empty one is written in one canonical form.
TShortRect Narrow(const WideRect& w) {
  if (w.IsEmpty()) return {0, 0, -1, -1};
  return {static_cast<int16_t>(w.left), static_cast<int16_t>(w.top),
          static_cast<int16_t>(w.right), static_cast<int16_t>(w.bottom)};
}

bool Intersects(const TShortRect& a, const TShortRect& b) {
  return !(b.right < a.left || a.right < b.left || b.bottom < a.top || a.bottom < b.top);
}

// The non-empty parts of `a` outside `b`, in the order left, top, right,
// bottom. Returns their number.
int SubtractParts(const TShortRect& a, const TShortRect& b, TShortRect parts[4]) {
  TShortRect all[4];
  ShortRectSubtract(a, b, &all[0], &all[1], &all[2], &all[3]);
  int n = 0;
  for (const TShortRect& p : all)
    if (!p.IsEmpty()) parts[n++] = p;
  return n;
}

int16_t Sign(int32_t d) { return static_cast<int16_t>(d < 0 ? -1 : d > 0 ? 1 : 0); }

int16_t CompareTop(const void* a, const void* b) {
  return Sign(int32_t{static_cast<const TShortRect*>(a)->top} -
              static_cast<const TShortRect*>(b)->top);
}

int16_t CompareLeft(const void* a, const void* b) {
  return Sign(int32_t{static_cast<const TShortRect*>(a)->left} -
              static_cast<const TShortRect*>(b)->left);
}

}  // namespace

void ShortRectSubtract(const TShortRect& a, const TShortRect& b, TShortRect* left,
                       TShortRect* top, TShortRect* right, TShortRect* bottom) {
  const int32_t rowTop = Max(a.top, b.top);
  const int32_t rowBottom = Min(a.bottom, b.bottom);
  if (top) *top = Narrow({a.left, a.top, a.right, Min(a.bottom, b.top - 1)});
  if (bottom) *bottom = Narrow({a.left, Max(a.top, b.bottom + 1), a.right, a.bottom});
  if (left) *left = Narrow({a.left, rowTop, Min(a.right, b.left - 1), rowBottom});
  if (right) *right = Narrow({Max(a.left, b.right + 1), rowTop, a.right, rowBottom});
}

bool ShortRectInside(const TShortRect& a, const TShortRect& b) {
  return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

bool ShortRectMoveInside(TShortRect* a, const TShortRect& bounds) {
  if (!a) return true;
  WideRect w{a->left, a->top, a->right, a->bottom};
  if (w.left < bounds.left) {
    const int32_t d = bounds.left - w.left;
    w.left += d;
    w.right += d;
  }
  if (w.right > bounds.right) {
    const int32_t d = w.right - bounds.right;
    w.left -= d;
    w.right -= d;
  }
  if (w.top < bounds.top) {
    const int32_t d = bounds.top - w.top;
    w.top += d;
    w.bottom += d;
  }
  if (w.bottom > bounds.bottom) {
    const int32_t d = w.bottom - bounds.bottom;
    w.top -= d;
    w.bottom -= d;
  }
  const TShortRect moved{Clamp16(w.left), Clamp16(w.top), Clamp16(w.right), Clamp16(w.bottom)};
  const bool same = moved == *a;
  *a = moved;
  return same;
}

void ShortRectListClip(TShortRect* list, uint16_t* count, const TShortRect& clip) {
  if (!list || !count) return;
  uint16_t kept = 0;
  for (uint16_t i = 0; i < *count; ++i) {
    const TShortRect& r = list[i];
    const WideRect w{Max(r.left, clip.left), Max(r.top, clip.top), Min(r.right, clip.right),
                     Min(r.bottom, clip.bottom)};
    if (!w.IsEmpty()) list[kept++] = Narrow(w);
  }
  *count = kept;
}

const char* ShortRectListSubtract(TShortRect* pieces, uint16_t* pieceCount, uint16_t room,
                                  const TShortRect* cutters, uint16_t cutterCount) {
  if (!pieces || !pieceCount || *pieceCount > room || (cutterCount && !cutters))
    return ERR_BADPARAMS;
  uint32_t count = *pieceCount;
  for (uint32_t c = cutterCount; c-- > 0 && count > 0;) {
    const TShortRect& cut = cutters[c];
    if (cut.IsEmpty()) continue;
    // The pieces move to the end of the room; the results are written from
    // the start. The write position never passes the read position, so a
    // piece is always read before its slot is reused.
    uint32_t read = room - count;
    std::memmove(pieces + read, pieces, count * sizeof(TShortRect));
    uint32_t write = 0;
    while (read < room) {
      const TShortRect p = pieces[read++];
      if (p.IsEmpty()) continue;
      if (!Intersects(p, cut)) {
        pieces[write++] = p;
        continue;
      }
      TShortRect parts[4];
      const int n = SubtractParts(p, cut, parts);
      if (write + n > read) {
        // Out of room: keep this piece and every unread one whole rather than
        // lose their area; `write < read` holds, so they all fit.
        pieces[write++] = p;
        while (read < room) pieces[write++] = pieces[read++];
        *pieceCount = static_cast<uint16_t>(write);
        return ERR_BUFFERTOOSMALL;
      }
      for (int i = 0; i < n; ++i) pieces[write++] = parts[i];
    }
    count = write;
  }
  *pieceCount = static_cast<uint16_t>(count);
  return nullptr;
}

const char* ShortRectListAdd(TShortRect* list, uint16_t* count, uint16_t capacity,
                             const TShortRect* add, uint16_t number) {
  if (number == 0) return nullptr;
  if (!list || !count || !add || *count > capacity) return ERR_BADPARAMS;
  for (uint16_t j = 0; j < number; ++j) {
    const TShortRect& r = add[j];
    if (r.IsEmpty()) continue;
    bool covered = false;
    for (uint16_t i = 0; i < *count && !covered; ++i) covered = ShortRectInside(r, list[i]);
    if (covered) continue;
    if (*count >= capacity) return ERR_BUFFERTOOSMALL;
    // The new rectangle is placed after the list and cut by every rectangle
    // in it; only when all its pieces fit do they join the list.
    list[*count] = r;
    uint16_t pieces = 1;
    const char* err =
        ShortRectListSubtract(list + *count, &pieces, capacity - *count, list, *count);
    if (err) return err;
    *count = static_cast<uint16_t>(*count + pieces);
  }
  return nullptr;
}

namespace {

// State of the top-to-bottom sweep of ShortRectListMerge. The input array
// holds the active rectangles (crossing the current band) at [0, active) and
// those not yet reached, sorted by top, at [next, number). The output holds
// final rectangles, then the previous band's window [windowStart, windowEnd),
// then the current band's rectangles [windowEnd, written).
struct MergeSweep {
  TShortRect* rects;
  uint32_t number;
  TShortRect* out;
  uint32_t capacity;
  uint32_t active = 0, next = 0;
  uint32_t windowStart = 0, windowEnd = 0, written = 0;

  // Puts one span (left, right) of the band [top, bottom] into the output:
  // extends the previous band's rectangle of exactly these columns, or starts
  // a new one.
  bool EmitSpan(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    for (uint32_t i = windowStart; i < windowEnd; ++i) {
      if (out[i].left != left || out[i].right != right) continue;
      out[i].bottom = static_cast<int16_t>(bottom);
      // The extended rectangle moves to the window's end, which is where the
      // current band's entries begin.
      const TShortRect t = out[i];
      out[i] = out[windowEnd - 1];
      out[--windowEnd] = t;
      return true;
    }
    if (written >= capacity) return false;
    out[written++] = Narrow({left, top, right, bottom});
    return true;
  }

  // Merges the active rectangles, ordered by left, into spans of one band.
  bool EmitBand(int32_t top, int32_t bottom) {
    BubbleSort(rects, sizeof(TShortRect), active, CompareLeft);
    uint32_t i = 0;
    while (i < active) {
      const int32_t left = rects[i].left;
      int32_t right = rects[i].right;
      for (++i; i < active && rects[i].left <= right + 1; ++i) right = Max(right, rects[i].right);
      if (!EmitSpan(left, right, top, bottom)) return false;
    }
    windowStart = windowEnd;  // what is left of the old window is final
    windowEnd = written;
    return true;
  }

  int32_t BandBottom() const {
    int32_t bottom = next < number ? rects[next].top - 1 : INT32_MAX;
    for (uint32_t i = 0; i < active; ++i) bottom = Min(bottom, rects[i].bottom);
    return bottom;
  }

  void Retire(int32_t bandBottom) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < active; ++i)
      if (rects[i].bottom > bandBottom) rects[kept++] = rects[i];
    active = kept;
  }

  bool Run() {
    int32_t top = rects[0].top;
    for (;;) {
      while (next < number && rects[next].top <= top) rects[active++] = rects[next++];
      if (active == 0) {
        windowStart = windowEnd = written;  // no band continues: close the window
        if (next == number) return true;
        top = rects[next].top;
        continue;
      }
      const int32_t bottom = BandBottom();
      if (!EmitBand(top, bottom)) return false;
      Retire(bottom);
      top = bottom + 1;
    }
  }
};

}  // namespace

const char* ShortRectListMerge(TShortRect* rects, uint16_t number, TShortRect* output,
                               uint16_t* outputCount) {
  if (!outputCount || (number && (!rects || !output))) return ERR_BADPARAMS;
  const uint16_t capacity = *outputCount;
  *outputCount = 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < number; ++i)
    if (!rects[i].IsEmpty()) rects[n++] = rects[i];
  if (n == 0) return nullptr;
  QuickSort(rects, sizeof(TShortRect), n, CompareTop);
  MergeSweep sweep{rects, n, output, capacity};
  if (!sweep.Run()) return ERR_BUFFERTOOSMALL;
  *outputCount = static_cast<uint16_t>(sweep.written);
  return nullptr;
}
