/*
 * Keeps two maps that must agree: one from class id to name text, name pointer and factory, the
 * other from name pointer back to id. Saving can go from a pointer to an id, loading from an id to
 * a new object. The constructor fills the ids of the fixed table without pointers or factories,
 * and Register adds those later. The fingerprint covers only ids and texts, so it does not depend
 * on which table classes have been registered so far.
 */
#include "persist/class_registry.h"

#include <new>

#include "foundation/mem_str.h"
#include "foundation/object.h"
#include "persist/persist_stream.h"
#include "persist/persistent.h"

CZNClassRegistry* g_classRegistry = nullptr;

namespace {

// The persistent classes and their ids. Saved games, replays and network
// commands depend on these numbers: never renumber, only append.
struct KnownClass {
  uint16_t id;
  const char* name;
};
// The position in this array is the id minus kFirstClassId, and KnownName indexes it that way. A
// new class goes at the end, together with a higher kLastClassId.
constexpr KnownClass kKnownClasses[] = {
    {11, "CHandleObject"},
    {12, "CZNDestLock"},
    {13, "CZNPathRetry"},
    {14, "CZNPathCoop"},
    {15, "CZNSPath"},
    {16, "CZNUnit"},
    {17, "CZNDecorObj"},
    {18, "CZNScriptObj"},
    {19, "CZNBarrack"},
    {20, "CZNBuilding"},
    {21, "CZNHero"},
    {22, "CZNHolder"},
    {23, "CZNItemHolder"},
    {24, "CZNOutpost"},
    {25, "CZNGroupQuery"},
    {26, "CZNNamedObjQuery"},
    {27, "CZNSettlement"},
    {28, "CZNTownHall"},
    {29, "CZNWagon"},
    {30, "CZNWarehouse"},
    {31, "CZNCmdItemPt"},
    {32, "CZNCmdVoid"},
    {33, "CZNCmdPoint"},
    {34, "CZNCmdObject"},
    {35, "CZNCmdItemObject"},
    {36, "CZNArrowShot"},
    {37, "CZNFeedback"},
    {38, "CZNFormObj"},
    {39, "CZNArea"},
    {40, "CZNAdvArea"},
    {41, "CZNDruid"},
    {42, "CZNMapObj"},
    {43, "CZNClassPlayerAreaQuery"},
    {44, "CZNSetOpQuery"},
    {45, "CZNBuildingsInSettlementQuery"},
    {46, "CZNUnitsInSettlementQuery"},
    {47, "CZNPlayerFlagsQuery"},
    {48, "CZNMapAreaQuery<TRectArea>"},
    {49, "CZNMapAreaQuery<TCircleArea>"},
    {50, "CZNObjsInSightQuery"},
    {51, "CZNAttachedUnitsQuery"},
    {52, "CZNPartyQuery"},
    {53, "CZNObjQuery"},
    {54, "CZNFireSmoke"},
    {55, "CZNFireSmokePoint"},
    {56, "CZNGate"},
    {57, "CZNShip"},
    {58, "CZNTavern"},
    {59, "CZNTeleport"},
    {60, "CZNGhost"},
    {61, "CZNArmy"},
    {62, "CZNAI"},
    {63, "TZNSquad"},
    {64, "CZNGlobalSpells"},
    {65, "CZNFog"},
    {66, "CZNThreadable"},  // its factory builds the exploration map
    {67, "CZNAIHelper"},
    {68, "CZNTilePathfinder"},
    {69, "CZNSmartPathfinder"},
    {70, "TZNBasicGameSettings"},
    {71, "TZNEditSettings"},
    {72, "TZNGameSettings"},
    {73, "TZNGameSingleSettings"},
    {74, "TZNGameAdvSettings"},
    {75, "TZNGameMultiSettings"},
    {76, "CZNConvFeedback"},
    {77, "CZNItem"},
    {78, "CZNSacrifice"},
    {79, "CZNSequenceManager"},
    {80, "CZNSequence"},
    {81, "CZNPlayerBonus"},
    {82, "CZNFlyingUnit"},
    {83, "CZNCFBMan"},
    {84, "CZNTeamStatus"},
    {85, "CZNCatapult"},
    {86, "CZNCatapultShot"},
    {87, "CZNCmdObjListPoint"},
};
// 87 - 11 + 1 = 77 entries; a row added or removed without moving kLastClassId stops the build.
static_assert(sizeof kKnownClasses / sizeof kKnownClasses[0] == kLastClassId - kFirstClassId + 1);

// Evaluated at compile time: the entry at index 5, for example, must carry id 16. A gap, a
// duplicate or two swapped rows would make KnownName return the wrong text.
constexpr bool IdsInOrder() {
  for (uint16_t i = 0; i < sizeof kKnownClasses / sizeof kKnownClasses[0]; ++i) {
    if (kKnownClasses[i].id != kFirstClassId + i) return false;
  }
  return true;
}
static_assert(IdsInOrder());

const char* KnownName(uint16_t id) {
  // The range check comes first because the id is used as an index below: 30 becomes index 19,
  // "CZNWarehouse", while 10 would become -1.
  if (id < kFirstClassId || id > kLastClassId) return nullptr;
  return kKnownClasses[id - kFirstClassId].name;
}

CZNPersistent* CreateHandleObject() { return new (std::nothrow) CHandleObject(); }

// FNV-1a, 32 bits.
uint32_t HashBytes(uint32_t hash, const void* data, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Takes the running hash as its start, so several calls in a row hash their data as one
  // sequence.
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 16777619u;
  return hash;
}

}  // namespace

CZNClassRegistry::CZNClassRegistry() {
  for (const KnownClass& k : kKnownClasses) m_ids[k.id] = Entry{k.name, nullptr, nullptr};
}

CZNClassRegistry::~CZNClassRegistry() {
  m_ids.clear();
  m_names.clear();
}

const char* CZNClassRegistry::Register(uint16_t id, const char* className,
                                       PersistentClassFactory factory) {
  if (!className || id >= 0xFFFE) return ERR_BADPARAMS;
  const char* known = KnownName(id);
  // Compares the characters, not the address: the caller's name is a different pointer from the
  // table's literal.
  if (known && StrCompare(known, className) != 0) return ERR_BADPARAMS;
  // Drop whatever the id and the pointer named before, so both maps keep
  // holding the same pairs.
  auto old = m_ids.find(id);
  // Registering the same pair again also passes here, so the lookup by className below then finds
  // nothing and the id's entry is simply rewritten.
  if (old != m_ids.end() && old->second.pointer) m_names.erase(old->second.pointer);
  auto oldName = m_names.find(className);
  if (oldName != m_names.end()) {
    // The result needs no end check: every id stored in m_names also has an entry in m_ids.
    auto other = m_ids.find(oldName->second);
    // An id of the table must keep its entry and text, or the fingerprint would change; only its
    // pointer and factory are cleared. An id outside the table vanishes entirely.
    if (KnownName(other->first)) {
      other->second.pointer = nullptr;
      other->second.factory = nullptr;
    } else {
      m_ids.erase(other);
    }
  }
  // The pointers are stored, not the characters, so className must stay valid as long as the
  // registry uses it.
  m_ids[id] = Entry{known ? known : className, className, factory};
  m_names[className] = id;
  ++m_registrations;
  return nullptr;
}

uint16_t CZNClassRegistry::FindClassId(const char* className) const {
  // The map compares addresses, so an equal text stored elsewhere is not found.
  auto it = m_names.find(className);
  return it == m_names.end() ? kNoClassId : it->second;
}

CZNPersistent* CZNClassRegistry::CreateObject(uint16_t id) const {
  auto it = m_ids.find(id);
  if (it == m_ids.end() || !it->second.factory) return nullptr;
  return it->second.factory();
}

const char* CZNClassRegistry::GetClassNameText(uint16_t id) const {
  auto it = m_ids.find(id);
  return it == m_ids.end() ? nullptr : it->second.text;
}

bool CZNClassRegistry::HasFactory(uint16_t id) const {
  auto it = m_ids.find(id);
  return it != m_ids.end() && it->second.factory;
}

uint32_t CZNClassRegistry::GetFingerprint() const {
  uint32_t hash = 2166136261u;
  for (const auto& [id, entry] : m_ids) {
    // The id is split into bytes by hand, low byte first, so the hash does not depend on the
    // machine's byte order.
    const uint8_t idBytes[2] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    hash = HashBytes(hash, idBytes, 2);
    // The length includes the terminating zero, which marks where one name ends and the next id
    // begins.
    hash = HashBytes(hash, entry.text, StrLength(entry.text) + 1);
  }
  return hash;
}

void RegisterPersistentClasses() {
  DestroyClassRegistry();
  g_classRegistry = new CZNClassRegistry();
  g_classRegistry->Register(11, CHandleObject::s_className, CreateHandleObject);
}

void DestroyClassRegistry() {
  delete g_classRegistry;
  g_classRegistry = nullptr;
}

void PersistClassFingerprint(CZNPersistStream* stream) {
  uint32_t mine = g_classRegistry ? g_classRegistry->GetFingerprint() : 0;
  uint32_t value = mine;
  stream->PersistDword(&value, "classtable");
  // When saving, value still equals mine. When loading, PersistDword has replaced it with the
  // stored one. The separate test for a missing registry is needed because mine is then 0 and
  // would match a stored 0.
  if (stream->IsLoading() && (!g_classRegistry || value != mine)) {
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
}
