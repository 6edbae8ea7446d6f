// Terrain types and the terrains file (see terrain_type.h).
#include "game/view/terrain_type.h"

#include "game/view/view_game.h"

#include <strings.h>

#include <algorithm>

#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_handle.h"
#include "foundation/object.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "gfx/bitmap.h"
#include "sprites/color_routines.h"
#include "sprites/vq_image.h"

namespace {

// Decimal with an optional sign; anything else reads 0.
int32_t Number(const char* text) {
  // XmlParseInt returns nonzero on failure. A malformed attribute therefore sets its field to 0
  // instead of leaving the earlier value.
  int32_t value = 0;
  return XmlParseInt(XmlUnescape(text).c_str(), &value) ? 0 : value;
}

// Averages each channel on its own, rounding down; `pitch` counts pixels, not bytes. An empty
// bitmap gives 0 rather than a division by zero.
uint16_t AverageOf555(CBitmap* bitmap, const uint16_t* pixels, int32_t pitch) {
  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  uint64_t red = 0, green = 0, blue = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t c = pixels[y * pitch + x];
      red += (c >> 10) & 31;
      green += (c >> 5) & 31;
      blue += c & 31;
    }
  const uint64_t n = uint64_t(w) * uint64_t(h);
  if (!n) return 0;
  return static_cast<uint16_t>((red / n) << 10 | (green / n) << 5 | (blue / n));
}

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

CZNTerrainType::~CZNTerrainType() { FreeTexture(); }

// Leaves the record without a texture, so a second call does nothing. `kind` and `frames` stay as
// they are.
void CZNTerrainType::FreeTexture() {
  if (image) {
    // A non-null m_pixels means the pixel block is locked; the lock has to be released while the
    // bitmap still exists.
    if (m_pixels) MemHandleUnlock(image->GetPixelBlock());
    delete image;
  }
  if (vq) {
    FreeVQImage(vq);
    delete vq;
  }
  image = nullptr;
  vq = nullptr;
  m_pixels = nullptr;
  m_pitch = 0;
  frameHeight = 0;
  averageColor = 0;
}

void CZNTerrainType::Reset() {
  FreeTexture();
  kind = 0;
  currentFrame = 0;
  // SetTexture divides by `frames`, so the default has to be 1 and not 0.
  frames = 1;
  type = 0;
  transition = 2;
  transitionTerrain = -1;
  animateTransition = 0;
  passable = 1;
  passableWater = 0;
  dark = 0;
  imageName.clear();
  displayName.clear();
  minimapText.clear();
}

int32_t CZNTerrainType::TextureWidth() const {
  if (kind == 1) return vq ? vq->width : 0;
  return m_pixels ? image->GetWidth() : 0;
}

int32_t CZNTerrainType::TextureHeight() const {
  if (kind == 1) return vq ? vq->height : 0;
  return m_pixels ? image->GetHeight() : 0;
}

// Only `frames` and `dark` are set back first; other fields keep their old value when the
// attribute is absent, so the defaults hold only for a fresh or Reset record. Returns null or the
// error of the image load.
const char* CZNTerrainType::ReadLayer(const XmlElement* element) {
  frames = 1;
  dark = 0;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* name = element->attributes[i].name;
    const char* value = element->attributes[i].value;
    auto is = [name](const char* n) { return strcasecmp(name, n) == 0; };
    if (is("image")) imageName = XmlUnescape(value);
    else if (is("display")) displayName = XmlUnescape(value);
    else if (is("minimap")) minimapText = XmlUnescape(value);
    else if (is("passable")) passable = Number(value);
    else if (is("passable_water")) passableWater = Number(value);
    else if (is("dark")) dark = Number(value);
    else if (is("frames")) frames = Number(value);
    else if (is("transition")) transition = Number(value);
    else if (is("transition_terrain")) transitionTerrain = Number(value);
    else if (is("animate_transition")) animateTransition = Number(value);
    else if (is("type")) type = Number(value);
    // "z" is read and ignored, like every unknown attribute.
  }
  // This has to come before SetTexture, which divides the texture height by `frames`.
  if (frames < 1) frames = 1;
  FreeTexture();
  currentFrame = 0;
  const std::string extension = ExtensionOf(imageName);
  // Another extension leaves `kind` unchanged, which on a fresh record means the bitmap path
  // below.
  if (strcasecmp(extension.c_str(), "vq") == 0) kind = 1;
  else if (strcasecmp(extension.c_str(), "bmp") == 0) kind = 0;
  // A layer without an image is valid: it has no texture and draws black.
  if (imageName.empty()) return nullptr;
  const std::string path = imageName.find_first_of("/\\") == std::string::npos
                               ? "assets/terrain/" + imageName
                               : imageName;
  const char* err = nullptr;
  if (kind == 1) {
    VQImage* texture = nullptr;
    err = LoadVQImageFile(path.c_str(), &texture);
    // A failed load may still hand back a partly filled image, which has to be released here.
    if (err) {
      if (texture) FreeVQImage(texture);
      delete texture;
      return err;
    }
    SetTexture(texture);
    return nullptr;
  }
  CBitmap* bitmap = ConvertImageFileTo555(path.c_str(), &err);
  if (!bitmap) return err ? err : ERR_INVALIDFORMAT;
  return SetTexture(bitmap);
}

// Takes ownership of the bitmap even when it fails: a wrong pixel format or a failed lock deletes
// it. Do not pass the bitmap already held, since that one is freed first.
const char* CZNTerrainType::SetTexture(CBitmap* bitmap) {
  FreeTexture();
  kind = 0;
  image = bitmap;
  if (!bitmap || bitmap->GetPixelType() != PIXEL_TYPE_555) {
    FreeTexture();
    return ERR_BADPARAMS;
  }
  // The lock is kept until FreeTexture, so m_pixels stays usable between calls.
  if (!MemHandleLock(bitmap->GetPixelBlock())) {
    delete bitmap;
    image = nullptr;
    return ERR_LOCKFAIL;
  }
  // Rows are addressed top-down whatever the storage order.
  m_pixels = static_cast<const uint16_t*>(bitmap->PixelAddress(0, 0));
  m_pitch = bitmap->GetPitch() / 2;
  // Rounds down: 13 rows in 2 frames give 6 each, and the last row is not shown.
  frameHeight = bitmap->GetHeight() / frames;
  averageColor = AverageOf555(bitmap, m_pixels, m_pitch);
  return nullptr;
}

void CZNTerrainType::SetTexture(VQImage* texture) {
  FreeTexture();
  kind = 1;
  vq = texture;
  if (!texture) return;
  frameHeight = texture->height / frames;
  averageColor = VQAverageColor(*texture);
}

// Writes `count` pixels of one texture row, repeating the texture in both directions. HasTexture
// is checked first because width and frameHeight are 0 without a texture and serve as divisors
// below.
void CZNTerrainType::Fetch(int32_t flatY, int32_t x, int32_t count, uint16_t* out) const {
  const int32_t width = TextureWidth();
  if (!HasTexture()) {
    std::fill(out, out + count, uint16_t{0});
    return;
  }
  // A frame past the texture (frames changed after loading) shows frame 0.
  int32_t frame = frames > 0 ? ((currentFrame % frames) + frames) % frames : 0;
  if ((frame + 1) * frameHeight > TextureHeight()) frame = 0;
  // The second modulo keeps negative coordinates in range: with frameHeight 6, flatY -1 gives row
  // 5, and in frame 1 row 11.
  const int32_t row = ((flatY % frameHeight + frameHeight) % frameHeight) + frame * frameHeight;
  int32_t tx = ((x % width) + width) % width;
  if (kind == 1) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = vq->PixelAt(tx, row);
      if (++tx == width) tx = 0;
    }
    return;
  }
  const uint16_t* source = m_pixels + row * m_pitch;
  while (count > 0) {
    // Copies up to the right edge, then restarts at column 0: width 8, tx 6 and count 12 copy 2, 8
    // and 2 pixels.
    const int32_t n = std::min(count, width - tx);
    std::copy(source + tx, source + tx + n, out);
    out += n;
    count -= n;
    tx = 0;
  }
}

uint16_t CZNTerrainType::PixelAt(int32_t flatY, int32_t x) const {
  uint16_t p = 0;
  Fetch(flatY, x, 1, &p);
  return p;
}

namespace {

struct TerrainsReader final : CXmlHandler {
  CZNTerrainType* table = nullptr;
  int32_t count = 0;
  const char* firstError = nullptr;

  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    if (strcasecmp(element->name, "layer") != 0) return 0;
    // The table has room for 16 layers; further ones are logged and ignored.
    if (count >= CZNTerrainType::kTableSize) {
      GetLog()->Error("Terrain layer beyond the 16 of the table ignored");
      return 0;
    }
    // The slot is taken before the layer is read, so a layer that fails keeps its index and later
    // layers do not move up. Only the first error is kept, and returning 0 lets the parse go on.
    const char* err = table[count++].ReadLayer(element);
    if (err && !firstError) firstError = err;
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
};

}  // namespace

// `table` needs room for kTableSize records. The count is set even on failure, and an error of the
// reader itself takes precedence over a layer's.
const char* LoadTerrainTypes(const char* path, CZNTerrainType* table, int32_t* count) {
  TerrainsReader handler;
  handler.table = table;
  CXmlReader reader(&handler, CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 2048);
  *count = handler.count;
  return err ? err : handler.firstError;
}

CZNTerrainType g_terrainTypes[CZNTerrainType::kTableSize];

// The game's own table wins when there is one; otherwise the shared g_terrainTypes is used.
CZNTerrainType* TerrainTypeTable() {
  CZNTerrainType* own = GetGameTerrainTypes();
  return own ? own : g_terrainTypes;
}
// Counts the layers read into g_terrainTypes, not those of a table from GetGameTerrainTypes.
int32_t g_terrainTypeCount = 0;

void FreeGameTerrainTypes() {
  for (CZNTerrainType& type : g_terrainTypes) type.Reset();
  g_terrainTypeCount = 0;
}

// Resets the records first, so attributes missing from the file get their defaults. After an error
// the layers that did load stay in the table.
const char* LoadGameTerrainTypes() {
  FreeGameTerrainTypes();
  const char* err = LoadTerrainTypes("assets/terrain/terrains.xml", g_terrainTypes, &g_terrainTypeCount);
  if (err) GetLog()->Error("Error loading terrain layers\n");
  return err;
}
