// Economy functions: environment reads and writes under the settlement's
// and owner's keys, command lookups in the command registry, and the
// settlement's warehouse and population.
#include "ai/economy_natives.h"

#include <algorithm>
#include <vector>

#include "ai/ai_reports.h"
#include "foundation/format.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/group_dispatch.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {


void Report(const char* fmt, const char* name) {
  char text[256];
  Format(text, sizeof text, fmt, name);
  ReportScriptError(text);
}

// Null both without a registry and for an unknown name; callers treat the two alike and most
// report the name.
const TUCmdInfo* Command(const char* name) {
  return g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName(name) : nullptr;
}

// The settlement's position in the map's list, or -1 without a map or when it isn't listed. The
// position is part of the environment keys, so reordering that list would make settlements read
// each other's values.
int32_t SettlementIndex(const CZNSettlement* st) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !st) return -1;
  const auto it = std::find(map->settlements.begin(), map->settlements.end(), st);
  return it == map->settlements.end() ? -1 : static_cast<int32_t>(it - map->settlements.begin());
}

// "/<root>/Settlement<S>/<field><O>".
std::string SettlementKey(const CZNSettlement* st, const char* field) {
  char key[256];
  Format(key, sizeof key, "/%s/Settlement%d/%s%d", AIEnvironmentRoot().c_str(), SettlementIndex(st), field,
         st->GetPlayerNumber());
  return key;
}

// Without an environment, reads give 0 or an empty text and writes are dropped, so a settlement
// then has no reserve, no recorded spending and no researched upgrade.
int32_t ReadInt(const std::string& key) { return g_environment ? g_environment->ReadInt(key.c_str()) : 0; }
std::string ReadText(const std::string& key) { return g_environment ? g_environment->ReadString(key.c_str()) : std::string(); }
void WriteInt(const std::string& key, int32_t v) {
  if (g_environment) g_environment->WriteInt(key.c_str(), v);
}
void WriteText(const std::string& key, const std::string& v) {
  if (g_environment) g_environment->WriteString(key.c_str(), v.c_str());
}

int32_t Gold(const CZNSettlement* st) {
  const CZNWarehouse* w = st->GetWarehouse();
  return w ? w->cur_gold : 0;
}
int32_t Food(const CZNSettlement* st) {
  const CZNWarehouse* w = st->GetWarehouse();
  return w ? w->cur_food : 0;
}

// The comma-separated items of a text, each trimmed of blanks.
std::vector<std::string> CommaItems(const std::string& text) {
  std::vector<std::string> items;
  size_t at = 0;
  // The bound is inclusive so that the empty item after a trailing comma is kept: "a, b," gives
  // "a", "b" and "". An empty text gives one empty item. Keeping empty items matters because
  // UpgradeOf counts positions.
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t first = item.find_first_not_of(" \t\r\n");
    const size_t last = item.find_last_not_of(" \t\r\n");
    items.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return items;
}

// The upgrade an upgrade command sets: the first "NamePlr" or "NameSet"
// triple of its parameter text.
struct Upgrade {
  enum Kind { kNone, kPlayer, kSettlement } kind = kNone;
  std::string name;
};

Upgrade UpgradeOf(const TUCmdInfo& info) {
  const std::vector<std::string> items = CommaItems(info.param);
  // Steps by whole triples, so a marker counts only at positions 0, 3, 6 and so on; the same word
  // as a second or third item is ignored. "NameSet, Walls, x" gives a settlement upgrade called
  // "Walls". The third item may be missing, the second may not.
  for (size_t i = 0; i + 1 < items.size(); i += 3) {
    if (items[i] == "NamePlr") return Upgrade{Upgrade::kPlayer, items[i + 1]};
    if (items[i] == "NameSet") return Upgrade{Upgrade::kSettlement, items[i + 1]};
  }
  return Upgrade{};
}

std::string PlayerUpgradeKey(int32_t playerNumber, const std::string& name) {
  char key[256];
  Format(key, sizeof key, "/%s/Player%d/%s", AIEnvironmentRoot().c_str(), playerNumber, name.c_str());
  return key;
}

std::string SettlementUpgradeKey(const CZNSettlement* st, const std::string& name) {
  char key[256];
  Format(key, sizeof key, "/%s/Settlement%d/%s", AIEnvironmentRoot().c_str(), SettlementIndex(st), name.c_str());
  return key;
}

// The upgrade's flag for the settlement; false (empty) without a triple.
bool UpgradeFlag(const CZNSettlement* st, const Upgrade& u, std::string* value) {
  if (u.kind == Upgrade::kNone) return false;
  *value = ReadText(u.kind == Upgrade::kPlayer ? PlayerUpgradeKey(st->GetPlayerNumber() + 1, u.name)
                                               : SettlementUpgradeKey(st, u.name));
  return true;
}

// The flag is a text in the environment that must equal the wanted word exactly. A command without
// an upgrade triple answers false without a report; only an unknown command or a missing
// settlement is reported.
int32_t SettlementFlag(ScriptStack* s, const char* wanted, const char* function) {
  PoppedText research(s);
  const CZNSettlement* st = PopSettlement(s);
  bool answer = false;
  if (!st) {
    AIReportParameter(function);
  } else if (const TUCmdInfo* info = Command(research.Text())) {
    std::string value;
    answer = UpgradeFlag(st, UpgradeOf(*info), &value) && value == wanted;
  } else {
    Report("No such upgrade %s", research.Text());
  }
  s->PushBool(answer);
  return 0;
}

// The player number from the script goes into the key unchanged, whereas UpgradeFlag adds 1 to the
// settlement's own number; both must lead to the same key. An upgrade kept per settlement can't be
// answered for a player, so it is reported and gives false.
int32_t PlayerFlag(ScriptStack* s, const char* wanted) {
  PoppedText research(s);
  const int32_t player = s->PopInt();
  bool answer = false;
  if (const TUCmdInfo* info = Command(research.Text())) {
    const Upgrade u = UpgradeOf(*info);
    if (u.kind == Upgrade::kSettlement)
      Report("%s is not player upgrade", u.name.c_str());
    else if (u.kind == Upgrade::kPlayer)
      answer = ReadText(PlayerUpgradeKey(player, u.name)) == wanted;
  } else {
    Report("No such upgrade %s", research.Text());
  }
  s->PushBool(answer);
  return 0;
}

// Whether the settlement can pay count times the command; the reserve
// counts unless `exemptReserved` and the reservation is for this command.
bool Affordable(const CZNSettlement* st, const TUCmdInfo& info, int64_t count, bool exemptReserved) {
  bool reserveApplies = true;
  if (exemptReserved && ReadInt(SettlementKey(st, "Reserve")) != 0 &&
      ReadText(SettlementKey(st, "ReserveFor")) == info.name)
    reserveApplies = false;
  int64_t available = Gold(st);
  // The reserve holds back gold only, and only from commands that cost gold; a free one passes
  // even if the reserve exceeds the stock. With 500 gold and a reserve of 200, a price of 300
  // passes and 301 fails.
  if (reserveApplies && info.costgold > 0) available -= SettlementReserveAmount(st);
  // The 64-bit count makes each product 64 bits wide, so a large count can't overflow into a price
  // that looks affordable.
  return st->population >= info.costpop * count && Food(st) >= info.costfood * count &&
         available >= info.costgold * count;
}

// The first building, in building order, doing nothing and offering the
// command; null when there is none.
CZNBuilding* IdleBuildingOffering(const CZNSettlement* st, const TUCmdInfo& info) {
  const std::vector<uint16_t> buildings(st->buildinglist.handles.begin(), st->buildinglist.handles.end());
  for (uint16_t h : buildings) {
    auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
    // A building busy with any other method is passed over, even if its class offers the command.
    if (!b || b->GetMethod() != "idle") continue;
    const CZNScriptClass* c = b->GetScriptClass();
    // The id is compared as unsigned below, so a negative one has to be turned away first: -1
    // would become 4294967295.
    if (!c || info.id < 0) continue;
    const auto& commands = c->Commands();
    if (std::find(commands.begin(), commands.end(), static_cast<uint32_t>(info.id)) != commands.end()) return b;
  }
  return nullptr;
}

// The field name is a template argument, so the handlers for army and tech gold share one body. A
// missing settlement is reported and still pushes 0, because the script expects a number.
template <const char* Field>
int32_t ReadSpent(ScriptStack* s, const char* function) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) AIReportParameter(function);
  s->PushInt(st ? ReadInt(SettlementKey(st, Field)) : 0);
  return 0;
}

template <const char* Field>
int32_t AddSpent(ScriptStack* s, const char* function) {
  const int32_t amount = s->PopInt();
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    AIReportParameter(function);
    return 0;
  }
  const std::string key = SettlementKey(st, Field);
  // Added as unsigned, since signed overflow is undefined: a total beyond 2147483647 wraps to a
  // negative number instead. A negative amount lowers the total.
  WriteInt(key, static_cast<int32_t>(static_cast<uint32_t>(ReadInt(key)) + static_cast<uint32_t>(amount)));
  return 0;
}

// Named arrays and not plain literals, because a string literal can't be a template argument. The
// text is also the field part of the environment key, so changing it would cut the link to values
// already stored.
constexpr char kArmy[] = "GoldSpentOnArmy";
constexpr char kTech[] = "GoldSpentOnTech";

}  // namespace

std::string AIEnvironmentRoot() {
  // The current map's name begins the per-map keys, the same first element
  // the game's own settlement, building and player keys use, so scripts and
  // the AI read and write one set of values.
  CZNBasicGame* game = GetGame();
  return game ? game->GetMapName() : std::string();
}

// The reserve is not a fixed sum: it is a percentage of the army gold recorded since the
// reservation began. With Reserve 30, ReservedAt 1000 and army spending now at 1500, it is 30 *
// 500 / 100 = 150. It grows only as AISettlementSpentGoldOnArmy is called.
int32_t SettlementReserveAmount(const CZNSettlement* st) {
  if (!st) return 0;
  const int64_t r = ReadInt(SettlementKey(st, "Reserve"));
  if (r <= 0) return 0;
  const int64_t since = static_cast<int64_t>(ReadInt(SettlementKey(st, kArmy))) - ReadInt(SettlementKey(st, "ReservedAt"));
  return static_cast<int32_t>(r * since / 100);
}

int32_t AIIsResearchedSet(ScriptStack* s, const uint8_t*) { return SettlementFlag(s, "researched", "IsResearched"); }
int32_t AIIsResearchingSet(ScriptStack* s, const uint8_t*) { return SettlementFlag(s, "researching", "IsResearching"); }
int32_t AIIsResearchedPlayer(ScriptStack* s, const uint8_t*) { return PlayerFlag(s, "researched"); }
int32_t AIIsResearchingPlayer(ScriptStack* s, const uint8_t*) { return PlayerFlag(s, "researching"); }

int32_t AIGetCmdCost(ScriptStack* s, const uint8_t*) {
  // The arguments come off in reverse: food, gold, then the command's name. Either reference may
  // fail to resolve, and that value is then not written. An unknown command leaves both targets
  // untouched and answers false.
  uint8_t* food = s->Resolve(s->PopRef(), 4);
  uint8_t* gold = s->Resolve(s->PopRef(), 4);
  PoppedText name(s);
  const TUCmdInfo* info = Command(name.Text());
  if (info) {
    if (gold) PutLE32(gold, static_cast<uint32_t>(info->costgold));
    if (food) PutLE32(food, static_cast<uint32_t>(info->costfood));
  }
  s->PushBool(info != nullptr);
  return 0;
}

int32_t AISettlementCanAffordAmounts(ScriptStack* s, const uint8_t*) {
  const int32_t food = s->PopInt();
  const int32_t gold = s->PopInt();
  const CZNSettlement* st = PopSettlement(s);
  bool answer = false;
  if (!st) {
    AIReportParameter("CanAfford");
  } else if (Food(st) >= food) {
    int64_t available = Gold(st);
    // As with commands, the reserve counts only when gold is asked for. Bare amounts name no
    // command, so nothing can be exempted from the reserve here.
    if (gold > 0) available -= SettlementReserveAmount(st);
    answer = available >= gold;
  }
  s->PushBool(answer);
  return 0;
}

namespace {
int32_t CanAffordCommand(ScriptStack* s, int32_t count) {
  PoppedText name(s);
  const CZNSettlement* st = PopSettlement(s);
  bool answer = false;
  if (!st) {
    AIReportParameter("CanAfford");
  } else if (const TUCmdInfo* info = Command(name.Text())) {
    answer = Affordable(st, *info, count, true);
  } else {
    Report("No such command %s", name.Text());
  }
  s->PushBool(answer);
  return 0;
}
}  // namespace

int32_t AISettlementCanAffordCmd(ScriptStack* s, const uint8_t*) { return CanAffordCommand(s, 1); }

int32_t AISettlementCanAffordCmdCount(ScriptStack* s, const uint8_t*) {
  // The count was pushed last, so it has to come off before the shared part pops the name and the
  // settlement.
  const int32_t count = s->PopInt();
  return CanAffordCommand(s, count);
}

int32_t AISettlementCanResearch(ScriptStack* s, const uint8_t*) {
  PoppedText research(s);
  const CZNSettlement* st = PopSettlement(s);
  bool answer = false;
  if (!st) {
    AIReportParameter("CanResearch");
  } else if (const TUCmdInfo* info = Command(research.Text())) {
    // An idle building that offers the command is required, but the price is not looked at; a
    // script that cares asks CanAfford as well.
    if (IdleBuildingOffering(st, *info)) {
      std::string value;
      // A command without an upgrade triple has no flag to check, so the idle building alone
      // decides. Otherwise the flag must be neither finished nor under way.
      answer = !UpgradeFlag(st, UpgradeOf(*info), &value) || (value != "researched" && value != "researching");
    }
  } else {
    Report("No such upgrade %s", research.Text());
  }
  s->PushBool(answer);
  return 0;
}

int32_t AISettlementResearch(ScriptStack* s, const uint8_t*) {
  PoppedText research(s);
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    AIReportParameter("Settlement::Research");
    return 0;
  }
  TUCmdInfo* info = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName(research.Text()) : nullptr;
  if (!info) {
    Report("No such upgrade %s", research.Text());
    return 0;
  }
  // Unlike CanAfford, this counts the reserve even when it was made for this very command. Too
  // little gold, food or population, or no idle building, ends the call without a report.
  if (!Affordable(st, *info, 1, false)) return 0;
  if (CZNBuilding* b = IdleBuildingOffering(st, *info))
    IssueGroupCommand(b->handle, info, TPoint{0, 0}, 0xFFFF, 1, 0, st->GetPlayerNumber());
  return 0;
}

int32_t AISettlementReserve(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) AIReportParameter("Settlement::Reserve");
  s->PushInt(SettlementReserveAmount(st));
  return 0;
}

int32_t AISettlementStopReserving(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    AIReportParameter("Settlement::StopReserving");
    return 0;
  }
  // Clearing this one value is enough: the other two are used only while it is set, and the next
  // ReserveFor writes both again.
  WriteInt(SettlementKey(st, "Reserve"), 0);
  return 0;
}

int32_t AISettlementReserveFor(ScriptStack* s, const uint8_t*) {
  const int32_t percent = s->PopInt();
  PoppedText tech(s);
  const CZNSettlement* st = PopSettlement(s);
  bool answer = false;
  if (!st) {
    AIReportParameter("Settlement::ReserveFor");
  } else if (!Command(tech.Text())) {
    Report("No such command %s", tech.Text());
  } else {
    // One reservation holds at a time. While it runs, another command is refused; the same command
    // with the same percentage changes nothing and answers true; with another percentage only the
    // rate changes.
    const int32_t r = ReadInt(SettlementKey(st, "Reserve"));
    const bool same = ReadText(SettlementKey(st, "ReserveFor")) == tech.Text();
    if (r > 0 && !same) {
      answer = false;
    } else if (r > 0 && r == percent) {
      answer = true;
    } else {
      WriteInt(SettlementKey(st, "Reserve"), percent);
      WriteText(SettlementKey(st, "ReserveFor"), tech.Text());
      // The starting point is set only for a new reservation, judged by the value read before the
      // writes above. Going from 20 to 40 percent after 500 gold of army spending thus raises the
      // reserve from 100 to 200 instead of restarting at 0.
      if (r <= 0) WriteInt(SettlementKey(st, "ReservedAt"), ReadInt(SettlementKey(st, kArmy)));
      answer = true;
    }
  }
  s->PushBool(answer);
  return 0;
}

int32_t AISettlementGoldSpentOnArmy(ScriptStack* s, const uint8_t*) {
  return ReadSpent<kArmy>(s, "Settlement::GoldSpentOnArmy");
}
int32_t AISettlementSpentGoldOnArmy(ScriptStack* s, const uint8_t*) {
  return AddSpent<kArmy>(s, "Settlement::SpentGoldOnArmy");
}
int32_t AISettlementGoldSpentOnTech(ScriptStack* s, const uint8_t*) {
  return ReadSpent<kTech>(s, "Settlement::GoldSpentOnTech");
}
int32_t AISettlementSpentGoldOnTech(ScriptStack* s, const uint8_t*) {
  return AddSpent<kTech>(s, "Settlement::SpentGoldOnTech");
}

int32_t AISettlementCheckTechBudget(ScriptStack* s, const uint8_t*) {
  const int32_t budget = s->PopInt();
  PoppedText tech(s);
  const CZNSettlement* st = PopSettlement(s);
  bool answer = false;
  if (!st) {
    AIReportParameter("Settlement::CheckTechBudget");
  } else if (const TUCmdInfo* info = Command(tech.Text())) {
    int64_t cost = info->costgold;
    const int64_t gold = Gold(st);
    const int64_t reserve = SettlementReserveAmount(st);
    bool covered = false;
    // Gold reserved for this command pays for it first. If it covers the whole price, the budget
    // isn't consulted; otherwise only the rest counts, so a price of 300 with 100 reserved goes on
    // as 200.
    if (ReadInt(SettlementKey(st, "Reserve")) != 0 && ReadText(SettlementKey(st, "ReserveFor")) == tech.Text()) {
      if (reserve >= cost)
        covered = true;
      else
        cost -= reserve;
    }
    if (covered) {
      answer = true;
    } else {
      // In 64 bits: the same answer wherever 32 bits do not overflow.
      const int64_t army = ReadInt(SettlementKey(st, kArmy));
      const int64_t spent = ReadInt(SettlementKey(st, kTech));
      // Tech spending including this price may be at most budget percent of army spending, free
      // gold and that tech spending together. With nothing reserved for this command, spent 100,
      // cost 200, army 500, gold 300 and reserve 100 make a total of 1000: a budget of 30 allows
      // 300 and passes, 29 allows 290 and fails.
      answer = (spent + cost) <= (army + gold - reserve + spent + cost) * budget / 100;
    }
  } else {
    Report("No such command %s", tech.Text());
  }
  s->PushBool(answer);
  return 0;
}
