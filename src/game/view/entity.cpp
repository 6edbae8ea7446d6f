// Entity records and the entity file reader (see entity.h).
//
// The reader is a pair of element callbacks working on load-time values:
// the entity under construction, the anim under construction and the
// directory of the file. Entity.ReallyLoad (entity_cache.h) sets them, runs
// the XML reader and takes the result. One load runs at a time.
#include "game/view/entity.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/call_context.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "game/view/entity_cache.h"
#include "game/view/entity_internal.h"
#include "game/view/remap_image.h"

namespace {

// Owned here while a load runs; EntityReallyLoad takes it over at the end. Null until an entity
// element starts.
CZNEntity* g_loadEntity = nullptr;
// Points into g_loadEntity's anims and owns nothing; null makes AnimChild ignore its elements.
CZNAnim* g_loadAnim = nullptr;
std::string g_loadDirectory;
const char* g_lastResult = nullptr;

int32_t Number(const char* text) {
  if (!text) return 0;
  int32_t value = 0;
  return XmlParseInt(XmlUnescape(text).c_str(), &value) ? 0 : value;
}

// The fallback serves a missing attribute only. A present one that does not parse gives 0, so a
// garbled percent becomes 0 and not 100.
int32_t Attr(const XmlElement* e, const char* name, int32_t fallback) {
  const char* v = e->FindAttribute(name);
  return v ? Number(v) : fallback;
}

std::string Text(const XmlElement* e, const char* name) {
  const char* v = e->FindAttribute(name);
  return v ? XmlUnescape(v) : std::string();
}

// Cuts the text to size - 1 bytes and terminates it: "AVeryLongEntityName" in a 16-byte field
// becomes "AVeryLongEntity". size must be at least 1, or size - 1 wraps around.
void CopyName(char* out, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

bool Is(const XmlElement* e, const char* name) { return strcasecmp(e->name, name) == 0; }

// An index that must lie inside a table: the 0-based value, or -1.
int32_t Inside(int32_t index0, int32_t count) { return index0 >= 0 && index0 < count ? index0 : -1; }

const char* StartEntity(const XmlElement* e) {
  delete g_loadEntity;  // a second entity element replaces the first
  g_loadEntity = new CZNEntity;
  g_loadAnim = nullptr;
  CopyName(g_loadEntity->name, sizeof g_loadEntity->name, Text(e, "name"));
  CopyName(g_loadEntity->type, sizeof g_loadEntity->type, Text(e, "type"));
  g_loadEntity->variations = Attr(e, "variations", 0);
  const std::string passFile = Text(e, "pass_file");
  if (!passFile.empty()) ReadEntityFootprint(g_loadEntity, g_loadDirectory + passFile);
  return nullptr;
}

// Fills one image slot. Bad attributes reject the element, but a picture that fails to load only
// leaves its slot null, and the element still counts as accepted. Users therefore have to expect
// null slots below imageCount.
const char* AddImage(const XmlElement* e) {
  const std::string file = Text(e, "file");
  const int32_t idx = Attr(e, "idx", 0);
  if (file.empty() || idx < 1 || idx > CZNEntity::kMaxImages) return ERR_BADPARAMS;
  CZNEntity* entity = g_loadEntity;
  if (entity->images[idx - 1]) return ERR_BADPARAMS;  // the first image of an index wins
  const std::string path = g_loadDirectory + file;
  if (path.size() > CZNEntity::kMaxPath) return ERR_BADPARAMS;
  // Raised before loading, so imageCount is the highest accepted idx, not the number of images
  // present.
  entity->imageCount = std::max(entity->imageCount, idx);
  const char* mode = e->FindAttribute("drawmode");
  int32_t kind = 0;
  if (mode) {
    // Draw modes are matched by exact case, unlike element names: "Shadow" keeps kind 0.
    if (std::strcmp(mode, "index") == 0) kind = 1;
    else if (std::strcmp(mode, "player_color") == 0) kind = 2;
    else if (std::strcmp(mode, "shadow") == 0) kind = 4;
    else if (std::strcmp(mode, "clouds") == 0) kind = 5;
  }
  const std::string remap = Text(e, "remaping");
  const int32_t rows = Attr(e, "rows", 1), columns = Attr(e, "columns", 1);
  CZNImage* image = nullptr;
  const char* err = nullptr;
  if (remap == "pingpong" || remap == "reverse") {
    image = remap == "pingpong" ? static_cast<CZNImage*>(new CZNPingPongImage)
                                : static_cast<CZNImage*>(new CZNReverseImage);
    err = image->Create(path.c_str(), columns, rows, kind);
  } else {
    err = LoadZNImage(path.c_str(), columns, rows, kind, &image);
    if (err) {
      CallContextScope scope("failed LoadZNImage");
      if (CCallTrace* trace = GetCallTrace()) trace->Printf("errcode is %s", err);
    }
  }
  if (err) {
    delete image;
    image = nullptr;
  }
  entity->images[idx - 1] = image;
  return nullptr;
}

// Type 0 or a missing type rejects the point, while a type outside 0 to 15 is kept as type 0. The
// rejection has to come first: type 20 is stored as 0 and sets bit 0 of the mask.
const char* AddPoint(const XmlElement* e) {
  const int32_t idx = Attr(e, "idx", 0);
  int32_t type = Attr(e, "type", 0);
  if (idx < 1 || idx > CZNEntity::kMaxPoints || type == 0) return ERR_BADPARAMS;
  if (type < 0 || type > 15) type = 0;
  CZNEntity* entity = g_loadEntity;
  entity->points[idx - 1] = TZNEntityPoint{Attr(e, "x", 0), Attr(e, "y", 0), type};
  entity->pointCount = std::max(entity->pointCount, idx);
  entity->pointTypeMask |= 1u << type;
  return nullptr;
}

const char* AddLayer(const XmlElement* e) {
  const int32_t idx = Attr(e, "idx", 0);
  if (idx < 1 || idx > CZNEntity::kMaxLayers) return ERR_BADPARAMS;
  TZNEntityLayer& layer = g_loadEntity->layers[idx - 1];
  CopyName(layer.name, sizeof layer.name, Text(e, "name"));
  // The file counts from 1, so a missing image becomes 0 - 1 = -1 and image 40 becomes 39, outside
  // the 32 slots; both are stored as none.
  layer.image = Inside(Attr(e, "image", 0) - 1, CZNEntity::kMaxImages);
  layer.z = Attr(e, "z", 0);
  layer.offsetX = Attr(e, "offsetx", 0);
  layer.offsetY = Attr(e, "offsety", 0);
  layer.sortOffsetX = Attr(e, "sortoffsetx", 0);
  layer.sortOffsetY = Attr(e, "sortoffsety", 0);
  layer.percent = static_cast<uint8_t>(Attr(e, "percent", 100));
  g_loadEntity->layerCount = std::max(g_loadEntity->layerCount, idx);
  return nullptr;
}

const char* AddState(const XmlElement* e) {
  const int32_t idx = Attr(e, "idx", 0);
  if (idx < 1 || idx > CZNEntity::kMaxStates) return ERR_BADPARAMS;
  TZNEntityState& state = g_loadEntity->states[idx - 1];
  CopyName(state.name, sizeof state.name, Text(e, "name"));
  state.image = Inside(Attr(e, "image_idx", 0) - 1, CZNEntity::kMaxImages);
  state.imageRow = Attr(e, "image_row", 0) - 1;
  state.offsetX = Attr(e, "offsetx", 0);
  state.offsetY = Attr(e, "offsety", 0);
  const int32_t anim = Inside(Attr(e, "anim_idx", 0) - 1, CZNEntity::kMaxAnims);
  state.animIndex = anim < 0 ? 0xFFFF : static_cast<uint16_t>(anim);
  const int32_t frame = Attr(e, "anim_frame", 0);
  // Frames also count from 1: 1 gives 0, 64 and above give 63, and a missing or 0 frame gives 0.
  state.animFrame = frame == 0 ? 0 : static_cast<uint16_t>(std::clamp(frame - 1, 0, CZNAnim::kMaxFrames - 1));
  g_loadEntity->stateCount = std::max(g_loadEntity->stateCount, idx);
  return nullptr;
}

// Stores a new anim in its slot and directs the element's children to AnimXmlRead. A later anim
// with the same idx replaces the earlier one, whereas a loaded image keeps its slot.
const char* AddAnim(CXmlReader* reader, const XmlElement* e) {
  const int32_t idx = Attr(e, "idx", 0);
  if (idx < 1 || idx > CZNEntity::kMaxAnims) {
    // Both steps keep the children of a rejected anim from changing the anim accepted before it.
    g_loadAnim = nullptr;
    reader->SilenceCurrent();
    return ERR_BADPARAMS;
  }
  auto* anim = new CZNAnim;
  CopyName(anim->name, sizeof anim->name, Text(e, "name"));
  anim->startState = Inside(Attr(e, "startstate", 0) - 1, CZNEntity::kMaxStates);
  anim->endState = Inside(Attr(e, "endstate", 0) - 1, CZNEntity::kMaxStates);
  anim->frames = std::clamp(Attr(e, "frames", 0), 0, CZNAnim::kMaxFrames);
  anim->duration = Attr(e, "duration", 0);
  anim->defaultDuration = Attr(e, "default_duration", 100);
  anim->actionTime = Attr(e, "action_time", 0);
  anim->step = Attr(e, "step", 1);
  CZNEntity* entity = g_loadEntity;
  delete entity->anims[idx - 1];
  entity->anims[idx - 1] = anim;
  entity->animCount = std::max(entity->animCount, idx);
  g_loadAnim = anim;
  reader->SetElementCallback(AnimXmlRead);
  return nullptr;
}

const char* AnimChild(const XmlElement* e) {
  CZNAnim* anim = g_loadAnim;
  if (!anim) return nullptr;
  if (Is(e, "frame")) {
    const int32_t idx = Attr(e, "idx", 0);
    // The limit is the anim's own frame count, already read from its attributes. Frames without an
    // element keep duration 0, since default_duration applies only to a frame element that gives
    // no duration.
    if (idx < 1 || idx > anim->frames) return ERR_BADPARAMS;
    anim->frameDuration[idx - 1] = Attr(e, "duration", anim->defaultDuration);
    return nullptr;
  }
  if (Is(e, "replace")) {
    const int32_t layer = Attr(e, "layer", 0), image = Attr(e, "image", 0);
    if (layer < 1 || layer > 32 || image < 1 || image > 32) return ERR_BADPARAMS;
    anim->replaceImage[layer - 1] = image - 1;
    anim->replaceOffset[layer - 1][0] = Attr(e, "offsetx", 0);
    anim->replaceOffset[layer - 1][1] = Attr(e, "offsety", 0);
  }
  return nullptr;
}

// Adds a rectangle to bounds: empty rectangles add nothing.
void AddBounds(TRect* bounds, const TRect& r) {
  if (r.right < r.left || r.bottom < r.top) return;
  // An empty bounds is replaced, not widened: merging {5, 5, 9, 9} into {0, 0, -1, -1} by min and
  // max would pull in the origin.
  if (bounds->right < bounds->left || bounds->bottom < bounds->top) {
    *bounds = r;
    return;
  }
  bounds->left = std::min(bounds->left, r.left);
  bounds->top = std::min(bounds->top, r.top);
  bounds->right = std::max(bounds->right, r.right);
  bounds->bottom = std::max(bounds->bottom, r.bottom);
}

}  // namespace

CZNAnim::CZNAnim() {
  for (int32_t i = 0; i < 32; ++i) {
    // 0 is a valid image index, so the table needs -1 for none.
    replaceImage[i] = -1;
    replaceOffset[i][0] = replaceOffset[i][1] = 0;
  }
}

int32_t CZNEntity::GetPoints(int32_t pointType, TPoint* out, int32_t maxCount) const {
  int32_t count = 0;
  for (int32_t i = 0; i < kMaxPoints && count < maxCount; ++i)
    if (points[i].type == pointType) out[count++] = TPoint{points[i].x, points[i].y};
  return count;
}

// Runs once the whole file is read, since the bounds need the complete image, layer and anim
// tables, and the durations need every frame element.
void CZNEntity::Finish(const char* path) {
  bounds.Set(0, 0, -1, -1);
  for (int32_t a = 0; a < animCount; ++a) {
    if (!anims[a]) continue;
    int32_t sum = 0;
    for (int32_t f = 0; f < anims[a]->frames; ++f) sum += anims[a]->frameDuration[f];
    anims[a]->duration = sum;
  }
  // Without a state or a variation this pass adds nothing; the anims below still can when
  // variations is above 0.
  if (stateCount > 0 && variations > 0) {
    for (int32_t l = 0; l < layerCount; ++l) {
      CZNImage* image = ImageAt(layers[l].image);
      if (!image) continue;
      TRect r;
      image->GetFrameRect(&r);
      r.OffsetBy(layers[l].offsetX, layers[l].offsetY);
      AddBounds(&bounds, r);
    }
  }
  for (int32_t a = 0; a < animCount; ++a) {
    const CZNAnim* anim = anims[a];
    if (!anim) continue;
    for (int32_t l = 0; l < layerCount; ++l) {
      // A replacement brings its own offset, which stands in for the layer's offset and is not
      // added to it.
      const bool replaced = anim->replaceImage[l] != -1;
      CZNImage* image = ImageAt(replaced ? anim->replaceImage[l] : layers[l].image);
      if (!image) continue;
      const int32_t dx = replaced ? anim->replaceOffset[l][0] : layers[l].offsetX;
      const int32_t dy = replaced ? anim->replaceOffset[l][1] : layers[l].offsetY;
      // The last two frames of an anim are not measured, so an anim of 3 frames covers row 0 alone
      // and one of 2 covers none. Variations beyond the image's columns are skipped.
      for (int32_t v = 0; v < variations; ++v)
        for (int32_t j = 0; j < anim->frames - 2 && j < image->GetRows(); ++j) {
          if (v >= image->GetColumns()) continue;
          // GetFrameRect answers for the current frame, so the frame is set first; the image is
          // left on the last one measured.
          image->SetFrame(v, j);
          TRect r;
          image->GetFrameRect(&r);
          r.OffsetBy(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
          AddBounds(&bounds, r);
        }
    }
  }
  const char* slash = std::strrchr(path, '/');
  CopyName(fileName, sizeof fileName, slash ? slash + 1 : path);
}

// Acts on start tags only. Elements before the first entity and unknown names, such as the images
// container, are accepted and ignored; 1 reports a rejected element.
int32_t EntityXmlRead(CXmlReader* reader, XmlElement* e, int32_t isStart) {
  if (!isStart) return 0;
  const char* result = nullptr;
  if (Is(e, "entity")) {
    result = StartEntity(e);
  } else if (g_loadEntity) {
    if (Is(e, "image")) result = AddImage(e);
    else if (Is(e, "point")) result = AddPoint(e);
    else if (Is(e, "layer")) result = AddLayer(e);
    else if (Is(e, "state")) result = AddState(e);
    else if (Is(e, "anim")) result = AddAnim(reader, e);
  }
  g_lastResult = result;
  return result ? 1 : 0;
}

int32_t AnimXmlRead(CXmlReader*, XmlElement* e, int32_t isStart) {
  if (!isStart) return 0;
  g_lastResult = AnimChild(e);
  return g_lastResult ? 1 : 0;
}

const char* EntityLastElementResult() { return g_lastResult; }

CZNEntity::~CZNEntity() {
  // entity.h only forward-declares the grid class, so the grids are deleted where the full type is
  // known.
  DeleteEntityGrids(this);
  for (CZNImage*& image : images) {
    delete image;
    image = nullptr;
  }
  for (CZNAnim*& anim : anims) {
    delete anim;
    anim = nullptr;
  }
}

// Resets the load values, runs the reader and takes the entity from g_loadEntity. The values are
// shared by all loads, so a second load must not start while one is running.
const char* EntityReallyLoad(const char* path, CZNEntity** out) {
  CallContextScope scope("Entity.ReallyLoad");
  *out = nullptr;
  const std::string text = path ? path : "";
  if (text.size() > CZNEntity::kMaxPath) return ERR_BADPARAMS;
  const size_t cut = text.find_last_of("/\\");
  g_loadDirectory = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
  g_loadEntity = nullptr;
  g_loadAnim = nullptr;
  const char* err;
  {
    CXmlReader reader(EntityXmlRead, CMemAllocator::Get());
    err = reader.LoadFile(text.c_str(), 16384);
  }
  // The pointer leaves the global before the error test, so a partly read entity is deleted on
  // failure and no stale pointer remains for the next load.
  CZNEntity* entity = g_loadEntity;
  g_loadEntity = nullptr;
  g_loadAnim = nullptr;
  if (err) {
    delete entity;
    return err;
  }
  if (entity) entity->Finish(text.c_str());
  *out = entity;
  return nullptr;
}
