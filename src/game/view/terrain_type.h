// Terrain types: the textures the terrain renderer composes the map from,
// one per "layer" element of "assets/terrain/terrains.xml" (the game keeps
// 16). A texture is a 555 BMP or a VQ image (sprites/vq_image.h) of `frames`
// frames stacked vertically; animated types (water) step their current frame
// in the terrain's animation thread. A type may name a transition terrain,
// drawn along its edges through the transition masks (terrain_masks.h).
#pragma once

#include <cstdint>
#include <string>

class CBitmap;
struct VQImage;
struct XmlElement;

class CZNTerrainType {
 public:
  static constexpr int32_t kTableSize = 16;

  CZNTerrainType() = default;
  // Frees the texture.
  ~CZNTerrainType();
  CZNTerrainType(const CZNTerrainType&) = delete;
  CZNTerrainType& operator=(const CZNTerrainType&) = delete;

  // Fills the record from a "layer" element (attribute names in any case;
  // see the .cpp for the list) and loads its texture: a name ending ".bmp"
  // through the 555 loader, ".vq" through the VQ reader (any case); other
  // endings keep the kind. A name without a folder is taken from
  // "assets/terrain/". "frames" below 1 reads 1. Returns the loader's error;
  // the record then has no texture (no frame height, average colour 0).
  const char* ReadLayer(const XmlElement* element);

  // Takes a 555 bitmap (kind 0) or a VQ image (kind 1) as the texture,
  // freeing the previous one; frame height and average colour follow.
  // "BADPARAMS" (and no texture) for a bitmap that is not 555.
  const char* SetTexture(CBitmap* bitmap);
  void SetTexture(VQImage* image);

  // Texture size (0 without texture) and whether pixels can be fetched.
  int32_t TextureWidth() const;
  int32_t TextureHeight() const;
  bool HasTexture() const { return frameHeight > 0 && TextureWidth() > 0; }
  // Writes `count` texture pixels of flat row `flatY` (taken modulo the frame
  // height, in the current frame) starting at map x `x` (modulo the width).
  // A type without texture gives black.
  void Fetch(int32_t flatY, int32_t x, int32_t count, uint16_t* out) const;
  // The texture's pixel (wrapping as Fetch does).
  uint16_t PixelAt(int32_t flatY, int32_t x) const;
  // Frees the texture and clears the values that depend on it.
  void FreeTexture();
  // Frees the texture and gives every field its default.
  void Reset();

  int32_t kind = 0;            // 0 BMP, 1 VQ
  CBitmap* image = nullptr;    // 555, locked while held
  VQImage* vq = nullptr;
  int32_t currentFrame = 0;
  int32_t frames = 1;
  int32_t frameHeight = 0;
  int32_t type = 0;
  int32_t transition = 2;           // first transition mask row
  int32_t transitionTerrain = -1;   // type drawn along the edges, -1 none
  int32_t animateTransition = 0;
  uint16_t averageColor = 0;
  int32_t passable = 1;
  int32_t passableWater = 0;
  int32_t dark = 0;
  std::string imageName;
  std::string displayName;
  std::string minimapText;

 private:
  const uint16_t* m_pixels = nullptr;  // locked BMP pixels
  int32_t m_pitch = 0;                 // in pixels
};

// The terrain type table of tools and tests and the number of records read
// (LoadGameTerrainTypes); a running game keeps its own, read by its InitData.
extern CZNTerrainType g_terrainTypes[CZNTerrainType::kTableSize];
// The table the view and passability read: the running game's (read by its
// InitData) when it has one, else g_terrainTypes (tools and tests).
CZNTerrainType* TerrainTypeTable();
extern int32_t g_terrainTypeCount;
// Reads "assets/terrain/terrains.xml" into g_terrainTypes (the records are
// reset first); logs "Error loading terrain layers" and returns the error.
const char* LoadGameTerrainTypes();
// Resets every record of g_terrainTypes (textures freed).
void FreeGameTerrainTypes();

// Reads a terrains file ("layer" elements in order) into the table; at most
// kTableSize records are filled, `*count` receives how many. Returns the
// reader's error, else the first texture error.
const char* LoadTerrainTypes(const char* path, CZNTerrainType* table, int32_t* count);
