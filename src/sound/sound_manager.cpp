// The sound manager (see sound_manager.h).
//
// Design: the manager is the device with policy on top. Channels are made
// per sound type from the configuration, in table order; a request finds a
// channel of its type (idle, or for music and ambience the type's last one,
// stolen), sets the channel's path volume and pan from the map position,
// the request's percentage and the type's volume, and plays a new CZNSound
// there. Entities add a weighted choice of files. The ends of ambient sounds
// come back through OnSegmentNotification on the main thread and drive the
// ambient loop and one-shot chain (ambient_sound.h).
#include "sound/sound_manager.h"

#include <string>

#include "foundation/call_context.h"
#include "foundation/crit_sec.h"
#include "foundation/file_service.h"
#include "foundation/geometry.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "sound/ambient_sound.h"
#include "sound/sound_entity.h"
#include "sound/sound_mixer.h"

DM_DEFINE_CLASS(CZNSoundChannel)
DM_DEFINE_CLASS(CZNSound)
DM_DEFINE_CLASS(CZNSoundManager)

const char ERR_UNKNOWNSOUNDFILEEXT[] = "UNKNOWNSOUNDFILEEXT";
const char ERR_INVALIDSOUND[] = "INVALIDSOUND";

CZNSoundManager* g_soundManager = nullptr;

namespace {

CSoundView* g_soundView = nullptr;

struct PriorityName {
  uint16_t value;
  const char* name;
};

// "Lowest" has the same value that ParsePriority returns for unknown names, so the result does not
// tell the two apart.
const PriorityName kPriorities[] = {
    {1, "Highest"},     {300, "UI"},          {500, "Music"},       {700, "Ambient"},
    {800, "Ambient2"},  {2000, "Event"},      {3000, "UnitOrder"},  {4000, "UnitFight"},
    {5000, "UnitWork"}, {6000, "UnitIdle"},   {65535, "Lowest"},
};

// initialCount only seeds m_typeChannels; ReadChannelConfig replaces it for the types it creates
// channels for.
struct SoundType {
  uint16_t type;
  const char* name;
  int32_t initialCount;
};

// Each type number must stay below kTypeSlots, because GetTypeChannelCount and FindFreeChannel
// index m_typeChannels after checking only that FindType knows the type.
const SoundType kTypes[] = {
    {1, "Music", 1},     {2, "Ambient", 1}, {8, "Ambient2", 1},
    {3, "UnitOrder", 1}, {4, "UnitFight", 4}, {5, "UnitIdle", 1},
    {6, "UI", 1},        {7, "Select", 1},  {9, "ConvSpeech", 1},
};

const SoundType* FindType(uint16_t type) {
  for (const SoundType& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

// Brings any number into the range of the per-type tables, so that callers can index them without
// a check of their own.
uint16_t ValidType(uint16_t type) { return type < CZNSoundManager::kTypeSlots ? type : 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The file name part of a path (after the last '/' or '\').
const char* FilePart(const char* path) {
  const char* start = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  return start;
}

// The extension of the file part, from its last '.', or "".
const char* Extension(const char* path) {
  // Searching only the file part keeps a dot in a folder name from counting: "my.dir/hit" has no
  // extension. The result points into path and lives no longer than it.
  const char* dot = StrRChr(FilePart(path), '.');
  return dot ? dot : "";
}

}  // namespace

void SetSoundView(CSoundView* view) { g_soundView = view; }
CSoundView* GetSoundView() { return g_soundView; }

uint16_t CZNSoundChannel::GetPathType(uint16_t type) { return type == 1 ? 30001 : 30008; }

const char* CZNSound::SetLooping(bool loop) {
  m_looping = loop ? 1 : 0;
  return CSound::SetLooping(loop);
}

void CZNSound::SetPosition(int32_t x, int32_t y) {
  m_x = x;
  m_y = y;
  // x alone decides; y may be -1 in a real position.
  m_positional = x != -1 ? 1 : 0;
}

CZNSoundManager::CZNSoundManager(os::AudioBackend backend) {
  CallContextScope scope("CZNSoundManager::CZNSoundManager");
  // Set before the configuration is read, so the manager can be reached even when sound stays off.
  g_soundManager = this;
  m_random.SeedFromTime();
  // The per-type arrays have no initializers in the class, so they are filled before the first
  // early return; the getters read them with sound off too.
  for (uint32_t i = 0; i < kTypeSlots; ++i) {
    m_typeVolume[i] = 100;
    m_typeEnabled[i] = 1;
    const SoundType* t = FindType(static_cast<uint16_t>(i));
    m_typeChannels[i] = t ? t->initialCount : 0;
  }
  CHashIni ini(32, 128, nullptr, false);
  if (ini.Load("Config.ini")) {
    GetLog()->Error("Sound Manager can not read Configuration settings");
    return;
  }
  int32_t value = 1;
  ini.GetInt("SoundConfig", "Sound", &value);
  // Leaving here keeps m_entities null, which is the mark for "sound off" that IsSoundOn and
  // PlaySound test.
  if (value == 0 || Init(backend)) return;
  int32_t music = 1, reverse = 0;
  ini.GetInt("SoundConfig", "Music", &music);
  ini.GetInt("SoundConfig", "ReverseSpeakers", &reverse);
  m_music = music;
  m_reverseSpeakers = reverse;
  ReadChannelConfig(&ini);
  LoadSoundEntities();
}

void CZNSoundManager::ReadChannelConfig(CHashIni* ini) {
  // The configuration's keys drive the loop: channels are created in the order the keys come, and
  // a key that names no sound type is skipped. A type without a key gets no channels here and
  // keeps its initial count.
  for (IniKey* key = ini->FirstKeyOf("SoundChannels"); key; key = ini->Next(key)) {
    const char* name = ini->KeyName(key);
    const SoundType* type = nullptr;
    for (const SoundType& t : kTypes) {
      if (name[0] && StrICompare(name, t.name) == 0) type = &t;
    }
    int32_t count = 0;
    if (!type || ini->GetInt("SoundChannels", name, &count)) continue;
    if (count < 0) count = 0;
    CreateChannels(type->type, count);
    // The type counts the channels that exist, so that a full table never
    // leaves it waiting for channels it does not have.
    int32_t made = 0;
    // This scan, like the later ones that end at a null slot, relies on the channels filling the
    // table from slot 0 without gaps.
    for (uint32_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
      made += m_channels[i]->GetType() == type->type ? 1 : 0;
    }
    m_typeChannels[type->type] = made;
  }
  m_channelCount = GetChannelTableCount();
}

CZNSoundManager::~CZNSoundManager() {
  CallContextScope scope("CZNSoundManager::~CZNSoundManager");
  if (m_entities) {
    for (uint32_t i = 0; i < m_entityCount; ++i) delete m_entities[i];
    CMemAllocator::Get()->Free(m_entities);
    m_entities = nullptr;
  }
  m_entityCount = 0;
  // A manager created later has already put itself here, and its pointer must survive the end of
  // this one.
  if (g_soundManager == this) g_soundManager = nullptr;
}

CSoundChannel* CZNSoundManager::CreateChannelObject(uint16_t) { return new CZNSoundChannel(); }

// Pointers obtained from GetEntity or FindEntity are dead after this call, since the old entities
// are deleted.
void CZNSoundManager::LoadSoundEntities() {
  CallContextScope scope("CZNSoundManager::LoadSoundEntities");
  // Loading again replaces what an earlier load read.
  for (uint32_t i = 0; i < m_entityCount; ++i) delete m_entities[i];
  m_entityCount = 0;
  CMemAllocator::Get()->Free(m_entities);
  // The table has its full size from the start and never grows. Once it exists, sound counts as
  // on, even if the folder yields no entity.
  m_entities = static_cast<CZNSoundEntity**>(
      CMemAllocator::Get()->Alloc(kMaxEntities * sizeof(CZNSoundEntity*)));
  if (!m_entities) return;
  FileFindData find;
  const char* err = FileFindFirst(&find, "data/sound entities");
  while (!err) {
    const char* name = find.name;
    const uint32_t length = StrLength(name);
    // The length test comes first so that name + length - 4 cannot point before the name.
    if (!(find.attributes & FILE_ATTR_DIRECTORY) && length > 3 &&
        StrICompare(name + length - 4, ".xml") == 0) {
      const std::string path = std::string("data/sound entities/") + name;
      CZNSoundEntity* entity = nullptr;
      if (m_entityCount >= kMaxEntities) {
        GetLog()->Error("Sound entities: more than %u, \"%s\" skipped", kMaxEntities, name);
      } else if (!CZNSoundEntity::xmlRead(path.c_str(), &entity)) {
        m_entities[m_entityCount++] = entity;
      }
    }
    err = FileFindNext(&find);
  }
  if (find.service) FileFindClose(&find);
}

CZNSoundEntity* CZNSoundManager::GetEntity(uint32_t index) const {
  return m_entities && index < m_entityCount ? m_entities[index] : nullptr;
}

// Ignores case; of several equal names the first loaded wins. With sound off the count is 0 and
// the table is not touched.
CZNSoundEntity* CZNSoundManager::FindEntity(const char* name) const {
  for (uint32_t i = 0; i < m_entityCount; ++i) {
    if (StrICompare(m_entities[i]->GetName(), name) == 0) return m_entities[i];
  }
  return nullptr;
}

uint16_t CZNSoundManager::GetTypeVolume(uint16_t type) const {
  return type < kTypeSlots ? m_typeVolume[type] : 0;
}

bool CZNSoundManager::IsTypeEnabled(uint16_t type) const {
  return type < kTypeSlots && m_typeEnabled[type] != 0;
}

int32_t CZNSoundManager::GetTypeChannelCount(uint16_t type) const {
  return FindType(type) ? m_typeChannels[type] : 0;
}

// Returns the slot whether or not it is busy, which is what queued music needs.
uint16_t CZNSoundManager::FirstChannelOfType(uint16_t type) const {
  for (uint16_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
    if (m_channels[i]->GetType() == type) return i;
  }
  return kNoChannel;
}

const char* CZNSoundManager::PlaySound(const char* name, uint16_t priority, uint16_t type,
                                       int32_t x, int32_t y, uint32_t flags,
                                       uint16_t volumePercent) {
  // Held from the channel search to Play, so that code taking the same lock cannot change the
  // chosen slot in between.
  CritSecGuard guard(SoundLock());
  type = ValidType(type);
  if (!m_entities || !name || !m_typeEnabled[type]) return nullptr;
  const char* file = name;
  const char* ext = Extension(name);
  CZNSoundEntity* entity = nullptr;
  // Entities are looked up by bare name, so a folder in the request is ignored. If no entity
  // matches, the name goes on as a file name and, once a channel is found, ends in
  // ERR_UNKNOWNSOUNDFILEEXT.
  if (!ext[0] || StrICompare(ext, ".xml") == 0) {
    char base[CZNSoundEntity::kTextSize];
    StrNCopy(base, FilePart(name), sizeof(base) - 1);
    base[sizeof(base) - 1] = 0;
    if (char* dot = StrRChr(base, '.')) *dot = 0;
    entity = FindEntity(base);
  }
  const bool musicQueue = (flags & kPlayMusicQueue) != 0;
  if (entity) {
    if (priority == 0) priority = entity->GetPriority();
    if (type == 0) type = ValidType(entity->GetType());
    const bool steal = type == 1 || type == 2 || type == 8 || type == 9;
    // Asked before the pick, so that a request without a channel neither advances the generator
    // nor changes the entity's last pick.
    if (!(type == 1 && musicQueue) && FindFreeChannel(priority, type, steal) == kNoChannel) {
      return nullptr;
    }
    const SoundEntityFile* picked = entity->PickSoundFile(m_random);
    // Silence was drawn. No channel has been touched yet, so whatever is playing goes on.
    if (!picked) return nullptr;
    file = picked->name;
    ext = Extension(file);
  }
  // Checked again because the type may have come from the entity; the first check then only saw
  // type 0.
  if (!m_typeEnabled[type]) return nullptr;
  uint16_t slot;
  if (type == 1 && musicQueue) {
    slot = FirstChannelOfType(1);
  } else {
    slot = FindFreeChannel(priority, type, type == 1 || type == 2 || type == 8);
  }
  if (slot == kNoChannel) return nullptr;
  int32_t volume = 0, pan = 0;
  // Without a position both stay 0: full volume, centred.
  if (x != -1) GetPositionalVolumePan(x, y, &volume, &pan);
  // 64 bits: percentages above 100 must not wrap; the mixer caps at full.
  int64_t scaled = ((int64_t(volume) + 1000) * volumePercent) / 100;
  // Adding 1000 turns the volume into a scale from 0 that percentages can multiply. Position
  // volume -400 at 50 percent with type volume 80: 600 becomes 300, then 240, and the result is
  // -760.
  scaled = (scaled * m_typeVolume[type]) / 100 - 1000;
  volume = static_cast<int32_t>(scaled > 0 ? 0 : scaled);
  // This test follows the channel search, so a wrong extension is reported only when a channel was
  // available; otherwise the call has already returned null.
  if (StrICompare(ext, ".wav") != 0 && StrICompare(ext, ".ogg") != 0) {
    return ERR_UNKNOWNSOUNDFILEEXT;
  }
  auto* sound = new CZNSound();
  if (sound->Open(file)) {
    GetLog()->Error("Error creating sound: %s", file);
    delete sound;
    return ERR_INVALIDSOUND;
  }
  // The position and type are recorded before Play, because RecalcVolumeAndPan reads the position
  // from whatever sound is current on a channel.
  sound->SetChannelIndex(slot);
  sound->SetPosition(x, y);
  sound->SetPriority(priority);
  sound->SetType(type);
  if (flags & kPlayLoop) sound->SetLooping(true);
  CSoundChannel* channel = m_channels[slot];
  // Set before Play, so the sound does not start with the values left by the channel's previous
  // sound.
  channel->SetVolume(volume);
  channel->SetPan(pan);
  const char* err = channel->Play(sound, type == 1 ? flags | kPlaySecondaryBit : flags);
  // Until Play succeeds the sound belongs to this method, so a failure must delete it.
  if (err) delete sound;
  return err;
}

// Only names a slot and stops nothing; with steal the slot returned may still have a current
// sound.
uint16_t CZNSoundManager::FindFreeChannel(uint16_t, uint16_t type, bool steal) {
  if (type != 0 && FindType(type)) {
    int32_t busy = 0;
    uint16_t last = kNoChannel;
    for (uint16_t i = 0; i < m_channelCount && m_channels[i]; ++i) {
      if (m_channels[i]->GetType() != type) continue;
      last = i;
      busy += m_channels[i]->GetCurrentSound() ? 1 : 0;
    }
    // With four channels and three busy, the search below finds the idle one. A type with no
    // channels also lands here, as 0 >= 0, and last is still kNoChannel, so stealing finds nothing
    // either.
    if (busy >= m_typeChannels[type]) return steal ? last : kNoChannel;
  }
  for (uint16_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
    if (m_channels[i]->GetType() == type && !m_channels[i]->GetCurrentSound()) return i;
  }
  return kNoChannel;
}

bool CZNSoundManager::GetPositionalVolumePan(int32_t x, int32_t y, int32_t* volumeOut,
                                             int32_t* panOut) {
  *volumeOut = 0;
  *panOut = 0;
  TRect r;
  // The edges are inclusive, so a view without width has right + 1 == left. The sum is done in 64
  // bits because right may be the largest 32-bit value.
  if (!g_soundView || !g_soundView->GetViewRect(&r) || int64_t(r.right) + 1 == r.left) {
    return true;
  }
  g_soundView->ScreenRectToMap(&r);
  // 64-bit throughout: map coordinates come from anywhere.
  const int64_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  int64_t volume = 0;
  // Every position inside the view plays at full volume; distance counts only outside it.
  if (x < left || x > right || y < top || y > bottom) {
    const int64_t dx = (left + right) / 2 - x;
    const int64_t dy = (top + bottom) / 2 - y;
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    // The larger of the two axis distances from the view's centre is used, not the straight line.
    const int64_t d = ax > ay ? ax : ay;
    // Falls in a straight line: distance 500 gives 0, 1100 gives -500, and 1700 or more gives
    // -1000. A point outside a small view but nearer than 500 gives more than 0, which PlaySound
    // caps.
    volume = d > 1700 ? -1000 : (1700 - d) * 1000 / 1200 - 1000;
  }
  int64_t pan = 0;
  // Pan depends on the distance past the left or right edge, not on the centre: 200 units beyond
  // the left edge give 2000, 200 beyond the right edge -2000. It reaches its limit 1000 units out,
  // and y has no part in it.
  if (x < left) pan = (left - x) * 10;
  if (x > right) pan = (right - x) * 10;
  pan = pan < -10000 ? -10000 : (pan > 10000 ? 10000 : pan);
  // Flipped after the clamp, which is possible because the range is symmetric.
  if (m_reverseSpeakers) pan = -pan;
  *volumeOut = static_cast<int32_t>(volume);
  *panOut = static_cast<int32_t>(pan);
  return true;
}

void CZNSoundManager::RecalcVolumeAndPan() {
  CallContextScope scope("CZNSoundManager::RecalcVolumeAndPan");
  CritSecGuard guard(SoundLock());
  for (uint16_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
    CSoundChannel* channel = m_channels[i];
    // Only a CZNSound carries a position, so channels with another kind of sound, or none, are
    // left alone.
    auto* sound = KindOf<CZNSound>(channel->GetCurrentSound());
    if (!sound) continue;
    const int32_t typeVolume = m_typeVolume[ValidType(channel->GetType())];
    if (sound->IsPositional()) {
      int32_t volume = 0, pan = 0;
      GetPositionalVolumePan(sound->GetX(), sound->GetY(), &volume, &pan);
      channel->SetVolume(((volume + 1000) * typeVolume) / 100 - 1000);
      channel->SetPan(pan);
    } else {
      // The positional formula with a volume of 0: type volume 80 gives -200. The pan stays as
      // PlaySound set it.
      channel->SetVolume(typeVolume * 10 - 1000);
    }
  }
}

uint16_t CZNSoundManager::CountPlaying(uint16_t type) {
  CritSecGuard guard(SoundLock());
  uint16_t count = 0;
  for (uint16_t i = 0; i < m_channelCount && m_channels[i]; ++i) {
    if (m_channels[i]->GetType() == type && m_channels[i]->GetCurrentSound()) ++count;
  }
  return count;
}

void CZNSoundManager::StopAllChannels() {
  for (uint32_t i = 0; i <= kMaxChannels; ++i) StopChannel(i);
}

void CZNSoundManager::SetTypeVolume(uint16_t type, uint16_t percent) {
  if (type < kTypeSlots) m_typeVolume[type] = percent;
}

void CZNSoundManager::EnableType(uint16_t type, bool enabled) {
  if (type >= kTypeSlots) return;
  // The flag changes before the channels stop, so a request made in reaction to a stop is already
  // refused by PlaySound.
  m_typeEnabled[type] = enabled ? 1 : 0;
  if (enabled) return;
  // Checks the slot at kMaxChannels as well, and passes over null slots instead of ending at the
  // first one.
  for (uint32_t i = 0; i <= kMaxChannels; ++i) {
    if (m_channels[i] && m_channels[i]->GetType() == type) StopChannel(i);
  }
}

void CZNSoundManager::SetReverseSpeakers(bool reverse) {
  m_reverseSpeakers = reverse ? 1 : 0;
  // Applies the new side at once to positional sounds that are already playing.
  RecalcVolumeAndPan();
}

void CZNSoundManager::OnSegmentNotification(uint32_t option, CSoundChannel* channel, CSound*) {
  // Notices other than the end of a segment are ignored, and without the ambient object nothing
  // follows an ended sound.
  if (option != kSegEnd || !channel || !g_ambientSound) return;
  if (channel->GetType() == 2) g_ambientSound->PlayLoop();
  if (channel->GetType() == 8) g_ambientSound->PlayOneShot();
}

int32_t CZNSoundManager::ParseDecimal(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  while (IsDigit(*text)) {
    value = value * 10 + (*text++ - '0');
    // Clamping at every digit keeps the 64-bit value from overflowing however long the number is.
    // The limit is one above the largest positive result, so that "-3000000000" can still give
    // -2147483648; the positive case is cut to 2147483647 below.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<int32_t>(value);
}

uint16_t CZNSoundManager::ParsePriority(const char* text) {
  if (!text) return 0xFFFF;
  if (IsDigit(text[0])) return static_cast<uint16_t>(ParseDecimal(text));
  // "UI + 20" splits into "UI" and "20" and gives 300 + 20 = 320. One blank on each side of the
  // sign is dropped.
  const char* sign = StrChr(text, '+');
  if (!sign) sign = StrChr(text, '-');
  if (sign) {
    char before[64];
    uint32_t length = static_cast<uint32_t>(sign - text);
    if (length > 0 && text[length - 1] == ' ') --length;
    // Cutting to the buffer loses no match, as the longest priority name is far shorter.
    if (length > sizeof(before) - 1) length = sizeof(before) - 1;
    MemCopy(before, text, length);
    before[length] = 0;
    const char* after = sign + 1;
    if (*after == ' ') ++after;
    // The part before the sign is shorter than the text, so the recursion ends; "UI-5+2" is read
    // as 295 + 2. The signed cast makes "Lowest" count as -1, and "Lowest - 1" gives -2, stored as
    // 65534.
    const int32_t base = static_cast<int16_t>(ParsePriority(before));
    const int32_t delta = ParseDecimal(after);
    return static_cast<uint16_t>(*sign == '+' ? base + delta : base - delta);
  }
  for (const PriorityName& p : kPriorities) {
    if (StrICompare(text, p.name) == 0) return p.value;
  }
  return 0xFFFF;
}

uint16_t CZNSoundManager::ParseType(const char* text) {
  if (!text) return 0;
  // The number is not checked against the type table; PlaySound passes it through ValidType, which
  // turns 20 and above into 0.
  if (IsDigit(text[0])) return static_cast<uint16_t>(ParseDecimal(text));
  for (const SoundType& t : kTypes) {
    if (StrICompare(text, t.name) == 0) return t.type;
  }
  return 0;
}
