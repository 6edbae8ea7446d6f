// dmtool grid: makes the map's ".grid" files from pictures and prints them.
//
//   grid create KIND WIDTH HEIGHT SOURCE OUT.grid [--scale N]
//   grid show FILE.grid [--at CX CY] [--size W H]
//   grid light HEIGHTS.grid OUT.grid
//
// KIND is pass, height, light, terrain, trans or decor; WIDTH and HEIGHT
// are map units. SOURCE is an SVG picture (rendered with librsvg to one
// pixel a cell), a BMP picture (one pixel a cell, scaled to the cell count
// by nearest pixel when its size differs) or a text grid (".txt": one
// character a cell, a row a line; 0-9, a-z and A-Z give 0 to 61; scaled
// like a BMP). A pixel's value is its red channel scaled from 0..255 to the
// kind's range (heights and light keep it, terrain types take 17 per step,
// passability is set from 128 up). A text character's value is multiplied
// by --scale (default 1). Values above the kind's range are clamped.
// "grid light" computes the standard light of a height grid, as the game
// does for a map folder without a light file.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "foundation/byte_order.h"
#include "game/map/height_edit.h"
#include "game/map/zn_grid.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

// A picture as values per cell, already scaled to the grid's cell count.
struct CellPicture {
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::vector<uint32_t> values;  // row-major
};


bool EndsWith(const std::string& s, const char* tail) {
  std::string t(tail);
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
  }
  return true;
}

// Nearest-pixel scaling of a source of sw x sh values to the picture.
template <class Fn>
void Resample(CellPicture* pic, uint32_t sw, uint32_t sh, Fn valueAt) {
  pic->values.resize(size_t(pic->columns) * pic->rows);
  for (uint32_t y = 0; y < pic->rows; ++y) {
    for (uint32_t x = 0; x < pic->columns; ++x) {
      uint32_t sx = static_cast<uint32_t>(uint64_t(x) * sw / pic->columns);
      uint32_t sy = static_cast<uint32_t>(uint64_t(y) * sh / pic->rows);
      pic->values[size_t(y) * pic->columns + x] = valueAt(sx, sy);
    }
  }
}

uint32_t ScaleRed(uint32_t red, uint32_t bits) {
  if (bits == 1) return red >= 128 ? 1 : 0;
  uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  if (bits >= 8) return red;  // heights, light and decor keep the level
  return (red * max + 127) / 255;
}

const char* FromText(const std::string& path, uint32_t bits, uint32_t scale, CellPicture* pic) {
  std::string text;
  if (const char* err = ReadWholeFile(path, &text)) return err;
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.empty()) return ERR_INVALIDFORMAT;
  const size_t width = lines[0].size();
  for (const std::string& l : lines) {
    if (l.size() != width || width == 0) return ERR_INVALIDFORMAT;
    for (char c : l) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return ERR_INVALIDFORMAT;
    }
  }
  const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  Resample(pic, static_cast<uint32_t>(width), static_cast<uint32_t>(lines.size()),
           [&](uint32_t x, uint32_t y) {
             char c = lines[y][x];
             uint64_t v = c <= '9' ? c - '0' : c >= 'a' ? c - 'a' + 10 : c - 'A' + 36;
             v *= scale;
             return static_cast<uint32_t>(v > max ? max : v);
           });
  return nullptr;
}

const char* FromPixbuf(GdkPixbuf* pixbuf, uint32_t bits, CellPicture* pic) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  if (w <= 0 || h <= 0 || channels < 3) return ERR_INVALIDFORMAT;
  Resample(pic, static_cast<uint32_t>(w), static_cast<uint32_t>(h), [&](uint32_t x, uint32_t y) {
    return ScaleRed(px[size_t(y) * stride + size_t(x) * channels], bits);
  });
  return nullptr;
}

const char* FromSvg(const std::string& path, uint32_t bits, CellPicture* pic) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
  if (!handle) {
    if (error) {
      std::fprintf(stderr, "%s\n", error->message);
      g_error_free(error);
    }
    return ERR_INVALIDFORMAT;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(pic->columns),
                                                        static_cast<int>(pic->rows));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // Cells take the colour of their area without blending across edges.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  RsvgRectangle viewport{0, 0, double(pic->columns), double(pic->rows)};
  gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_surface_flush(surface);
  const char* result = nullptr;
  if (!ok) {
    if (error) {
      std::fprintf(stderr, "%s\n", error->message);
      g_error_free(error);
    }
    result = ERR_INVALIDFORMAT;
  } else {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    pic->values.resize(size_t(pic->columns) * pic->rows);
    for (uint32_t y = 0; y < pic->rows; ++y) {
      for (uint32_t x = 0; x < pic->columns; ++x) {
        uint32_t argb = GetLE32(data + size_t(y) * stride + size_t(x) * 4);
        pic->values[size_t(y) * pic->columns + x] = ScaleRed((argb >> 16) & 0xFF, bits);
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return result;
}

const char* LoadPicture(const std::string& path, uint32_t bits, uint32_t scale, CellPicture* pic) {
  if (EndsWith(path, ".txt")) return FromText(path, bits, scale, pic);
  if (EndsWith(path, ".svg")) return FromSvg(path, bits, pic);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    if (error) g_error_free(error);
    return ERR_BADFILEFORMAT;
  }
  const char* err = FromPixbuf(pixbuf, bits, pic);
  g_object_unref(pixbuf);
  return err;
}

template <class Grid>
int Build(uint32_t width, uint32_t height, const std::string& source, const std::string& out,
          uint32_t scale) {
  Grid grid;
  if (const char* err = grid.Create(width, height)) return ToolFail(err, "grid size");
  CellPicture pic;
  pic.columns = grid.CellsX();
  pic.rows = grid.CellsY();
  if (const char* err = LoadPicture(source, Grid::kBits, scale, &pic)) return ToolFail(err, source);
  for (uint32_t y = 0; y < pic.rows; ++y) {
    for (uint32_t x = 0; x < pic.columns; ++x) grid.Set(x, y, pic.values[size_t(y) * pic.columns + x]);
  }
  const char* err = nullptr;
  std::unique_ptr<CToolFile> file(CToolFile::Open(out, FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!file) return ToolFail(err, out);
  if ((err = grid.Write(file.get())) != nullptr) return ToolFail(err, out);
  if ((err = file->Flush()) != nullptr) return ToolFail(err, out);
  return 0;
}

int Create(const ToolArgs& args) {
  uint32_t scale = 1;
  std::vector<std::string> pos;
  const std::vector<ToolOption> options = {
      ToolIntegerOption("--scale", "N", 0, UINT32_MAX, "not a scale (a whole number)", &scale),
  };
  if (int status = ParseToolArgs(args, 1, options, &pos)) return status;
  if (int status = CheckPositional(pos, 5, 5, "KIND WIDTH HEIGHT SOURCE OUT.grid")) return status;
  int64_t width = 0, height = 0;
  if (!ParseToolInteger(pos[1], 0, UINT32_MAX, &width)) return ToolUsageError("WIDTH '" + pos[1] + "' is not a number");
  if (!ParseToolInteger(pos[2], 0, UINT32_MAX, &height)) return ToolUsageError("HEIGHT '" + pos[2] + "' is not a number");
  const std::string& kind = pos[0];
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  if (kind == "pass") return Build<ZNGrid16x1>(w, h, pos[3], pos[4], scale);
  if (kind == "height" || kind == "light") return Build<ZNGrid32x8>(w, h, pos[3], pos[4], scale);
  if (kind == "terrain" || kind == "trans") return Build<ZNGrid64x4>(w, h, pos[3], pos[4], scale);
  if (kind == "decor") return Build<ZNGrid64x16>(w, h, pos[3], pos[4], scale);
  return ToolUsageError("unknown kind '" + kind + "' (pass, height, light, terrain, trans or decor)");
}

template <class Grid>
int ShowGrid(CFile* file, uint32_t cx, uint32_t cy, uint32_t w, uint32_t h) {
  Grid grid;
  if (const char* err = grid.Read(file)) return ToolFail(err);
  std::printf("DIRG cell=%u bits=%u width=%u height=%u words-per-row=%u data=%u\n", Grid::kCellSize,
              Grid::kBits, grid.width, grid.height, grid.wordsPerRow, grid.GetDataSize());
  for (uint32_t y = cy; y < cy + h && y < grid.CellsY(); ++y) {
    std::string line;
    for (uint32_t x = cx; x < cx + w && x < grid.CellsX(); ++x) {
      if (!line.empty()) line += ' ';
      line += std::to_string(grid.Get(x, y));
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// Two whole numbers into *a and *b, for --at CX CY and --size W H.
ToolOption TwoNumbers(const char* name, const char* values, const char* why, uint32_t* a, uint32_t* b) {
  return {name, values, [=](const ToolArgs& v) -> std::string {
            int64_t first = 0, second = 0;
            if (!ParseToolInteger(v[0], 0, UINT32_MAX, &first) || !ParseToolInteger(v[1], 0, UINT32_MAX, &second))
              return why;
            *a = static_cast<uint32_t>(first);
            *b = static_cast<uint32_t>(second);
            return "";
          }};
}

int Show(const ToolArgs& words) {
  uint32_t cx = 0, cy = 0, w = 16, h = 16;
  const std::vector<ToolOption> options = {
      TwoNumbers("--at", "CX CY", "not a cell CX CY", &cx, &cy),
      TwoNumbers("--size", "W H", "not a size W H", &w, &h),
  };
  ToolArgs args{words[0]};  // then FILE.grid
  if (int status = ParseToolArgs(words, 1, options, &args)) return status;
  if (int status = CheckPositional(args, 2, 2, "FILE.grid")) return status;
  const char* err = nullptr;
  std::unique_ptr<CToolFile> file(CToolFile::Open(args[1], FILE_MODE_READ, &err));
  if (!file) return ToolFail(err, args[1]);
  uint8_t header[20];
  uint32_t got = 0;
  if ((err = file->Read(header, 20, &got)) != nullptr || got != 20) return ToolFail(err ? err : ERR_EOF, args[1]);
  if (GetLE32(header) != 0x47524944) return ToolFail(ERR_BADFILEFORMAT, args[1]);
  file->Seek(0, FILE_SEEK_SET);
  const uint32_t c = GetLE32(header + 4), b = GetLE32(header + 8);
  if (c == 16 && b == 1) return ShowGrid<ZNGrid16x1>(file.get(), cx, cy, w, h);
  if (c == 32 && b == 8) return ShowGrid<ZNGrid32x8>(file.get(), cx, cy, w, h);
  if (c == 64 && b == 4) return ShowGrid<ZNGrid64x4>(file.get(), cx, cy, w, h);
  if (c == 64 && b == 16) return ShowGrid<ZNGrid64x16>(file.get(), cx, cy, w, h);
  return ToolFail(ERR_INVALIDFORMAT, args[1]);
}

int Light(const ToolArgs& words) {
  ToolArgs args{words[0]};  // then HEIGHTS.grid and OUT.grid
  if (int status = ParseToolWords(words, 1, 3, 3, "HEIGHTS.grid OUT.grid", &args)) return status;
  const char* err = nullptr;
  ZNGrid32x8 heights;
  {
    std::unique_ptr<CToolFile> in(CToolFile::Open(args[1], FILE_MODE_READ, &err));
    if (!in) return ToolFail(err, args[1]);
    if ((err = heights.Read(in.get())) != nullptr) return ToolFail(err, args[1]);
  }
  ZNGrid32x8 light(heights.width, heights.height);
  ComputeLight(heights, &light, 0, 0, static_cast<int32_t>(heights.width) - 1,
               static_cast<int32_t>(heights.height) - 1);
  std::unique_ptr<CToolFile> out(CToolFile::Open(args[2], FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!out) return ToolFail(err, args[2]);
  if ((err = light.Write(out.get())) != nullptr || (err = out->Flush()) != nullptr) return ToolFail(err, args[2]);
  return 0;
}

}  // namespace

int RunGridCommand(const ToolArgs& args) {
  if (args[0] == "create") return Create(args);
  if (args[0] == "show") return Show(args);
  return Light(args);
}
