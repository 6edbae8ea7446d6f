// dmtool image vq IN.bmp OUT.vq: encodes a BMP (8, 16, 24 or 32 bits) as a
// vector-quantised terrain texture of 4 x 1 blocks of 555 pixels.
//
// The codebook holds the distinct blocks of the picture: with at most 256 of
// them the indices are 8-bit, with at most 65,536 16-bit. A picture with
// more distinct blocks loses low colour bits, one more per channel at a
// time, until its blocks fit. A width that is no multiple of 4 repeats the
// last pixel of each row into the last block. The result is the same on
// every run.
#include <map>
#include <memory>
#include <vector>

#include "commands.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "sprites/vq_image.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

using Block = uint64_t;  // four 555 pixels, pixel 0 in the low bits

std::vector<uint16_t> To555(CBitmap* source) {
  CBitmap target;
  std::vector<uint16_t> pixels;
  if (target.Create(source->GetWidth(), source->GetHeight(), PIXEL_TYPE_555, nullptr, 1, 0))
    return pixels;
  {
    CMemoryDC dc(&target);
    dc.Blit(source, 0, 0, source->GetWidth(), source->GetHeight(), 0, 0, -1, nullptr);
  }
  pixels.resize(size_t(source->GetWidth()) * source->GetHeight());
  for (int32_t y = 0; y < source->GetHeight(); ++y)
    for (int32_t x = 0; x < source->GetWidth(); ++x)
      pixels[size_t(y) * source->GetWidth() + x] = static_cast<uint16_t>(target.GetPixel(x, y));
  return pixels;
}

}  // namespace

int RunImageVQCommand(const ToolArgs& words) {
  ToolArgs args{words[0]};  // then IN and OUT
  if (int status = ParseToolWords(words, 1, 3, 3, "IN.bmp OUT.vq", &args)) return status;
  const char* err = nullptr;
  std::unique_ptr<CBitmap> source;
  {
    std::unique_ptr<CToolFile> file(CToolFile::Open(args[1], FILE_MODE_READ, &err));
    if (!file) return ToolFail(err, args[1]);
    source.reset(ReadBitmap(file.get(), &err, false));
    if (!source) return ToolFail(err, args[1]);
  }
  const int32_t width = source->GetWidth(), height = source->GetHeight();
  const std::vector<uint16_t> pixels = To555(source.get());
  if (pixels.empty()) return ToolFail(ERR_BADPARAMS, args[1]);
  const int32_t across = (width + 3) / 4;

  std::vector<Block> blocks;
  std::map<Block, uint32_t> codes;
  for (int32_t dropBits = 0; dropBits <= 5; ++dropBits) {
    const uint16_t keep = static_cast<uint16_t>(((0x1F >> dropBits) << dropBits) * 0x421);
    blocks.clear();
    codes.clear();
    for (int32_t y = 0; y < height; ++y)
      for (int32_t bx = 0; bx < across; ++bx) {
        Block b = 0;
        for (int32_t p = 0; p < 4; ++p) {
          const int32_t x = std::min(bx * 4 + p, width - 1);
          b |= Block(pixels[size_t(y) * width + x] & keep) << (16 * p);
        }
        blocks.push_back(b);
        codes.emplace(b, 0);
      }
    if (codes.size() <= 65536) break;
  }
  const int32_t indexWidth = codes.size() <= 256 ? 0 : 1;
  std::vector<uint16_t> codebook;
  uint32_t next = 0;
  for (auto& [block, code] : codes) {
    code = next++;
    for (int32_t p = 0; p < 4; ++p) codebook.push_back(static_cast<uint16_t>(block >> (16 * p)));
  }
  std::vector<uint8_t> indices;
  for (Block b : blocks) {
    const uint32_t code = codes[b];
    indices.push_back(static_cast<uint8_t>(code));
    if (indexWidth) indices.push_back(static_cast<uint8_t>(code >> 8));
  }
  std::unique_ptr<CToolFile> out(
      CToolFile::Open(args[2], FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!out) return ToolFail(err, args[2]);
  err = WriteVQImage(out.get(), width, height, codebook.data(), static_cast<int32_t>(codes.size()),
                     indices.data(), indexWidth);
  if (err) return ToolFail(err, args[2]);
  std::printf("%s: %dx%d, %u blocks, %zu entries, %d-bit indices\n", args[2].c_str(), width,
              height, static_cast<unsigned>(blocks.size()), codes.size(), indexWidth ? 16 : 8);
  return 0;
}
