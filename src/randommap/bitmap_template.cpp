/*
 * Turns a template file and a painted bitmap into the land shape, places and ridges of a random
 * map. ReadTemplate fills the colours and options through the XML callbacks; Generate then builds
 * the two distortion layers once and passes candidate bitmaps to LoadAndClassify until one is
 * accepted. The steps hand their results on through members, so their order matters: points and
 * regionMap have to be ready before strongholds are placed and ridges chained. FillBase comes last
 * because it rescales points and ridges in place.
 */
#include "randommap/bitmap_template.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <deque>
#include <memory>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"
#include "foundation/random.h"
#include "foundation/xml_reader.h"
#include "gfx/bitmap.h"
#include "randommap/noise_layer.h"
#include "randommap/rm_util.h"

namespace {

// The index of a word is its Code value, so the order must follow the enum: "village" at index 4
// is kVillage.
const char* const kMeanings[6] = {"sea", "land", "player-stronghold", "ind-stronghold", "village", "mountain"};

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

// The random source is borrowed, while the two layers belong to the set and are deleted with it. A
// layer that could not be created is reported later, by MakeDistortion, since a constructor has no
// error to return.
BitmapTemplateSet::BitmapTemplateSet(CRandomBase* random) : m_random(random) {
  landMap.assign(static_cast<size_t>(kSide) * kSide, 0.0f);
  codeMap.assign(static_cast<size_t>(kSide) * kSide, 0);
  regionMap.assign(static_cast<size_t>(kSide) * kSide, 0);
  distortX = NoiseLayer::Create(kSide);
  distortY = NoiseLayer::Create(kSide);
}

BitmapTemplateSet::~BitmapTemplateSet() {
  delete distortX;
  delete distortY;
}

// Element names match in either case, but a meaning must match exactly. An empty meaning or
// unreadable colour returns 1; an unknown meaning with a readable colour is just logged and
// skipped.
int32_t BitmapTemplateSet::OnElementStart(CXmlReader* reader, XmlElement* e) {
  const char* name = e->name;
  int64_t iv = 0;
  if (strcasecmp(name, "bitmap") == 0) {
    RmAttrText(e, "file", &bitmapName);
  } else if (strcasecmp(name, "transform") == 0) {
    // The result of RmAttrInt has to be checked because iv is shared and may still hold the value
    // of an earlier attribute.
    allowRotate = RmAttrInt(e, "allow-rotate", &iv) ? static_cast<int32_t>(iv) : 0;
    allowMirror = RmAttrInt(e, "allow-mirror", &iv) ? static_cast<int32_t>(iv) : 0;
  } else if (strcasecmp(name, "distortion") == 0) {
    amp = 0;
    RmAttrFloat(e, "amp", &amp);
    firstOct = RmAttrInt(e, "first-oct", &iv) ? static_cast<int32_t>(iv) : 0;
    numberOcts = RmAttrInt(e, "number-octs", &iv) ? static_cast<int32_t>(iv) : 0;
    RmAttrFloat(e, "persist", &persist);
  } else if (strcasecmp(name, "color-code") == 0) {
    std::string meaning;
    RmAttrText(e, "meaning", &meaning);
    if (meaning.empty()) {
      // The first error is kept, and ReadTemplate returns it when the reader reports none of its
      // own.
      if (!m_readError) m_readError = ERR_INVALIDFORMAT;
      return 1;
    }
    int32_t code = -1;
    for (int32_t i = 0; i < 6; ++i)
      if (meaning == kMeanings[i]) code = i;
    uint8_t colour[4] = {};
    if (XmlReadColor(reader, e, colour)) {
      GetLog()->Error("Random map template: bad colour for \"%s\"", meaning.c_str());
      return 1;
    }
    if (code < 0) {
      GetLog()->Error("Random map template: unknown meaning \"%s\"", meaning.c_str());
      return 0;
    }
    for (int32_t i = 0; i < 4; ++i) colours[code][i] = colour[i];
    colourDefined[code] = true;
  }
  return 0;
}

int32_t BitmapTemplateSet::OnElementEnd(CXmlReader*, XmlElement*) { return 0; }

// Colours and options of an earlier read are not cleared, so a second template read into the same
// set adds to the first.
const char* BitmapTemplateSet::ReadTemplate(const std::string& path) {
  if (!RmSafePath(path)) return ERR_ACCESSDENIED;
  m_readError = nullptr;
  CXmlReader reader(this, CMemAllocator::Get());
  if (const char* err = reader.LoadFile(path.c_str(), 2048)) return err;
  return m_readError;
}

// A team of 0 asks for a free number and -1 is an empty slot. Numbers asked for by name are
// reserved first, so {0, 0, 2} becomes {0, 1, 2} and the second slot cannot take 2. Trailing empty
// slots are dropped, but one between used slots stays, which keeps each index equal to its slot.
std::vector<int32_t> BitmapTemplateSet::SlotTeams(const int8_t teams[8]) {
  std::vector<int32_t> out(8);
  bool used[16] = {};
  for (int32_t i = 0; i < 8; ++i)
    if (teams[i] > 0 && teams[i] < 16) used[teams[i]] = true;
  for (int32_t i = 0; i < 8; ++i) {
    out[i] = teams[i];
    if (teams[i] != 0) continue;
    for (int32_t t = 0; t < 16; ++t) {
      if (!used[t]) {
        used[t] = true;
        out[i] = t;
        break;
      }
    }
  }
  while (!out.empty() && out.back() == -1) out.pop_back();
  return out;
}

// Fills both layers with noise centred on zero, which LoadAndClassify multiplies by amp * kSide to
// get a shift in cells. The shift across an edge fades to nothing at that edge.
const char* BitmapTemplateSet::MakeDistortion() {
  if (!distortX || !distortY) return ERR_ALLOCFAIL;
  const float w = amp * static_cast<float>(kSide);
  for (NoiseLayer* layer : {distortX, distortY}) {
    layer->SetOctaveRange(firstOct, numberOcts, persist);
    layer->Generate(static_cast<uint32_t>(m_random->Range(0, 15)));
    layer->Normalize();
    for (int32_t i = 0; i < layer->Cells(); ++i) layer->data[i] -= 0.5f;
    if (!(w > 0)) continue;
    const bool isX = layer == distortX;
    for (int32_t r = 0; r < kSide; ++r) {
      for (int32_t c = 0; c < kSide; ++c) {
        const float pos = static_cast<float>(isX ? c : r);
        // Within w cells of the edge the scale cancels out: a value v at column c shifts by v * (c
        // / w) * w = v * c cells. While v stays within -1 and 1, the sample cannot pass the left
        // edge.
        if (pos < w) layer->At(c, r) *= pos / w;
        else if (pos > kSide - w) layer->At(c, r) *= (kSide - pos) / w;
      }
    }
  }
  return nullptr;
}

// The distance is the largest difference in one channel, so (250, 10, 5) is 10 away from (255, 0,
// 0). It never exceeds 255, so the start value of 256 lets the first defined colour win, and the
// strict comparison gives ties to the lower code.
int32_t BitmapTemplateSet::NearestCode(uint8_t red, uint8_t green, uint8_t blue) const {
  int32_t best = -1, bestDist = 256;
  for (int32_t i = 0; i < 6; ++i) {
    if (!colourDefined[i]) continue;
    int32_t d = std::max({std::abs(red - colours[i][2]), std::abs(green - colours[i][1]), std::abs(blue - colours[i][0])});
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

const char* BitmapTemplateSet::LoadAndClassify(const std::string& file) {
  if (!RmSafePath(file)) return ERR_ACCESSDENIED;
  const char* err = nullptr;
  std::unique_ptr<CBitmap> bmp(LoadBitmapFile(file.c_str(), &err, false));
  if (!bmp) return err ? err : ERR_INVALIDFORMAT;
  if (bmp->GetWidth() != kSide || bmp->GetHeight() != kSide) return ERR_INVALIDFORMAT;
  const int16_t type = bmp->GetPixelType();
  if (type != PIXEL_TYPE_24 && type != PIXEL_TYPE_32) return ERR_INVALIDFORMAT;
  bool any = false;
  // With one colour defined, NearestCode cannot return -1, which would be stored as 255 in the
  // byte map.
  for (bool d : colourDefined) any = any || d;
  if (!any) return ERR_INVALIDFORMAT;
  // The pixels once, then the distorted look-ups.
  std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) pixels[static_cast<size_t>(y) * kSide + x] = static_cast<uint32_t>(bmp->GetPixel(x, y));
  const float scale = amp * static_cast<float>(kSide);
  for (int32_t r = 0; r < kSide; ++r) {
    for (int32_t c = 0; c < kSide; ++c) {
      // The shift picks where to read, not where to write, so each cell gets exactly one value and
      // no holes appear. A noise value of 0.25 with amp 0.1 reads 12.8 cells further on.
      float fx = distortX->At(c, r) * scale + static_cast<float>(c);
      float fy = distortY->At(c, r) * scale + static_cast<float>(r);
      int32_t sx = FloatToInt(std::clamp(fx, 0.0f, 511.0f));
      int32_t sy = FloatToInt(std::clamp(fy, 0.0f, 511.0f));
      const uint32_t p = pixels[static_cast<size_t>(sy) * kSide + sx];
      int32_t code = NearestCode(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
      CodeAt(c, r) = static_cast<uint8_t>(code);
      LandAt(c, r) = code == kSea ? 0.0f : 1.0f;
    }
  }
  transform = 0;
  if (allowRotate || allowMirror) {
    // Bit 0 is the mirror and bits 1 and 2 the quarter turns, so the masks strip what the template
    // forbids: a draw of 5 becomes 1 with mirroring alone and 4 with rotation alone.
    transform = m_random->Range(0, 7);
    if (!allowRotate) transform &= 1;
    if (!allowMirror) transform &= 6;
    Transform(transform);
  }
  chosenBitmap = file;
  FindFeatures();
  return nullptr;
}

// Works backwards from the new cell. With t = 6, new cell (20, 501) takes row 511 - 501 = 10 and
// column 20. The mirror is applied last, to the source column.
void BitmapTemplateSet::TransformSource(int32_t t, int32_t R, int32_t C, int32_t* b, int32_t* k) {
  const int32_t m = kSide - 1;
  switch (t & 6) {
    case 0: *b = R, *k = C; break;
    case 2: *b = C, *k = m - R; break;
    case 4: *b = m - R, *k = m - C; break;
    default: *b = m - C, *k = R; break;
  }
  if (t & 1) *k = m - *k;
}

void BitmapTemplateSet::Transform(int32_t t) {
  if (t == 0) return;
  // Copies are needed because writing in place would overwrite cells that are still to be read.
  std::vector<float> land(landMap.size());
  std::vector<uint8_t> code(codeMap.size());
  for (int32_t R = 0; R < kSide; ++R) {
    for (int32_t C = 0; C < kSide; ++C) {
      int32_t b = 0, k = 0;
      TransformSource(t, R, C, &b, &k);
      land[static_cast<size_t>(R) * kSide + C] = landMap[static_cast<size_t>(b) * kSide + k];
      code[static_cast<size_t>(R) * kSide + C] = codeMap[static_cast<size_t>(b) * kSide + k];
    }
  }
  landMap.swap(land);
  codeMap.swap(code);
}

// Works in two passes whose order matters. Feature regions are first reduced to their centres and
// repainted as land; only then is land labelled, so a stronghold or mountain does not cut a hole
// in its region.
void BitmapTemplateSet::FindFeatures() {
  const int32_t m = Margin(mapExtent);
  for (auto& list : points) list.clear();
  strongholdRegions.clear();
  std::deque<int32_t> queue;
  // Fills across the four sides, not the corners. A cell is marked when it is queued, and mark
  // must make same fail for it, or cells would be queued again without end.
  auto flood = [&](int32_t start, auto&& same, auto&& mark, int64_t* sumX, int64_t* sumY, int64_t* count) {
    queue.clear();
    queue.push_back(start);
    mark(start);
    while (!queue.empty()) {
      const int32_t i = queue.front();
      queue.pop_front();
      const int32_t x = i % kSide, y = i / kSide;
      *sumX += x, *sumY += y, ++*count;
      const int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= kSide || n[1] >= kSide) continue;
        const int32_t j = n[1] * kSide + n[0];
        if (!same(j)) continue;
        mark(j);
        queue.push_back(j);
      }
    }
  };
  for (int32_t i = 0; i < kSide * kSide; ++i) {
    // Copied by value because the flood repaints this very cell as land while still comparing
    // against the code.
    const uint8_t code = codeMap[static_cast<size_t>(i)];
    if (code < 2 || code > 5) continue;
    int64_t sx = 0, sy = 0, n = 0;
    flood(i, [&](int32_t j) { return codeMap[static_cast<size_t>(j)] == code; },
          [&](int32_t j) { codeMap[static_cast<size_t>(j)] = kLand; }, &sx, &sy, &n);
    const int32_t cx = static_cast<int32_t>(sx / n), cy = static_cast<int32_t>(sy / n);
    // The centre is the mean of the cells, rounded down. At extent 16384 the margin is 37, so
    // centres from 37 to 474 are kept.
    if (cx >= m && cx <= kSide - 1 - m && cy >= m && cy <= kSide - 1 - m) points[code].push_back({cx, cy});
  }
  std::fill(regionMap.begin(), regionMap.end(), 0);
  int32_t label = 2;
  for (int32_t i = 0; i < kSide * kSide; ++i) {
    if (codeMap[static_cast<size_t>(i)] != kLand || regionMap[static_cast<size_t>(i)] != 0) continue;
    int64_t sx = 0, sy = 0, n = 0;
    const uint8_t l = static_cast<uint8_t>(label);
    flood(i, [&](int32_t j) { return codeMap[static_cast<size_t>(j)] == kLand && regionMap[static_cast<size_t>(j)] == 0; },
          [&](int32_t j) { regionMap[static_cast<size_t>(j)] = l; }, &sx, &sy, &n);
    // Labels must fit a byte and skip 0, which means not yet labelled, so 255 is followed by 2.
    // Past 254 regions the labels repeat.
    label = label == 255 ? 2 : label + 1;
  }
  // Entry i is the region of player stronghold i, so both lists must keep the same order.
  for (const RmPoint& p : points[kPlayerStronghold])
    strongholdRegions.push_back(regionMap[static_cast<size_t>(p.y) * kSide + p.x]);
}

// Each chain starts at the lowest unvisited index and keeps stepping to the nearest unvisited
// point of the same region.
void BitmapTemplateSet::ChainRidges() {
  ridges.clear();
  const std::vector<RmPoint>& pts = points[kMountain];
  std::vector<bool> visited(pts.size(), false);
  auto region = [&](size_t i) { return regionMap[static_cast<size_t>(pts[i].y) * kSide + pts[i].x]; };
  // The points by cell, so the nearest one closer than 32 cells is found by
  // rings around the current point (a point at ring r is at least r away);
  // the lowest index wins among equal distances, as in a plain search.
  std::vector<std::vector<uint32_t>> byCell(static_cast<size_t>(kSide) * kSide);
  for (size_t i = 0; i < pts.size(); ++i) byCell[static_cast<size_t>(pts[i].y) * kSide + pts[i].x].push_back(static_cast<uint32_t>(i));
  size_t firstUnvisited = 0;
  for (;;) {
    while (firstUnvisited < pts.size() && visited[firstUnvisited]) ++firstUnvisited;
    if (firstUnvisited == pts.size()) return;
    size_t current = firstUnvisited;
    for (;;) {
      visited[current] = true;
      const int32_t cx = pts[current].x, cy = pts[current].y;
      size_t best = pts.size();
      int64_t bestD2 = 0;
      for (int32_t r = 0; r < 32; ++r) {
        // Stopping at the first hit would be too early: an offset of (3, 3) has squared distance
        // 18, but (4, 0) on the next ring has 16. The comparison is strict so that a point at
        // equal distance with a lower index is still seen.
        if (best != pts.size() && bestD2 < static_cast<int64_t>(r) * r) break;
        for (int32_t y = cy - r; y <= cy + r; ++y) {
          if (y < 0 || y >= kSide) continue;
          const bool edgeRow = y == cy - r || y == cy + r;
          // Top and bottom rows are walked cell by cell; rows between them jump 2 * r, from the
          // left side of the ring to the right.
          for (int32_t x = cx - r; x <= cx + r; x += edgeRow || r == 0 ? 1 : 2 * r) {
            if (x < 0 || x >= kSide) continue;
            for (uint32_t j : byCell[static_cast<size_t>(y) * kSide + x]) {
              if (visited[j] || region(j) != region(current)) continue;
              const int64_t dx = pts[j].x - cx, dy = pts[j].y - cy;
              const int64_t d2 = dx * dx + dy * dy;
              if (best == pts.size() || d2 < bestD2 || (d2 == bestD2 && j < best)) best = j, bestD2 = d2;
            }
          }
        }
      }
      // Ring corners reach beyond the limit: (25, 25) lies on ring 25 but has squared distance
      // 1250, over 1024.
      if (best == pts.size() || bestD2 >= 32 * 32) break;
      // Points on the same cell give no segment, but the chain still moves on through them.
      if (bestD2 > 0) ridges.push_back({cx, cy, pts[best].x, pts[best].y});
      current = best;
    }
  }
}

// An unsupported size is refused before anything is scaled. Each successful call multiplies points
// and ridges again, so they must still be in cells on entry.
const char* BitmapTemplateSet::FillBase(NoiseLayer* base) {
  const int32_t s = base->size;
  if (s != 256 && s != 512 && s != 1024) return ERR_BADPARAMS;
  // One bitmap cell becomes 16, 32 or 64 map units for sizes 256, 512 and 1024; at 512, x = 200
  // becomes 6400.
  const int32_t a = s * 32 / kSide;
  for (auto& list : points)
    for (RmPoint& p : list) p.x *= a, p.y *= a;
  for (RmSegment& r : ridges) r.x1 *= a, r.y1 *= a, r.x2 *= a, r.y2 *= a;
  const int32_t hi = (s - 32) * 32;
  for (RmPoint& p : points[kPlayerStronghold]) p.x = std::clamp(p.x, 1024, hi), p.y = std::clamp(p.y, 1024, hi);
  if (s == 512) {
    for (int32_t i = 0; i < s * s; ++i) base->data[i] = landMap[static_cast<size_t>(i)];
  } else if (s == 256) {
    for (int32_t y = 0; y < s; ++y)
      for (int32_t x = 0; x < s; ++x)
        base->At(x, y) = (LandAt(2 * x, 2 * y) + LandAt(2 * x + 1, 2 * y) + LandAt(2 * x, 2 * y + 1) +
                          LandAt(2 * x + 1, 2 * y + 1)) / 4.0f;
  } else {
    float* preset = new float[landMap.size()];
    std::copy(landMap.begin(), landMap.end(), preset);
    // Zeroing comes before SetOctave so that the land preset is the one octave given weight. The
    // clamp afterwards restores the 0 to 1 range that the other sizes have by construction.
    for (int32_t i = 0; i < NoiseLayer::kOctaves; ++i) base->amplitude[i] = 0;
    base->SetOctave(base->Log2Size - 1, 1.0f, preset);
    base->Generate(0);
    base->Clamp(0.0f, 1.0f);
  }
  return nullptr;
}

// The extent is stored first because FindFeatures takes its margin from it. The base layer is
// written only after a candidate has been accepted.
const char* BitmapTemplateSet::Generate(int32_t extent, const int8_t teams[8], NoiseLayer* base) {
  mapExtent = extent;
  slotTeams = SlotTeams(teams);
  if (const char* err = MakeDistortion()) return err;
  std::vector<std::string> candidates;
  if (!bitmapName.empty() && (bitmapName.back() == '/' || bitmapName.back() == '\\')) {
    if (!RmSafePath(bitmapName)) return ERR_ACCESSDENIED;
    FileFindData find;
    std::string folder = bitmapName.substr(0, bitmapName.size() - 1);
    if (FileFindFirst(&find, folder.c_str())) return ERR_PATHNOTFOUND;
    do {
      std::string name = find.name ? find.name : "";
      if (!(find.attributes & FILE_ATTR_DIRECTORY) && EndsWithNoCase(name, "bmp")) candidates.push_back(bitmapName + name);
    } while (!FileFindNext(&find));
    FileFindClose(&find);
    // Sorting first makes the shuffle depend on the random source alone, not on the order in which
    // the folder lists its files.
    std::sort(candidates.begin(), candidates.end());
    for (size_t k = 1; k < candidates.size(); ++k) {
      const int32_t j = m_random->Range(0, static_cast<int32_t>(k));
      std::swap(candidates[k], candidates[static_cast<size_t>(j)]);
    }
  } else {
    candidates.push_back(bitmapName);
  }
  bool taken = false;
  for (const std::string& file : candidates) {
    RmTrace("\nAttempting generation based on template %s\n", file.c_str());
    // A bitmap that fails to load ends the whole search; one with too few places or no acceptable
    // placement just passes the turn to the next.
    if (const char* err = LoadAndClassify(file)) return err;
    // Empty slots in the middle count too: teams {3, -1, 0} need three places.
    if (points[kPlayerStronghold].size() >= slotTeams.size() && !PlaceStrongholds()) {
      taken = true;
      break;
    }
  }
  if (!taken) return ERR_INVALIDFORMAT;
  ChainRidges();
  return FillBase(base);
}
