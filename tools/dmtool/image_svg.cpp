// dmtool image svg: renders an SVG picture (librsvg) into a BMP file of the
// pixel depth the game loads, so that the bundled pictures are drawn as
// readable sources and made into bitmaps at build time.
//
//   image svg IN.svg OUT.bmp --size WxH --depth 24|16|8 [--frames N]
//
// The document is scaled to fill W x H (with --frames, the first of its N
// pictures stacked top to bottom fills it). Pixels covered less than half
// become the key colour magenta (255, 0, 255), the colour templates name as
// transparent; the others keep their colour without the alpha. Depth 16 is
// 5-5-5; depth 8 takes the picture's own colours when there are at most 256
// (a 6 x 6 x 6 cube with the key colour otherwise, nearest entry).
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  uint32_t Key() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
};

// Renders the document into w x h colours; false (with a message) when the
// file cannot be read or drawn. A document of `frames` pictures stacked top
// to bottom (an animated texture) is drawn `frames` times as tall, so that
// only its first picture fills the output.
bool RenderSvg(const std::string& path, int w, int h, int frames, std::vector<Rgb>* out, std::string* error) {
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &gerror);
  if (!handle) {
    *error = gerror ? gerror->message : "cannot read";
    if (gerror) g_error_free(gerror);
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(w), double(h) * frames};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &gerror);
  if (!ok) {
    *error = gerror ? gerror->message : "cannot draw";
    if (gerror) g_error_free(gerror);
  } else {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    out->resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, data + y * stride + x * 4, 4);  // premultiplied ARGB, native order
        const uint32_t a = v >> 24;
        Rgb c{255, 0, 255};
        if (a >= 128) {
          auto un = [a](uint32_t p) { return uint8_t(std::min<uint32_t>(255, (p * 255 + a / 2) / a)); };
          c = {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF)};
        }
        (*out)[size_t(y) * w + x] = c;
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return ok;
}

// The palette of an 8-bit picture and each pixel's index.
void Palettize(const std::vector<Rgb>& pixels, std::vector<Rgb>* palette,
               std::vector<uint8_t>* indexes) {
  std::map<uint32_t, uint8_t> seen;
  for (const Rgb& c : pixels) {
    if (seen.count(c.Key())) continue;
    if (seen.size() == 256) break;
    seen[c.Key()] = uint8_t(seen.size());
    palette->push_back(c);
  }
  if (seen.size() == 256 && pixels.size() > 256) {
    // Too many colours: a fixed cube, entry 0 the key colour.
    bool more = false;
    std::map<uint32_t, bool> all;
    for (const Rgb& c : pixels) all[c.Key()] = true;
    more = all.size() > 256;
    if (more) {
      palette->assign(1, Rgb{255, 0, 255});
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) palette->push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
      seen.clear();
    }
  }
  for (const Rgb& c : pixels) {
    auto it = seen.find(c.Key());
    if (it != seen.end()) {
      indexes->push_back(it->second);
      continue;
    }
    int best = 0, bestD = 1 << 30;
    for (size_t i = 0; i < palette->size(); ++i) {
      const Rgb& p = (*palette)[i];
      const int d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
      if (d < bestD) best = int(i), bestD = d;
    }
    indexes->push_back(uint8_t(best));
  }
}

}  // namespace

int RunImageSvgCommand(const ToolArgs& words) {
  // svg IN OUT --size WxH --depth D
  int w = 0, h = 0, depth = 0;
  int64_t frames = 1;
  const std::vector<ToolOption> options = {
      ToolPairOption("--size", "WxH", 'x', 1, 4096, "not a size WxH from 1x1 to 4096x4096", &w, &h),
      ToolIntegerOption("--frames", "N", 1, 64, "not a number of frames from 1 to 64", &frames),
      {"--depth", "24|16|8",
       [&](const ToolArgs& v) -> std::string {
         if (v[0] != "24" && v[0] != "16" && v[0] != "8") return "not a depth (24, 16 or 8)";
         depth = std::atoi(v[0].c_str());
         return "";
       }},
  };
  ToolArgs args{words[0]};  // then IN and OUT
  if (int status = ParseToolArgs(words, 1, options, &args)) return status;
  if (int status = CheckPositional(args, 3, 3, "IN.svg OUT.bmp --size WxH --depth 24|16|8")) return status;
  if (!w) return ToolUsageError("--size WxH is missing");
  if (!depth) return ToolUsageError("--depth 24|16|8 is missing");
  std::vector<Rgb> pixels;
  std::string error;
  if (!RenderSvg(args[1], w, h, static_cast<int>(frames), &pixels, &error)) return ToolFail(ERR_BADFILEFORMAT, args[1] + ": " + error);
  CBitmap bitmap;
  const int16_t type = depth == 24 ? PIXEL_TYPE_24 : depth == 16 ? PIXEL_TYPE_555 : PIXEL_TYPE_8;
  CPalette* palette = nullptr;
  std::vector<uint8_t> indexes;
  if (depth == 8) {
    std::vector<Rgb> colours;
    Palettize(pixels, &colours, &indexes);
    palette = new CPalette();
    palette->SetCount(uint32_t(colours.size()));
    for (size_t i = 0; i < colours.size(); ++i) {
      TColor c;
      c.red = colours[i].r, c.green = colours[i].g, c.blue = colours[i].b;
      palette->SetEntry(uint32_t(i), c);
    }
  }
  if (const char* err = bitmap.Create(int16_t(w), int16_t(h), type, palette, 1, 0))
    return ToolFail(err, args[2]);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb& c = pixels[size_t(y) * w + x];
      uint32_t v = 0;
      if (depth == 24) v = c.Key();
      else if (depth == 16) v = (uint32_t(c.r >> 3) << 10) | (uint32_t(c.g >> 3) << 5) | (c.b >> 3);
      else v = indexes[size_t(y) * w + x];
      bitmap.SetPixel(x, y, v);
    }
  }
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(args[2], FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (!file) return ToolFail(err, args[2]);
  err = WriteBitmap(file, &bitmap, -1);
  delete file;
  if (err) return ToolFail(err, args[2]);
  return 0;
}
