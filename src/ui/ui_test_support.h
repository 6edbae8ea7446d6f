// Test helpers of the toolkit: the box font (every printable character a
// full 6 x 10 block, advance 8, line height 12), in-code bitmaps, a dialog
// that logs the messages reaching it, and a frame hash.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "gfx/bitmap.h"
#include "text/abcf_font.h"
#include "ui/control.h"
#include "ui/dialog.h"

namespace uitest {

// The whole of a file of the source tree (a bundled layout, a script), read
// from the disk as it is; empty when it cannot be read.
inline std::string ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline TShortRect R(int l, int t, int r, int b) {
  return {int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
}

// Advance 8 (A 0, B 8, C 0); the glyph box is columns 1-6, rows 1-10; the
// space has no pixels. Line height metrics[0] + metrics[4] = 10 + 2.
inline std::vector<uint8_t> BoxFontBytes() {
  AbcfFontSource src;
  src.defaultChar = '?';
  AbcfFaceSource face;
  face.key1 = 12;
  face.key2 = 400;
  face.metrics[0] = 10;
  face.metrics[4] = 2;
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    AbcfGlyphSource g;
    g.code = c;
    g.a = 0, g.b = 8, g.c = 0;
    if (c == ' ') {
      g.left = 0, g.right = -1, g.top = 0, g.bottom = -1;
    } else {
      g.left = 1, g.right = 6, g.top = 1, g.bottom = 10;
      g.levels.assign(60, 7);
    }
    face.glyphs.push_back(g);
  }
  src.faces.push_back(face);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(BuildABCFontData(src, &bytes), nullptr);
  return bytes;
}

struct BoxFont {
  std::vector<uint8_t> bytes = BoxFontBytes();
  CABCFont font;
  BoxFont() {
    CFile* file = new CBufFile(bytes.data(), int32_t(bytes.size()));
    if (!font.Load(file, true)) delete file;
    font.SetRenderer(g_glyphRenderer);
  }
};

// A 5-5-5 bitmap filled by fn(x, y).
template <class Fn>
std::unique_ptr<CBitmap> MakeBitmap(int w, int h, Fn fn) {
  auto b = std::make_unique<CBitmap>();
  EXPECT_EQ(b->Create(int16_t(w), int16_t(h), PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel(x, y, uint32_t(fn(x, y)));
  return b;
}

// A template dialog that records the messages reaching it as "code p1 p2"
// (hex code) and may refuse closing.
class LogDialog : public CUITemplateDlg {
 public:
  explicit LogDialog(CWindow* parent, std::vector<std::string>* log)
      : CUITemplateDlg(parent), log(log) {}
  int32_t OnMessage(HeapMessage* msg) override {
    char text[96];
    std::snprintf(text, sizeof text, "%x %lld %lld", msg->id, (long long)(intptr_t)msg->param1,
                  (long long)(intptr_t)msg->param2);
    if (log) log->push_back(text);
    if (msg->id == kUiMsgDialogClosing) return refuseClose;
    return CUITemplateDlg::OnMessage(msg);
  }
  std::vector<std::string>* log;
  int32_t refuseClose = 0;
};

// FNV-1a 64 over the pixels of a bitmap, row by row.
inline uint64_t FrameHash(CBitmap* b) {
  uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x) {
      const uint32_t v = uint32_t(b->GetPixel(x, y));
      for (int k = 0; k < 2; ++k) {
        h ^= (v >> (8 * k)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  return h;
}

// Compares the frame's hash with `expected`; on a mismatch saves the frame
// as `name`.bmp in the working folder and prints the new hash.
inline void ExpectFrameHash(CBitmap* b, uint64_t expected, const char* name) {
  const uint64_t h = FrameHash(b);
  if (h != expected) {
    const std::string file = std::string(name) + ".bmp";
    const bool mount = FileMountCount() == 0;
    if (mount) {
      FileMountTableInit(4);
      MountWin32FileService();
    }
    SaveBitmapFile(file.c_str(), b, -1);
    if (mount) FileMountTableFree();
    ADD_FAILURE() << name << ": frame hash 0x" << std::hex << h << " (expected 0x" << expected
                  << "), frame saved as " << file;
  }
}

}  // namespace uitest

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "text/font.h"
#include "testsupport/temp_dir.h"

namespace uitest {

// Runs a test in a temporary folder reached through the file hooks, with
// the resource cache and the platform's resource loaders.
class UiFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
  }
  void TearDown() override {
    DestroyResourceLocator();
    FileMountTableFree();
    chdir.reset();
  }
  void SaveBmp(const char* path, CBitmap* b) { ASSERT_EQ(SaveBitmapFile(path, b, -1), nullptr); }
  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
};

}  // namespace uitest
