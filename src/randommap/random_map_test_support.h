// Helpers of the generator's tests: a fixture with the file service in a
// fresh folder, the game's thread managers and the synchronised generator,
// and writers of small templates, bitmaps and command files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/random.h"
#include "game/map/map_test_support.h"
#include "game/shell/setup_records.h"
#include "randommap/terrain_test_support.h"

struct Rgb {
  uint8_t r, g, b;
};

inline const Rgb kSea{0, 0, 255}, kLand{0, 160, 0}, kPlace{255, 0, 0}, kInd{255, 255, 0}, kVillage{255, 0, 255},
    kMountain{128, 128, 128};

// A 24-bit BMP of side x side pixels, pixel (x, y) from `pixel`.
inline void WriteTestBmp(const std::string& path, int side, const std::function<Rgb(int, int)>& pixel) {
  const int pitch = (side * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + static_cast<size_t>(pitch) * side, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, static_cast<uint32_t>(b.size()));
  put(10, 54);
  put(14, 40);
  put(18, static_cast<uint32_t>(side));
  put(22, static_cast<uint32_t>(side));
  b[26] = 1, b[28] = 24;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      Rgb c = pixel(x, y);
      uint8_t* p = &b[54 + static_cast<size_t>(side - 1 - y) * pitch + x * 3];
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The six colour codes of the test templates.
inline std::string TestColourCodes() {
  return "<color-code meaning=\"sea\" red=\"0\" green=\"0\" blue=\"255\"/>"
         "<color-code meaning=\"land\" red=\"0\" green=\"160\" blue=\"0\"/>"
         "<color-code meaning=\"player-stronghold\" red=\"255\" green=\"0\" blue=\"0\"/>"
         "<color-code meaning=\"ind-stronghold\" red=\"255\" green=\"255\" blue=\"0\"/>"
         "<color-code meaning=\"village\" red=\"255\" green=\"0\" blue=\"255\"/>"
         "<color-code meaning=\"mountain\" red=\"128\" green=\"128\" blue=\"128\"/>";
}

// A square of `r` pixels around (cx, cy)?
inline bool Near(int x, int y, int cx, int cy, int r) { return x >= cx - r && x <= cx + r && y >= cy - r && y <= cy + r; }

// Land inside a border of 60 pixels, four player places far apart and a
// chain of mountain dots 20 pixels apart.
inline Rgb TestLandPixel(int x, int y) {
  const int places[4][2] = {{110, 110}, {400, 110}, {110, 400}, {400, 400}};
  for (const auto& p : places)
    if (Near(x, y, p[0], p[1], 3)) return kPlace;
  for (int k = 0; k < 5; ++k)
    if (Near(x, y, 216 + 20 * k, 256, 1)) return kMountain;
  if (x < 60 || y < 60 || x > 451 || y > 451) return kSea;
  return kLand;
}

// The [RandomMap] constants the generation phases read.
inline std::string RandomMapTestConstants() {
  return "[RandomMap]\n"
         "pxBaseVillageDist=1800\npxVillageDistAdd=128\nTeleportMinDist=40\n";
}

class RandomMapTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    rng.SetSeed(111);
    savedConstIni = g_constIni;
    WriteText("const.ini", RandomMapTestConstants());
    g_constIni = new CHashIni(32, 128, nullptr, false);
    ASSERT_EQ(g_constIni->Load("const.ini"), nullptr);
    SetTerrainTestConstants(g_constIni);
  }
  void TearDown() override {
    delete g_constIni;
    g_constIni = savedConstIni;
    MapTest::TearDown();
  }
  CHashIni* savedConstIni = nullptr;
  // A template "t.rm.xml" over the bitmap "t.bmp" painted by `pixel`.
  void WriteTemplate(const std::function<Rgb(int, int)>& pixel, const std::string& extra = "") {
    WriteTestBmp("t.bmp", 512, pixel);
    WriteText("t.rm.xml", "<map-template><bitmap file=\"t.bmp\"/>" + extra + TestColourCodes() + "</map-template>");
  }
  TZNRandomMapSettings Settings(int32_t size, int players) {
    TZNRandomMapSettings s;
    s.templ = "t.rm.xml";
    s.mapsize = size;
    for (int i = 0; i < 8; ++i) {
      s.teams[i] = i < players ? static_cast<int8_t>(i + 1) : -1;
      s.race[i] = i < players ? 0 : 0xFF;
    }
    return s;
  }
  CLcgRandom rng;
};
