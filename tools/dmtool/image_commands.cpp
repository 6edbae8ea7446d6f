// dmtool image: makes game images ("IMGRLE") from BMP files with the
// engine's own creation code, and draws a frame of one into a BMP file for a
// person to look at.
//
//   image create KIND OUT.rle SOURCE.bmp [SOURCE.bmp ...] [--grid COLUMNSxROWS]
//     KIND: hicolor (0), indexed (1), player (2), shadow (4), blend (5), by
//     name or number. A player image takes the red, blue and green variants,
//     or one name x.bmp whose variants x.red.bmp, x.blue.bmp, x.green.bmp
//     are read. A hicolor image stores 5-5-5 pixels: 24- and 32-bit sources
//     are converted first, each channel rounded to 5 bits.
//   image show IMAGE.rle OUT.bmp [--frame N] [--player P]
//     Draws frame N (row by row) on a grey 555 picture as large as the
//     image's bounding box; --player P shades player-colour entries with the
//     ramp of player P (1 to 8, a fixed set of colours).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "foundation/mem_str.h"
#include "gfx/bitmap.h"
#include "sprites/color_routines.h"
#include "gfx/dc.h"
#include "sprites/palette_shader_cache.h"
#include "sprites/rle_block.h"
#include "sprites/zn_image.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

bool ParseInt(const std::string& text, int32_t* value) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseKind(const std::string& text, int32_t* kind) {
  const char* names[] = {"hicolor", "indexed", "player", "", "shadow", "blend"};
  for (int32_t k = 0; k < 6; ++k) {
    if (text == names[k] && *names[k]) {
      *kind = k;
      return true;
    }
  }
  return ParseInt(text, kind) && *kind >= 0 && *kind < 6 && *names[*kind];
}

// An 8-bit channel rounded to 5 bits.
uint32_t To5(uint32_t c) { return (c * 31 + 127) / 255; }

// A hicolor image encodes the bitmap's pixels as they are, so a 24- or
// 32-bit source becomes a 5-5-5 bitmap first; other depths stay as loaded.
const char* ToHicolor(std::unique_ptr<CBitmap>* bitmap) {
  CBitmap* source = bitmap->get();
  const int16_t type = source->GetPixelType();
  if (type != PIXEL_TYPE_24 && type != PIXEL_TYPE_32) return nullptr;
  auto converted = std::make_unique<CBitmap>();
  const int16_t w = source->GetWidth(), h = source->GetHeight();
  if (const char* err = converted->Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0)) return err;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = static_cast<uint32_t>(source->GetPixel(x, y));  // blue | green << 8 | red << 16
      converted->SetPixel(x, y, To5((v >> 16) & 0xFF) << 10 | To5((v >> 8) & 0xFF) << 5 | To5(v & 0xFF));
    }
  }
  *bitmap = std::move(converted);
  return nullptr;
}

// "x.bmp" -> "x.<colour>.bmp".
std::string Variant(const std::string& name, const char* colour) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "." + colour;
  return name.substr(0, dot) + "." + colour + name.substr(dot);
}

const char* LoadBmp(const std::string& path, std::unique_ptr<CBitmap>* out) {
  const char* err = nullptr;
  std::unique_ptr<CToolFile> file(CToolFile::Open(path, FILE_MODE_READ, &err));
  if (!file) return err;
  out->reset(ReadBitmap(file.get(), &err, false));
  return err;
}

int ImageCommandsCreate(const ToolArgs& args) {
  int32_t kind = 0, columns = 1, rows = 1;
  std::vector<std::string> files;
  const std::vector<ToolOption> options = {
      ToolPairOption("--grid", "COLUMNSxROWS", 'x', 1, INT32_MAX,
                     "not COLUMNSxROWS (two positive numbers, such as 4x2)", &columns, &rows),
  };
  if (int status = ParseToolArgs(args, 1, options, &files)) return status;
  if (files.empty()) return ToolUsageError("expects KIND OUT.rle SOURCE.bmp");
  if (!ParseKind(files[0], &kind)) {
    return ToolUsageError("unknown kind '" + files[0] + "' (hicolor, indexed, player, shadow or blend)");
  }
  if (files.size() < 3) return ToolUsageError("expects KIND OUT.rle SOURCE.bmp");
  const std::string out = files[1];
  std::vector<std::string> sources(files.begin() + 2, files.end());
  if (kind == ZN_KIND_PLAYER && sources.size() == 1) {
    sources = {Variant(sources[0], "red"), Variant(sources[0], "blue"), Variant(sources[0], "green")};
  }
  std::vector<std::unique_ptr<CBitmap>> bitmaps(sources.size());
  std::vector<CBitmap*> pointers;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (const char* err = LoadBmp(sources[i], &bitmaps[i])) return ToolFail(err, sources[i]);
    if (kind == ZN_KIND_HICOLOR) {
      if (const char* err = ToHicolor(&bitmaps[i])) return ToolFail(err, sources[i]);
    }
    pointers.push_back(bitmaps[i].get());
  }
  CZNRLEImage image;
  if (const char* err = image.CreateFromBitmaps(pointers.data(), static_cast<int32_t>(pointers.size()),
                                                columns, rows, kind)) {
    return ToolFail(err, sources[0]);
  }
  const char* err = nullptr;
  std::unique_ptr<CToolFile> file(CToolFile::Open(out, FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!file) return ToolFail(err, out);
  if ((err = image.Save(file.get(), false)) || (err = file->Flush())) return ToolFail(err, out);
  std::printf("%s: kind %d, %d x %d frames\n", out.c_str(), kind, columns, rows);
  return 0;
}

// Ramps of eight players, built from fixed colours.
uint16_t g_ramps[9][64];
const uint16_t* ToolRamp(int32_t p) { return p >= 1 && p <= 8 ? g_ramps[p] : nullptr; }

void BuildRamps() {
  const uint16_t colours[9] = {0x4210, 0x7C00, 0x001F, 0x03E0, 0x7FE0, 0x7C1F, 0x03FF, 0x7E00, 0x5294};
  for (int32_t p = 0; p <= 8; ++p) BuildShadeRamp(colours[p], g_ramps[p]);
  g_playerRampProvider = ToolRamp;
}

const char* OpenImage(const std::string& path, std::unique_ptr<CZNImage>* out) {
  const char* err = nullptr;
  std::unique_ptr<CToolFile> file(CToolFile::Open(path, FILE_MODE_READ, &err));
  if (!file) return err;
  char magic[6];
  uint32_t got = 0;
  if ((err = file->Read(magic, 6, &got)) || got != 6) return err ? err : ERR_EOF;
  if (MemCompare(magic, "IMGRLE", 6) == 0) {
    out->reset(new CZNRLEImage);
  } else if (MemCompare(magic, "IMGBMP", 6) == 0) {
    out->reset(new CZNBmpImage);
  } else {
    return ERR_WHATAMESS;
  }
  return (*out)->Load(file.get(), false);
}

int ImageCommandsShow(const ToolArgs& args) {
  int32_t frame = 0, player = 0;
  std::vector<std::string> files;
  const std::vector<ToolOption> options = {
      ToolIntegerOption("--frame", "N", 0, INT32_MAX, "not a frame number", &frame),
      ToolIntegerOption("--player", "P", 0, 8, "not a player from 1 to 8", &player),
  };
  if (int status = ParseToolArgs(args, 1, options, &files)) return status;
  if (int status = CheckPositional(files, 2, 2, "IMAGE.rle OUT.bmp")) return status;
  std::unique_ptr<CZNImage> image;
  if (const char* err = OpenImage(files[0], &image)) return ToolFail(err, files[0]);
  const int32_t columns = image->GetColumns() > 0 ? image->GetColumns() : 1;
  if (frame < 0 || frame >= columns * image->GetRows()) {
    return ToolFail(ERR_OUTOFRANGE, files[0] + ": frame " + std::to_string(frame));
  }
  image->SetFrame(frame % columns, frame / columns);
  TRect bounds;
  image->GetBoundingRect(&bounds);
  const int32_t width = bounds.right >= 0 ? bounds.right + 1 : 1;
  const int32_t height = bounds.bottom >= 0 ? bounds.bottom + 1 : 1;
  if (width > kRleMaxSide || height > kRleMaxSide) return ToolFail(ERR_OUTOFRANGE, files[0]);
  CBitmap picture;
  if (const char* err = picture.Create(int16_t(width), int16_t(height), PIXEL_TYPE_555, nullptr, -1, 0)) {
    return ToolFail(err, files[1]);
  }
  InstallRleBlitters();
  InstallRleBlendBlitters();
  BuildRamps();
  CPaletteShaderCache cache;
  g_paletteShaderCache = &cache;
  {
    CMemoryDC dc(&picture);
    dc.FillRect(TShortRect{0, 0, int16_t(width - 1), int16_t(height - 1)}, 0x4210);
    ImageDrawParams params;
    params.ops.Add(SHADER_OP_PLAYER_RAMP, player);
    image->BlitFrame(&dc, 0, 0, player ? &params : nullptr);
  }
  g_paletteShaderCache = nullptr;
  const char* err = nullptr;
  std::unique_ptr<CToolFile> file(CToolFile::Open(files[1], FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!file) return ToolFail(err, files[1]);
  if ((err = WriteBitmap(file.get(), &picture, -1)) || (err = file->Flush())) {
    return ToolFail(err, files[1]);
  }
  return 0;
}

}  // namespace

int RunImageCommand(const ToolArgs& args) {
  if (args[0] == "create") return ImageCommandsCreate(args);
  if (args[0] == "svg") return RunImageSvgCommand(args);
  if (args[0] == "show") return ImageCommandsShow(args);
  if (args[0] == "vq") return RunImageVQCommand(args);
  return 2;
}
