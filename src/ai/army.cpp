// Armies and unit strength. An army owns its squad table; the squads' look
// threads and zone bookkeeping are in squad.cpp.
#include "ai/army.h"

#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_forming.h"
#include "game/gameplay/player.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

// Keeps one player's squad table together with running totals of unit strength, unit numbers and
// units per script class. AddUnitToArmy adds a unit's strength to the military or civil total and
// then has it put in a squad; RemoveUnitFromArmy takes it out of its squad and lowers the same
// totals. Both work from the unit's values at the moment of the call. A squad reference packs the
// table index above four bits of player index, so loading and creating squads must keep every
// squad at the index its reference names.
DM_DEFINE_CLASS(CZNArmy)

namespace {

// The civil classes, looked up on first use and remembered for the class
// registry they came from; a name not registered is looked up again.
struct CivilClasses {
  const CZNSCRegistry* registry = nullptr;
  CZNScriptClass* peaceful = nullptr;
  CZNScriptClass* animal = nullptr;
};
CivilClasses g_civil;

// A changed registry pointer drops both remembered classes at once, so a class of an earlier
// registry is not compared with units of the present one. Without a registry both stay null.
void LookUpCivilClasses() {
  if (g_civil.registry != g_scRegistry) g_civil = CivilClasses{g_scRegistry, nullptr, nullptr};
  if (!g_scRegistry) return;
  if (!g_civil.peaceful) g_civil.peaceful = g_scRegistry->FindClass("Peaceful");
  if (!g_civil.animal) g_civil.animal = g_scRegistry->FindClass("Animal");
}

[[noreturn]] void Invalid() { throw CZNPersistException(ERR_INVALIDFORMAT); }

}  // namespace

// With the table empty, PlayerIndex gives -1 and NewSquad gives null until Persist has filled it.
CZNArmy::CZNArmy() = default;

CZNArmy::CZNArmy(int32_t player) {
  // The placeholder at index 0 is never handed out.
  squads.push_back(new TZNSquad(static_cast<uint16_t>(player & 15)));
  // The back pointer also marks the squad as held by a table; Persist refuses a loaded squad that
  // already has one.
  squads.back()->ownerArmy = this;
}

CZNArmy::~CZNArmy() {
  for (TZNSquad* squad : squads) delete squad;
}

void CZNArmy::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "army");
  s->PersistLong(&MilEval, "MilEval");
  s->PersistLong(&MilUnits, "MilUnits");
  s->PersistLong(&CivEval, "CivEval");
  s->PersistLong(&CivUnits, "CivUnits");
  const bool loading = s->IsLoading();
  {
    TPersistSection table(s, "Squads");
    uint32_t count = static_cast<uint32_t>(squads.size());
    {
      TPersistXmlSection properties(s, "properties");
      s->PersistDword(&count, "count");
    }
    if (loading) {
      s->CheckCount(count, 2);
      if (count == 0 || count > static_cast<uint32_t>(kMaxSquadsPerArmy)) Invalid();
      // The old squads go after the count check, so a count refused here leaves the present table
      // as it was.
      for (TZNSquad* squad : squads) delete squad;
      squads.clear();
      for (uint32_t i = 0; i < count; ++i) {
        TPersistXmlSection object(s, "object");
        CZNPersistent* loaded = s->PersistObject(nullptr, "Squad");
        // Another class, or a squad another table holds already: the load
        // stream destroys what it created.
        auto* squad = KindOf<TZNSquad>(loaded);
        if (!squad || squad->ownerArmy) Invalid();
        squad->ownerArmy = this;
        // Added before the check below because that check reads squads[0], which for i = 0 is this
        // very squad. For player 5 the entry at index 2 must have the reference (2 << 4) | 5 = 37.
        squads.push_back(squad);
        // A squad sits at the index its reference names, in this army.
        if ((squad->id >> 4) != i || (squad->id & 15) != (squads[0]->id & 15)) Invalid();
      }
    } else {
      for (TZNSquad* squad : squads) {
        TPersistXmlSection object(s, "object");
        s->PersistObject(squad, "Squad");
      }
    }
  }
  TPersistSection classes(s, "ClassCount");
  uint32_t count = static_cast<uint32_t>(ClassCount.size());
  {
    TPersistXmlSection properties(s, "properties");
    s->PersistDword(&count, "count");
  }
  if (loading) {
    s->CheckCount(count, 5);
    ClassCount.clear();
    for (uint32_t i = 0; i < count; ++i) {
      char* name = nullptr;
      {
        TPersistXmlSection key(s, "key");
        s->PersistCString(&name, "UC");
      }
      // The text is copied before the loaded array is freed; a null name becomes the empty key.
      std::string text = name ? name : "";
      delete[] name;
      int32_t value = 0;
      {
        TPersistXmlSection val(s, "value");
        s->PersistLong(&value, "UC");
      }
      // A name that occurs twice in the stream keeps its last value.
      ClassCount[text] = value;
    }
  } else {
    for (auto& [name, value] : ClassCount) {
      // PersistCString takes a char** for loading and saving alike, so the map key's const is cast
      // away here.
      char* text = const_cast<char*>(name.c_str());
      {
        TPersistXmlSection key(s, "key");
        s->PersistCString(&text, "UC");
      }
      TPersistXmlSection val(s, "value");
      s->PersistLong(&value, "UC");
    }
  }
}

int32_t CZNArmy::PlayerIndex() const { return squads.empty() ? -1 : squads[0]->id & 15; }

// A squad counts as free while its eval is 0, so two calls without a unit added in between return
// the same squad.
TZNSquad* CZNArmy::NewSquad() {
  for (size_t i = 1; i < squads.size(); ++i)
    if (squads[i]->eval == 0) return squads[i];
  // The index has 12 bits in the reference: 4095 is the last that fits.
  if (squads.empty() || squads.size() >= static_cast<size_t>(kMaxSquadsPerArmy)) return nullptr;
  // The owner: the player record whose army this is, else the placeholder's.
  int32_t player = PlayerIndex();
  if (CZNBasicGame* game = GetGame()) {
    for (int32_t p = 0; p < 16; ++p)
      if (game->GetPlayer(p)->army == this) player = p;
  }
  // With three entries in the table and player 5 the new reference is (3 << 4) | 5 = 53, and the
  // squad is appended at index 3 to match.
  const uint16_t ref = static_cast<uint16_t>((squads.size() << 4) | (player & 15));
  auto* squad = new TZNSquad(ref);
  squad->ownerArmy = this;
  squads.push_back(squad);
  return squad;
}

// Uses find, so asking about an unknown class adds no entry to the map.
int32_t CZNArmy::GetClassCount(const char* className) const {
  if (!className) return 0;
  auto it = ClassCount.find(className);
  return it == ClassCount.end() ? 0 : it->second;
}

// Added as unsigned because overflow of a signed sum would be undefined.
int32_t CZNArmy::SumSquadEval() const {
  uint32_t sum = 0;
  for (const TZNSquad* squad : squads) sum += static_cast<uint32_t>(squad->eval);
  return static_cast<int32_t>(sum);
}

TZNSquad* CZNArmy::GetSquad(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < squads.size() ? squads[index] : nullptr;
}

// Attack 2 and 10, defence 3 and 1, level 1, health and maxhealth 50: A = 16, L = 14, H = 50 + 12
// = 62, product 13888, strength 13 + 1 = 14.
int32_t EvalUnitStrength(const CZNUnit* u) {
  if (!u) return 0;
  // Sums wrap in 32 bits; the product is formed in 64 bits and wrapped to 32.
  const uint32_t a = static_cast<uint32_t>(u->minattack) + static_cast<uint32_t>(u->maxattack) +
                     static_cast<uint32_t>(u->defensemelee) + static_cast<uint32_t>(u->defenserange);
  const uint32_t l = static_cast<uint32_t>(u->GetLevel()) + 13 + (u->TestUnitFlags(kUnitVampire) ? 3 : 0);
  const uint32_t h = static_cast<uint32_t>(u->health) + static_cast<uint32_t>(u->maxhealth / 4);
  // The wrapped product can turn negative: 2000 * 14 * 100000 = 2800000000 becomes -1494967296,
  // which gives the strength -1494966.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(uint64_t{a} * l * h));
  return product / 1000 + 1;
}

int32_t EvalUnitStrength(uint16_t handle) {
  if (handle == 0xFFFF) return 0;
  return EvalUnitStrength(KindOf<CZNUnit>(GetObjectByHandle(handle)));
}

bool IsCivilUnit(const CZNUnit* unit) {
  if (!unit || !unit->GetScriptClass()) return false;
  LookUpCivilClasses();
  const CZNScriptClass* c = unit->GetScriptClass();
  return c->DerivesFrom(g_civil.peaceful) || c->DerivesFrom(g_civil.animal);
}

void ResetCivilClasses() { g_civil = CivilClasses{}; }

// Null without a game, without a player record, or when the record's army is not a CZNArmy.
CZNArmy* GetPlayerArmy(int32_t player) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* record = game ? game->GetPlayer(player) : nullptr;
  return record ? KindOf<CZNArmy>(record->army) : nullptr;
}

CZNPersistent* NewArmyForPlayer(int32_t player) { return new CZNArmy(player); }

void AddUnitToArmy(CZNUnit* unit) {
  if (!unit || unit->TestUnitFlags(kUnitNoSelect) || !unit->GetOwner()) return;
  CZNArmy* army = GetPlayerArmy(unit->GetOwner()->id);
  if (!army) return;
  // Keeps the low 16 bits, the same part a squad adds to its eval: 70001 counts as 4465, and a
  // negative strength as a positive number.
  const int32_t strength = EvalUnitStrength(unit) & 0xFFFF;
  if (IsCivilUnit(unit)) {
    army->CivEval += strength;
    ++army->CivUnits;
  } else {
    army->MilEval += strength;
    ++army->MilUnits;
  }
  if (const CZNScriptClass* c = unit->GetScriptClass()) ++army->ClassCount[c->GetId()];
  // Without a global AI the unit is squadded with zone 0.
  AssignSquad(unit, g_globalAI ? g_globalAI->GetObjectGAIKA(unit) : 0);
}

void RemoveUnitFromArmy(CZNUnit* unit) {
  if (!unit || unit->TestUnitFlags(kUnitNoSelect) || !unit->GetOwner()) return;
  // Comes before the army lookup, so the unit leaves its squad even when its owner has no army
  // record.
  if (TZNSquad* squad = GetUnitSquad(unit)) {
    unit->squad = 0;
    squad->RemoveUnit(unit->handle);
  }
  CZNArmy* army = GetPlayerArmy(unit->GetOwner()->id);
  if (!army) return;
  const int32_t strength = EvalUnitStrength(unit) & 0xFFFF;
  if (IsCivilUnit(unit)) {
    army->CivEval -= strength;
    --army->CivUnits;
  } else {
    army->MilEval -= strength;
    --army->MilUnits;
  }
  if (const CZNScriptClass* c = unit->GetScriptClass()) {
    // Looked up with find, so a class without an entry does not appear with -1. An entry that
    // drops to 0 stays in the map.
    auto it = army->ClassCount.find(c->GetId());
    if (it != army->ClassCount.end()) --it->second;
  }
}
