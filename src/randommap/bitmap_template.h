// The shape of a random map: a ".rm.xml" template names a painted 512 x 512
// bitmap (or a folder of them) and the colour of each meaning; the set
// distorts, turns and mirrors the bitmap, classifies it into land and sea and
// feature points, chooses each player's stronghold (strongholds.cpp), chains
// the mountain points into ridges and writes the land into the base layer.
// Everything is in bitmap cells until the base layer is filled, which turns
// points and ridges into map units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CRandomBase;
class NoiseLayer;

struct RmPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct RmSegment {
  int32_t x1, y1, x2, y2;
};

class BitmapTemplateSet : public CXmlHandler {
 public:
  static constexpr int32_t kSide = 512;
  enum Code : uint8_t { kSea = 0, kLand = 1, kPlayerStronghold = 2, kIndStronghold = 3, kVillage = 4, kMountain = 5 };
  static constexpr float kInfiniteDanger = 1e12f;

  explicit BitmapTemplateSet(CRandomBase* random);
  ~BitmapTemplateSet();
  BitmapTemplateSet(const BitmapTemplateSet&) = delete;
  BitmapTemplateSet& operator=(const BitmapTemplateSet&) = delete;

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;

  // Reads the template file; the reader's error, "ACCESSDENIED" for a path
  // outside the game folder, "INVALIDFORMAT" for a colour element without a
  // meaning.
  const char* ReadTemplate(const std::string& path);
  // Null, "PATHNOTFOUND", "INVALIDFORMAT" (also when no candidate offers an
  // acceptable stronghold placement), "BADPARAMS", or the error of a bitmap
  // file.
  const char* Generate(int32_t mapExtent, const int8_t teams[8], NoiseLayer* base);

  // The steps of Generate, reachable on their own.
  static std::vector<int32_t> SlotTeams(const int8_t teams[8]);
  const char* MakeDistortion();
  const char* LoadAndClassify(const std::string& file);
  // Classification of one pixel against the defined colours; -1 without any.
  int32_t NearestCode(uint8_t red, uint8_t green, uint8_t blue) const;
  void Transform(int32_t t);
  // The old cell (row b, column k) that new cell (R, C) takes under t.
  static void TransformSource(int32_t t, int32_t R, int32_t C, int32_t* b, int32_t* k);
  void FindFeatures();
  void ChainRidges();
  const char* FillBase(NoiseLayer* base);

  // strongholds.cpp
  const char* PlaceStrongholds();
  float EvaluateDanger(const std::vector<int32_t>& assignment, int32_t* worst) const;
  std::vector<int32_t> RandomAssignment();
  double PointDistance(int32_t i, int32_t j) const;

  static int32_t Margin(int32_t extent) { return extent > 0 ? 614400 / extent : 0; }
  static int32_t CloseLimit(int32_t extent) { return extent > 0 ? 1792000 / extent : 0; }
  static int32_t BorderMargin(int32_t extent) { return extent > 0 ? 524288 / extent : 0; }

  uint8_t& CodeAt(int32_t x, int32_t y) { return codeMap[static_cast<size_t>(y) * kSide + x]; }
  float& LandAt(int32_t x, int32_t y) { return landMap[static_cast<size_t>(y) * kSide + x]; }

  std::string bitmapName;
  float amp = 0;
  float persist = 0.5f;
  int32_t firstOct = 0, numberOcts = 0, allowRotate = 0, allowMirror = 0;
  std::vector<float> landMap;
  std::vector<uint8_t> codeMap;
  std::vector<uint8_t> regionMap;  // land region label of each cell, 0 for sea
  NoiseLayer* distortX = nullptr;
  NoiseLayer* distortY = nullptr;
  uint8_t colours[6][4] = {};  // blue, green, red, spare
  bool colourDefined[6] = {};
  std::vector<RmPoint> points[6];
  std::vector<int32_t> strongholdRegions;
  std::vector<RmSegment> ridges;
  int32_t mapExtent = 0;
  std::vector<int32_t> slotTeams;
  std::vector<int32_t> chosen;
  // The bitmap classified last and the transform drawn for it.
  std::string chosenBitmap;
  int32_t transform = 0;

 private:
  CRandomBase* m_random;
  const char* m_readError = nullptr;
};
