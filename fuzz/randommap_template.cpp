// Fuzz entry point: a random map template (".rm.xml") and its bitmap. The
// input is the template's text, a zero byte, then the bytes of "t.bmp";
// reading the template and generating the shape of a 16384 map for two
// players either fails with an error name or fills the base layer with
// values between 0 and 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/random.h"
#include "mem_files.h"
#include "randommap/bitmap_template.h"
#include "randommap/noise_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  const char* text = reinterpret_cast<const char*>(data);
  const void* zero = std::memchr(data, 0, size);
  const size_t split = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  files->Put("t.rm.xml", std::string(text, split));
  files->Put("t.bmp", split < size ? std::string(text + split + 1, size - split - 1) : std::string());
  CLcgRandom rng;
  rng.SetSeed(7);
  BitmapTemplateSet set(&rng);
  if (set.ReadTemplate("t.rm.xml")) return 0;
  const int8_t teams[8] = {1, 2, -1, -1, -1, -1, -1, -1};
  std::unique_ptr<NoiseLayer> base(NoiseLayer::Create(512));
  if (set.Generate(16384, teams, base.get())) return 0;
  for (int32_t i = 0; i < base->Cells(); ++i)
    if (!(base->data[i] >= 0.0f && base->data[i] <= 1.0f)) std::abort();
  if (set.chosen.size() != 2) std::abort();
  return 0;
}
