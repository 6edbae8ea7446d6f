// Build tool: turns a cursor picture drawn as text into a 24-bit BMP file.
//
// Each line of the source is one row, top first; every character one pixel:
// '.' transparent (magenta, 255 0 255), 'X' black, 'o' white, 'g' grey.
// Lines starting with '#' are comments. Rows shorter than the longest are
// padded with transparent pixels.
//
// Usage: dm_cursor_bmp SOURCE.txt OUT.bmp   (exit 0, or 1 with a message)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

bool PixelOf(char c, uint8_t rgb[3]) {
  switch (c) {
    case '.': rgb[0] = 255, rgb[1] = 0, rgb[2] = 255; return true;
    case 'X': rgb[0] = rgb[1] = rgb[2] = 0; return true;
    case 'o': rgb[0] = rgb[1] = rgb[2] = 255; return true;
    case 'g': rgb[0] = rgb[1] = rgb[2] = 128; return true;
    default: return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dm_cursor_bmp SOURCE.txt OUT.bmp\n");
    return 1;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> rows;
  std::string line;
  size_t width = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(line);
    if (line.size() > width) width = line.size();
  }
  if (rows.empty() || width == 0 || width > 256 || rows.size() > 256) {
    std::fprintf(stderr, "%s: no picture, or larger than 256 x 256\n", argv[1]);
    return 1;
  }
  uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  uint32_t imageSize = stride * uint32_t(rows.size());
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + imageSize);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(rows.size()));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, imageSize);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (size_t r = rows.size(); r-- > 0;) {  // bottom-up
    for (size_t x = 0; x < width; ++x) {
      uint8_t rgb[3];
      char c = x < rows[r].size() ? rows[r][x] : '.';
      if (!PixelOf(c, rgb)) {
        std::fprintf(stderr, "%s: unknown pixel '%c' in row %zu\n", argv[1], c, r + 1);
        return 1;
      }
      out.push_back(rgb[2]);
      out.push_back(rgb[1]);
      out.push_back(rgb[0]);
    }
    for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
