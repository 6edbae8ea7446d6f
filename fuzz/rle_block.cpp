// Fuzz entry point for sprite blocks: arbitrary bytes are read as an "RLE2"
// block, inline or (first byte odd) in mapped form with references into the
// input itself. A block that reads is validated, hit-tested, drawn with
// every blitter into a clipped 555 surface, and written back; what is
// written must read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "sprites/rle_block.h"

namespace {

const uint8_t* g_input = nullptr;
uint32_t g_inputSize = 0;

const uint8_t* Resolve(uint32_t reference, uint32_t size) {
  if (uint64_t{reference} + size > g_inputSize) return nullptr;
  return g_input + reference;
}

void Exercise(const CRleBlock& block) {
  if (ValidateRleData(block.GetData(), block.GetDataSize(), block.GetWidth(), block.GetHeight(),
                      block.GetType(), block.HasWideOffsets())) {
    std::abort();  // the reader let an invalid block through
  }
  for (int32_t i = 0; i < 4096; ++i) {
    const int32_t x = (i * 37) % (block.GetWidth() + 2) - 1, y = (i * 11) % (block.GetHeight() + 2) - 1;
    block.IsTransparentAt(x, y);
  }
  CBitmap surface;
  if (surface.Create(64, 48, PIXEL_TYPE_555, nullptr, -1, 0)) return;
  uint16_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = uint16_t(i * 129);
  uint8_t table[1024];
  for (int i = 0; i < 1024; ++i) table[i] = uint8_t((i / 32 + i % 32) / 2);
  RleBlendExtra extra{table, colours};
  CMemoryDC dc(&surface);
  dc.OffsetOrigin(3, -2);
  dc.SetClipRect(TShortRect{-1, 2, 50, 40});
  InstallRleBlitters();
  block.Draw(&dc, -5, -7, 32000, 32000, 0, 0, colours);
  block.Draw(&dc, 10, 10, 40, 30, 3, -2, nullptr);
  block.DrawToBitmap(&surface, -300, 5, 32000, 32000, 0, 0, colours);
  InstallRleBlendBlitters();
  g_rleBlitTable = g_rleBlendBlitTable;
  block.Draw(&dc, 0, 0, 32000, 32000, 1, 1, block.GetType() == 1 ? static_cast<const void*>(&extra)
                                                                  : static_cast<const void*>(table));
  g_rleBlitTable = g_rleDefaultBlitTable;
}

int32_t Append(const void*, uint32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<uint8_t> input(data + 1, data + size);
  const bool mapped = data[0] & 1;
  g_input = input.data();
  g_inputSize = static_cast<uint32_t>(input.size());
  CBufFile file(input.data(), static_cast<int32_t>(input.size()));
  const char* err = nullptr;
  CRleBlock* block = ReadRleBlock(&file, &err, !mapped, mapped ? Resolve : nullptr);
  if (block && err) std::abort();
  if (!block) return 0;
  Exercise(*block);
  std::vector<uint8_t> output(40 + 1024 + block->GetDataSize());
  CBufFile out(output.data(), static_cast<int32_t>(output.size()));
  if (WriteRleBlock(&out, block, !mapped, mapped ? Append : nullptr)) std::abort();
  if (!mapped) {
    CBufFile again(output.data(), static_cast<int32_t>(out.Tell()));
    CRleBlock* back = ReadRleBlock(&again, &err, true, nullptr);
    if (!back || back->GetDataSize() != block->GetDataSize() ||
        std::memcmp(back->GetData(), block->GetData(), block->GetDataSize()) != 0) {
      std::abort();
    }
    delete back;
  }
  delete block;
  return 0;
}
