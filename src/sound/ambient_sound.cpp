/*
 * Turns view moves and sound-end calls into a choice of ambience and the sounds for it. Update
 * marks the choice as stale and, when the position changed, has ChooseAmbience scan the view and
 * set a primary and a secondary kind; PlayLoop and PlayOneShot refresh a stale choice before they
 * play. PlayKind then builds the sound name and hands it to the sound manager. The registered
 * world and the wooded-decor table are shared by all handles, and the table must be filled by
 * TagAmbientTerrains after the world is set.
 */
#include "sound/ambient_sound.h"

#include <algorithm>

#include "foundation/format.h"
#include "foundation/mem_str.h"
#include "sound/sound_manager.h"

AmbientSoundHandle* g_ambientSound = nullptr;

namespace {

CAmbientWorld* g_world = nullptr;
// Indexed by decor type, one entry for each value of the low byte; all zero until
// TagAmbientTerrains runs.
uint8_t g_wooded[256];

// Three cells of kCell units, so cells at the edge of the view do not count.
constexpr int32_t kInset = 192;
constexpr int32_t kCell = 64;
constexpr uint16_t kWaterTerrain = 13;
constexpr uint32_t kSoundSourceFlag = 0x800000;

struct KindNames {
  const char* loop;
  const char* oneShot;
};
// Indexed by kForest, kPlains and kSea, so the rows must keep the order of that enum. kSource has
// no row; its names come from the object's class.
const KindNames kKindNames[] = {
    {"AmbientForest", "SoundForest"}, {"AmbientPlains", "SoundPlains"}, {"AmbientSea", "SoundSea"}};

// "tree" or "bush", first letter in either case, the rest lower case.
bool HasWoodWord(const char* text) {
  if (!text) return false;
  const uint32_t length = StrLength(text);
  // Adding to i instead of subtracting from the unsigned length keeps texts shorter than four
  // characters from wrapping, and keeps the comparison inside the text.
  for (uint32_t i = 0; i + 4 <= length; ++i) {
    const char c = text[i];
    if ((c == 't' || c == 'T') && MemCompare(text + i + 1, "ree", 3) == 0) return true;
    if ((c == 'b' || c == 'B') && MemCompare(text + i + 1, "ush", 3) == 0) return true;
  }
  return false;
}

bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return StrCompare(a, b) == 0;
}

// State handed through ForEachObjectInRect to VisitObject. best is a squared distance and means
// nothing while classObject is kNoObject.
struct SourceSearch {
  CAmbientWorld* world;
  TPoint centre;
  int64_t best;
  uint16_t classObject;  // whose class gives the sounds
};

void VisitObject(void* user, uint16_t handle) {
  auto* s = static_cast<SourceSearch*>(user);
  CAmbientWorld* w = s->world;
  if (!(w->GetObjectFlags(handle) & kSoundSourceFlag) || !w->IsVisibleToLocalPlayer(handle)) return;
  uint16_t classObject = handle;
  const char* loop = w->GetClassText(handle, "ambient_sound1");
  // A text starting with '*' refers to the settlement's central building. Only one such step is
  // followed: a central building whose own text starts with '*' is dropped.
  if (loop && loop[0] == '*') {
    classObject = w->GetSettlementCentralBuilding(handle);
    if (classObject == CAmbientWorld::kNoObject) return;
    loop = w->GetClassText(classObject, "ambient_sound1");
    if (loop && loop[0] == '*') return;
  }
  if (!loop) return;  // a class without the text has nothing to play
  // The distance is taken from the visited object, even when the sounds come from its central
  // building.
  const TPoint p = w->GetObjectPosition(handle);
  const int64_t dx = int64_t(p.x) - s->centre.x;
  const int64_t dy = int64_t(p.y) - s->centre.y;
  const int64_t distance = dx * dx + dy * dy;
  // The strict comparison keeps the first object visited when two are equally far.
  if (s->classObject == CAmbientWorld::kNoObject || distance < s->best) {
    s->best = distance;
    s->classObject = classObject;
  }
}

// The rectangle moved inwards by kInset on every side, then limited to the
// map; computed in 64 bits so that no edge wraps.
TRect InsetWithinMap(const TRect& r, const TRect& map) {
  const int64_t left = std::max<int64_t>(int64_t(r.left) + kInset, map.left);
  const int64_t top = std::max<int64_t>(int64_t(r.top) + kInset, map.top);
  const int64_t right = std::min<int64_t>(int64_t(r.right) - kInset, map.right);
  const int64_t bottom = std::min<int64_t>(int64_t(r.bottom) - kInset, map.bottom);
  TRect out;
  out.Set(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
          static_cast<int32_t>(bottom));
  return out;
}

}  // namespace

void SetAmbientWorld(CAmbientWorld* world) { g_world = world; }
CAmbientWorld* GetAmbientWorld() { return g_world; }

// Without a world this clears the table, since each type is rewritten on every call.
void TagAmbientTerrains() {
  for (uint32_t type = 0; type < 256; ++type) {
    bool wooded = false;
    for (uint32_t which = 0; g_world && which < 3 && !wooded; ++which) {
      wooded = HasWoodWord(g_world->GetDecorText(static_cast<uint16_t>(type), which));
    }
    g_wooded[type] = wooded ? 1 : 0;
  }
}

bool IsWoodedDecor(uint8_t decorType) { return g_wooded[decorType] != 0; }

AmbientSoundHandle::AmbientSoundHandle() {
  g_ambientSound = this;
  m_random.SeedFromTime();
  if (!g_soundManager) return;
  // There is no early exit, so a later channel of the same type replaces an earlier one. The sound
  // manager must exist before the handle, or both channels stay kNoChannel.
  for (uint32_t i = 0; i <= CSoundDevice::kMaxChannels; ++i) {
    const CSoundChannel* channel = g_soundManager->GetChannel(i);
    if (!channel) continue;
    if (channel->GetType() == 2) m_loopChannel = static_cast<uint16_t>(i);
    if (channel->GetType() == 8) m_oneShotChannel = static_cast<uint16_t>(i);
  }
}

AmbientSoundHandle::~AmbientSoundHandle() {
  // A newer handle may have taken over the global, which must then stay.
  if (g_ambientSound == this) g_ambientSound = nullptr;
}

void AmbientSoundHandle::SetSuffix(const char* text) { m_suffix = text ? text : ""; }

bool AmbientSoundHandle::FindSource(const TRect& r, uint16_t* classObject) {
  SourceSearch search{g_world, r.Center(), 0, CAmbientWorld::kNoObject};
  g_world->ForEachObjectInRect(r, &VisitObject, &search);
  *classObject = search.classObject;
  return search.classObject != CAmbientWorld::kNoObject;
}

// Does nothing unless m_recompute is set. The early return leaves the flag set, so a missing view
// or world means the choice is tried again at the next call.
void AmbientSoundHandle::ChooseAmbience() {
  CSoundView* view = GetSoundView();
  TRect r;
  if (!m_recompute || !view || !g_world || !view->GetViewRect(&r) ||
      int64_t(r.right) + 1 == r.left) {
    return;
  }
  view->ScreenRectToMap(&r);
  r = InsetWithinMap(r, g_world->GetMapRect());
  int32_t hidden = 0, water = 0, wooded = 0;
  for (int64_t y = r.top; y < r.bottom; y += kCell) {
    for (int64_t x = r.left; x < r.right; x += kCell) {
      const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
      // An unexplored cell adds to neither water nor wooded, so the ambience does not reveal
      // hidden terrain.
      if (!g_world->IsExplored(px, py)) {
        ++hidden;
        continue;
      }
      water += g_world->GetTerrainType(px, py) == kWaterTerrain ? 1 : 0;
      wooded += g_wooded[g_world->GetDecor(px, py) & 0xFF] ? 1 : 0;
    }
  }
  // A view of (0, 0)-(1279, 1279) shrinks to 192..1087, which gives 896 / 64 = 14 cells each way
  // and 196 in all. The silence limit is then 147, so 148 hidden cells are needed.
  const int64_t cells =
      ((int64_t(r.bottom) - r.top + 1) / kCell) * ((int64_t(r.right) - r.left + 1) / kCell);
  uint16_t source = CAmbientWorld::kNoObject;
  // The order of the tests sets the priority: a sound source beats even a mostly hidden view, and
  // 20 water with 7 wooded cells falls through to sea with forest second.
  if (FindSource(r, &source)) {
    m_primary = m_secondary = kSource;
    m_sourceLoop = g_world->GetClassText(source, "ambient_sound1");
    m_sourceOneShot = g_world->GetClassText(source, "ambient_sound2");
  } else if (hidden > cells * 3 / 4) {
    m_primary = m_secondary = kNone;
  } else if (water > 30) {
    m_primary = m_secondary = kSea;
  } else if (wooded > 9) {
    m_primary = m_secondary = kForest;
  } else if (water > 15) {
    m_primary = kSea;
    m_secondary = wooded <= 4 ? kPlains : kForest;
  } else {
    m_primary = wooded <= 4 ? kPlains : kForest;
    m_secondary = kPlains;
  }
  m_recompute = 0;
}

void AmbientSoundHandle::StopChannel(uint16_t channel) {
  if (channel != kNoChannel && g_soundManager) g_soundManager->StopChannel(channel);
}

void AmbientSoundHandle::PlayKind(int32_t kind, bool loop) {
  // The range check also rejects kNone, which is -1 and would index before the table.
  if (kind < kForest || kind > kSource || !g_soundManager) return;
  const char* base;
  if (kind == kSource) {
    base = loop ? m_sourceLoop : m_sourceOneShot;
  } else {
    base = loop ? kKindNames[kind].loop : kKindNames[kind].oneShot;
  }
  if (!base) return;
  char name[512];
  Format(name, sizeof(name), "%s%s", base, m_suffix.c_str());
  if (loop) {
    g_soundManager->PlaySound(name, 700, 2, -1, -1, 0, 100);
  } else {
    g_soundManager->PlaySound(name, 800, 8, -1, -1, 0, 100);
  }
}

void AmbientSoundHandle::Update(int32_t x, int32_t y) {
  // Set before the position test, so that a resting view still gets a fresh choice when its
  // current sound ends.
  m_recompute = 1;
  if ((!m_running || m_positionKnown) && x == m_lastX && y == m_lastY) return;
  m_lastX = x;
  m_lastY = y;
  m_positionKnown = 1;
  const int32_t oldPrimary = m_primary;
  const int32_t oldSecondary = m_secondary;
  // The class texts outlive this call, so the old pointer stays readable.
  const char* oldSourceLoop = m_sourceLoop;
  ChooseAmbience();
  // Two different sources share the kind kSource, so a change between them shows only in the loop
  // text.
  const bool sourceChanged = m_primary == kSource && !SameText(m_sourceLoop, oldSourceLoop);
  if ((m_primary != oldPrimary || sourceChanged) && m_running) {
    if (m_primary == kNone) {
      StopChannel(m_loopChannel);
    } else {
      PlayKind(m_primary, true);
    }
  }
  // PlayOneShot checks m_running itself.
  if (m_secondary != oldSecondary || sourceChanged) PlayOneShot();
}

void AmbientSoundHandle::PlayLoop() {
  if (!m_running) return;
  ChooseAmbience();
  if (m_primary == kNone) {
    StopChannel(m_loopChannel);
  } else {
    PlayKind(m_primary, true);
  }
}

void AmbientSoundHandle::PlayOneShot() {
  if (!m_running) return;
  ChooseAmbience();
  if (m_secondary == kNone) {
    StopChannel(m_oneShotChannel);
    return;
  }
  // A draw below 50 takes the primary kind. Testing only the secondary for kNone is enough,
  // because ChooseAmbience sets both to kNone together.
  PlayKind(m_random.Range(0, 100) < 50 ? m_primary : m_secondary, false);
}

void AmbientSoundHandle::Reset() {
  if (m_running) return;
  m_lastX = m_lastY = -1024;
  m_running = 1;
  // Starting from kNone makes Update see any chosen kind as a change and start its sounds;
  // m_running must already be 1 for that.
  m_primary = m_secondary = kNone;
  m_sourceLoop = m_sourceOneShot = nullptr;
  TRect r;
  CSoundView* view = GetSoundView();
  if (!view || !view->GetViewRect(&r)) r.Clear();
  Update(r.left, r.top);
}

void AmbientSoundHandle::Stop() {
  // The suffix is dropped even when nothing runs, so it has to be set again before the next Reset.
  m_suffix.clear();
  if (!m_running) return;
  m_running = 0;
  StopChannel(m_loopChannel);
  StopChannel(m_oneShotChannel);
}

void ResetAmbientSound() {
  if (g_ambientSound) g_ambientSound->Reset();
}

void UpdateAmbientSound(int32_t x, int32_t y) {
  if (g_ambientSound) g_ambientSound->Update(x, y);
}
