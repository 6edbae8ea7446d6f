// The environment functions of scripts (see env_functions.h).
//
// The keyed functions come in four scopes (plain, settlement, building,
// player) that share one body each for reading and writing: a scope turns
// its object or number into the key prefix, or reports the object invalid.
#include "game/scriptapi/env_functions.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/call_context.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "game/map/console_print.h"
#include "foundation/safe_write.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/environment.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/map/game_paths.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Without a game the name is empty, so a scoped key then starts with two slashes, such as
// "//Player3/KEY".
std::string MapName() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetMapName() : std::string();
}

// Adds the key in brackets to the call trace when there is one. Both read bodies use it; WriteInt
// builds its own text so that the value can follow the key.
void TraceKey(const std::string& key) {
  if (CCallTrace* t = GetCallTrace()) t->Append(("[" + key + "]").c_str());
}

// May be null, so callers test it before each use: reads then give 0 or the empty text and writes
// do nothing.
CZNEnvironment* Env() { return g_environment; }

// --- Scopes: the key a scoped call uses, or false (reported) ---

enum Scope { kPlain, kSettlement, kBuilding, kPlayer };
// The values index kInvalidSettlement, kInvalidBuilding and kLabels, so the order here and in
// those three tables must change together.
enum Op { kReadInt, kReadStr, kWriteStr, kWriteInt };

// One text per Op, in the order of the enum. The wording, with its "Str" in place of the script
// name's "String", is compared letter by letter in the tests.
const char* const kInvalidSettlement[] = {
    "Parameter #Settlement in function 'EnvReadInt' is uninitialized or invalid object.",
    "Parameter #Settlement in function 'EnvReadStr' is uninitialized or invalid object.",
    "Parameter #Settlement in function 'EnvWriteStr' is uninitialized or invalid object.",
    "Parameter #Settlement in function 'EnvWriteInt' is uninitialized or invalid object.",
};
const char* const kInvalidBuilding[] = {
    "Parameter #Building in function 'EnvReadInt' is uninitialized or invalid object.",
    "Parameter #Building in function 'EnvReadStr' is uninitialized or invalid object.",
    "Parameter #Building in function 'EnvWriteStr' is uninitialized or invalid object.",
    "Parameter #Building in function 'EnvWriteInt' is uninitialized or invalid object.",
};
const char* const kLabels[] = {"EnvReadInt ", "EnvReadStr ", "EnvWriteString ", "EnvWriteInt "};

// Null both for a handle that names nothing and for one that names another kind of object, so
// callers need one check for the two cases.
CZNSettlement* SettlementOf(ScriptRef r) { return KindOf<CZNSettlement>(GetObjectByHandle(r.handle)); }
CZNBuilding* BuildingOf(ScriptRef r) { return KindOf<CZNBuilding>(GetObjectByHandle(r.handle)); }

// Pops the scope argument (below the key) and builds the key; false when
// the object is missing.
template <Scope S>
bool ScopedKey(ScriptStack* s, Op op, const std::string& key, std::string* out) {
  // The choice is made at compile time, so each instance pops just the argument its signature has.
  // The plain scope has none and must leave the stack alone.
  if constexpr (S == kPlain) {
    *out = key;
    return true;
  } else if constexpr (S == kPlayer) {
    *out = PlayerEnvKey(s->PopInt(), key);
    // The number is not checked against the players of the game: -7 simply gives
    // "/MAP/Player-7/KEY".
    return true;
  } else if constexpr (S == kSettlement) {
    CZNSettlement* st = SettlementOf(s->PopRef());
    // The reference is already off the stack here, so a failed call leaves it as balanced as a
    // successful one.
    if (!st) {
      ReportScriptError(kInvalidSettlement[op]);
      return false;
    }
    *out = SettlementEnvKey(*st, key);
    return true;
  } else {
    CZNBuilding* b = BuildingOf(s->PopRef());
    if (!b) {
      ReportScriptError(kInvalidBuilding[op]);
      return false;
    }
    *out = BuildingEnvKey(*b, key);
    return true;
  }
}

// Arguments lie on the stack in signature order, so the key, being last, is popped first and
// ScopedKey then finds the scope argument on top.
template <Scope S>
int32_t ReadInt(ScriptStack* s, const uint8_t*) {
  CallContextScope scope(kLabels[kReadInt]);
  const std::string key = PopScriptText(s);
  TraceKey(key);
  std::string full;
  const bool ok = ScopedKey<S>(s, kReadInt, key, &full);
  // A result is pushed even after a reported error, because the script expects an int from the
  // call; 0 stands for a bad object, a missing store and a missing entry.
  s->PushInt(ok && Env() ? Env()->GetIntValue(full) : 0);
  return 0;
}

template <Scope S>
int32_t ReadStr(ScriptStack* s, const uint8_t*) {
  CallContextScope scope(kLabels[kReadStr]);
  const std::string key = PopScriptText(s);
  TraceKey(key);
  std::string full;
  const bool ok = ScopedKey<S>(s, kReadStr, key, &full);
  // As in ReadInt, a failed call still has to push its result, here the empty text.
  PushScriptText(s, ok && Env() ? Env()->GetValue(full) : std::string());
  return 0;
}

template <Scope S>
int32_t WriteStr(ScriptStack* s, const uint8_t*) {
  CallContextScope scope(kLabels[kWriteStr]);
  // The value was pushed last and must come off before the key; swapping these two lines would
  // exchange key and value.
  const std::string value = PopScriptText(s);
  const std::string key = PopScriptText(s);
  std::string full;
  // ScopedKey stands first in the condition so that the scope argument is popped and a bad object
  // reported even when there is no environment.
  if (ScopedKey<S>(s, kWriteStr, key, &full) && Env()) Env()->SetValue(full, value);
  return 0;
}

template <Scope S>
int32_t WriteInt(ScriptStack* s, const uint8_t*) {
  CallContextScope scope(kLabels[kWriteInt]);
  const int32_t value = s->PopInt();
  const std::string key = PopScriptText(s);
  // Traces the key as the script gave it, before the scope prefix is added, for example "[Level] =
  // 2".
  if (CCallTrace* t = GetCallTrace()) t->Append(("[" + key + "] = " + std::to_string(value)).c_str());
  std::string full;
  if (ScopedKey<S>(s, kWriteInt, key, &full) && Env()) Env()->SetIntValue(full, value);
  return 0;
}

// --- Listing dialogs ---

ListingDialogHooks g_dialogHooks;
// Open listing dialogs; a latent call keeps index + 1 (0: none).
std::vector<void*>& Dialogs() {
  // Slots are emptied and reused but not erased, because erasing one would shift the indices that
  // other waiting scripts keep in their latent state.
  static std::vector<void*> dialogs;
  return dialogs;
}

uint32_t OpenListing(const std::string& listing) {
  if (!g_dialogHooks.open) {
    // A program without the editor (the headless tools) has no choose
    // dialog: the listing goes to the game's console, a line at a time,
    // and the call finishes so the script never waits on a window.
    size_t start = 0;
    // Cuts at each "\r\n" and skips its two characters. A last line without that ending runs to
    // the end of the text, and an empty listing prints nothing.
    while (start < listing.size()) {
      size_t end = listing.find("\r\n", start);
      if (end == std::string::npos) end = listing.size();
      // The line is passed as an argument and not as the format, since keys and values may hold
      // percent signs.
      ConsolePrintf("%s", listing.substr(start, end - start).c_str());
      GetLog()->Write("%s", listing.substr(start, end - start).c_str());
      start = end + 2;
    }
    return 0;
  }
  void* dialog = g_dialogHooks.open("Environment", listing);
  // A dialog that could not be made gives 0, which Listing treats as nothing to wait for.
  if (!dialog) return 0;
  std::vector<void*>& d = Dialogs();
  // Takes the first empty slot, or a new one at the end: with slots {A, null, C} the new dialog
  // goes to position 1 and the answer is 2.
  size_t i = 0;
  while (i < d.size() && d[i]) ++i;
  if (i == d.size()) d.push_back(nullptr);
  d[i] = dialog;
  return static_cast<uint32_t>(i + 1);
}

// Gives null for 0, for an index beyond the table and for an emptied slot; in each case the latent
// call finishes instead of waiting.
void* DialogAt(uint32_t index) {
  std::vector<void*>& d = Dialogs();
  return index >= 1 && index <= d.size() ? d[index - 1] : nullptr;
}

// The latent body shared by the listings: `listing` computes the text on
// the first call (false: finish at once, no dialog).
template <class F>
int32_t Listing(ScriptStack* s, uint32_t argBytes, const char* label, F listing) {
  CallContextScope scope(label);
  // From the top down the stack holds one byte that is non-zero on the first call, four bytes of
  // latent state, then the arguments. Hence the state lies at sp - 5 and the first argument
  // argBytes below it.
  const bool first = s->sp[-1] != 0;
  uint8_t* state = s->sp - 5;
  uint8_t* base = state - argBytes;
  uint32_t index = GetLE32(state);
  // The text is computed and the dialog opened once. The index goes into the latent state, which
  // is how later calls find the same dialog again.
  if (first) {
    std::string text;
    index = listing(base, &text) ? OpenListing(text) : 0;
    PutLE32(state, index);
  }
  void* dialog = DialogAt(index);
  // Returns 1 to be called again, with sp unmoved, so the arguments and the state are still in
  // place next time. A dialog exists only if the open hook made it, so hooks that set open must
  // set answered and close too.
  if (dialog && !g_dialogHooks.answered(dialog)) {
    SetScriptWait(1);
    return 1;
  }
  if (dialog) {
    // The slot is emptied after closing, which frees it for the next listing and keeps the deleted
    // dialog from being found through DialogAt.
    g_dialogHooks.close(dialog);
    Dialogs()[index - 1] = nullptr;
  }
  // Drops the flag and the state, which leaves the key on top. It is the last argument in all
  // three listings, so it can be popped and released here; setting sp to base then drops what lies
  // below, such as the settlement.
  s->sp = state;
  ReleaseScriptString(s->PopStr());
  s->sp = base;
  return 0;
}

// Reads the string handle in place without popping it. The reference stays with the stack until
// Listing releases it at the end, so the text is copied here.
std::string KeyAt(const uint8_t* p) {
  const char* t = ScriptStringText(GetLE32(p));
  return t ? t : "";
}

// EnvList(str key): prefix listing of the key as passed.
int32_t EnvList(ScriptStack* s, const uint8_t*) {
  // A str argument takes 8 bytes on the stack, with its handle in the first four.
  return Listing(s, 8, "EnvList", [](const uint8_t* base, std::string* text) {
    *text = Env() ? Env()->FormatListing(KeyAt(base), CZNEnvironment::kListPrefix) : std::string();
    return true;
  });
}

// EnvList(Settlement set, str key): a missing settlement finishes at once.
int32_t EnvListSettlement(ScriptStack* s, const uint8_t*) {
  // The settlement reference takes 6 bytes and lies below the 8 of the key, so the key is read at
  // base + 6.
  return Listing(s, 6 + 8, "EnvList", [](const uint8_t* base, std::string* text) {
    CZNSettlement* st = SettlementOf(LoadRef(base));
    // Unlike the scoped reads and writes, this reports no script error.
    if (!st) return false;
    *text = Env() ? Env()->FormatListing(SettlementEnvKey(*st, KeyAt(base + 6)), CZNEnvironment::kListPrefix)
                  : std::string();
    return true;
  });
}

// EnvFind(str key): entries whose key or value holds the text.
int32_t EnvFind(ScriptStack* s, const uint8_t*) {
  return Listing(s, 8, "EnvFind", [](const uint8_t* base, std::string* text) {
    *text = Env() ? Env()->FormatListing(KeyAt(base), CZNEnvironment::kListSearch) : std::string();
    return true;
  });
}

// EnvExport(str filename)
int32_t EnvExport(ScriptStack* s, const uint8_t*) {
  CallContextScope scope("EnvExport");
  const std::string name = PopScriptText(s);
  // A refused or failed export is written to the log; the script gets neither a result nor a
  // script error.
  if (const char* err = ExportEnvironment(name.c_str())) GetLog()->Write("EnvExport: %s", err);
  return 0;
}

int32_t ClearEnv(ScriptStack*, const uint8_t*) {
  if (Env()) Env()->Clear();
  return 0;
}

// RegisterSettlementUpgrade(Settlement set, str name)
int32_t SettlementUpgrade(ScriptStack* s, const uint8_t*) {
  CallContextScope scope("RegisterSettlementUpgrade");
  const std::string name = PopScriptText(s);
  // Popped after the name, since it is the first parameter. ApplySettlementUpgrade uses the
  // settlement without a check, so null has to be stopped here.
  CZNSettlement* st = SettlementOf(s->PopRef());
  if (!st) {
    ReportScriptError("Parameter #Settlement in function 'RegisterSettlementUpgrade' is uninitialized or invalid object.");
    return 0;
  }
  const std::string err = ApplySettlementUpgrade(st, name.c_str());
  if (!err.empty()) ReportScriptError(err.c_str());
  return 0;
}

// RegisterPlayerUpgrade(int player, str name)
int32_t PlayerUpgrade(ScriptStack* s, const uint8_t*) {
  CallContextScope scope("RegisterPlayerUpgrade");
  const std::string name = PopScriptText(s);
  const int32_t player = s->PopInt();
  const std::string err = ApplyPlayerUpgrade(player, name.c_str());
  if (!err.empty()) ReportScriptError(err.c_str());
  return 0;
}

// Replaces the first "%s" by plain text insertion, so a percent sign in the name has no effect:
// "No such upgrade %s" with "nothing" gives "No such upgrade nothing".
std::string Filled(const char* pattern, const std::string& name) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// A missing registry, a null name and an unknown name all give null, which callers report as "No
// such upgrade".
const TUCmdInfo* FindUpgrade(const char* command) {
  return g_cmdRegistry && command ? g_cmdRegistry->GetCommandInfoByName(command) : nullptr;
}

// Walks the command's "param" triples. `act` answers an error text to stop.
template <class F>
std::string WalkTriples(const std::string& param, F act) {
  // NextCommaItem sets -1 only when it is asked for an item past the end. A list of whole triples
  // therefore gets one more round with three empty texts, which `act` must ignore. A cut last
  // triple gets empty texts: "SetsSet,B" writes B with an empty value.
  int32_t pos = 0;
  while (pos != -1) {
    const std::string kind = NextCommaItem(param, &pos);
    const std::string name = NextCommaItem(param, &pos);
    const std::string value = NextCommaItem(param, &pos);
    std::string err = act(kind, name, value);
    if (!err.empty()) return err;
  }
  return std::string();
}

// "/" and the map's name followed by the parts, appended in turn.
std::string MapEnvKey(std::initializer_list<std::string_view> parts) {
  // The parts are views, often of temporary strings that live until the caller's full expression
  // ends, so they are copied at once and must not be kept.
  std::string out = "/";
  out += MapName();
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

void SetListingDialogHooks(const ListingDialogHooks& hooks) { g_dialogHooks = hooks; }

// Uses the settlement's id, whereas a building is named by its handle: id 4 on map "Hills" with
// key "Tower" gives "/Hills/Settlement4/Tower".
std::string SettlementEnvKey(const CZNSettlement& settlement, const std::string& key) {
  return MapEnvKey({"/Settlement", std::to_string(settlement.id), "/", key});
}

std::string BuildingEnvKey(const CZNBuilding& building, const std::string& key) {
  // The building's settlement number; a building without one keeps -1.
  const CZNSettlement* st = building.GetSettlement();
  return MapEnvKey({"/Settlement", std::to_string(st ? st->id : -1), "/Bld", std::to_string(building.handle), "/", key});
}

std::string PlayerEnvKey(int32_t player, const std::string& key) {
  return MapEnvKey({"/Player", std::to_string(player), "/", key});
}

std::string NextCommaItem(const std::string& text, int32_t* position) {
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t at = *position;
  // A position of -1 is taken as the end, so calling again after the end keeps giving the empty
  // text and -1.
  if (at < 0) at = size;
  while (at < size && text[static_cast<size_t>(at)] == ',') ++at;
  // Also reached when only commas were left, so ",,," has no items at all.
  if (at >= size) {
    *position = -1;
    return std::string();
  }
  size_t end = text.find(',', static_cast<size_t>(at));
  // After the last item the position becomes size + 1 and not -1, so the end shows only on the
  // next call: "x" gives "x" with position 2, then the empty text with -1.
  const bool last = end == std::string::npos;
  if (last) end = text.size();
  // Trims spaces but no tabs. An item of blanks comes out empty while the position moves on, so
  // callers must test the position, not the text, for the end.
  size_t first = static_cast<size_t>(at);
  size_t stop = end;
  while (first < stop && text[first] == ' ') ++first;
  while (stop > first && text[stop - 1] == ' ') --stop;
  *position = static_cast<int32_t>(last ? text.size() + 1 : end + 1);
  return text.substr(first, stop - first);
}

std::string ApplySettlementUpgrade(CZNSettlement* settlement, const char* command) {
  const TUCmdInfo* info = FindUpgrade(command);
  if (!info) return Filled("No such upgrade %s", command ? command : "");
  // NameSet ignores its value and writes "researched", SetsSet writes the value given, and NamePlr
  // stops the walk. Other kinds, SetsPlr among them, are passed over without a report.
  return WalkTriples(info->param, [&](const std::string& kind, const std::string& name, const std::string& value) {
    if (kind == "NameSet") {
      if (Env()) Env()->SetValue(SettlementEnvKey(*settlement, name), "researched");
    } else if (kind == "SetsSet") {
      if (Env()) Env()->SetValue(SettlementEnvKey(*settlement, name), value);
    } else if (kind == "NamePlr") {
      return Filled("%s is not settlement upgrade", info->name);
    }
    return std::string();
  });
}

std::string ApplyPlayerUpgrade(int32_t player, const char* command) {
  const TUCmdInfo* info = FindUpgrade(command);
  if (!info) return Filled("No such upgrade %s", command ? command : "");
  // Only the player form asks for the method "research"; ApplySettlementUpgrade accepts a command
  // of any method.
  if (info->method != "research") return Filled("%s is not upgrade command", info->name);
  // Mirrors the settlement form with the kinds exchanged: NameSet stops the walk here, while
  // SetsSet is passed over.
  return WalkTriples(info->param, [&](const std::string& kind, const std::string& name, const std::string& value) {
    if (kind == "NamePlr") {
      if (Env()) Env()->SetValue(PlayerEnvKey(player, name), "researched");
    } else if (kind == "SetsPlr") {
      if (Env()) Env()->SetValue(PlayerEnvKey(player, name), value);
    } else if (kind == "NameSet") {
      return Filled("%s is not player upgrade", info->name);
    }
    return std::string();
  });
}

const char* ExportEnvironment(const char* fileName) {
  // Either switch is enough. The check comes before anything touches the path or the file.
  if (g_config.console == 0 && g_config.debugKeys == 0) return ERR_ACCESSDENIED;
  if (const char* err = CheckGamePath(fileName)) return err;
  const std::string listing = Env() ? Env()->FormatListing("", CZNEnvironment::kListPrefix) : std::string();
  return WriteFileReplacing(fileName, [&](CFile* file) -> const char* {
    // Nothing to write is a success and leaves an empty file, not the previous contents.
    if (listing.empty()) return nullptr;
    uint32_t written = 0;
    const char* err = file->Write(listing.data(), static_cast<uint32_t>(listing.size()), &written);
    // A write that reports no error but stores fewer bytes than asked still counts as a failure.
    return err ? err : written == listing.size() ? nullptr : ERR_WRITEFAIL;
  });
}

int32_t RegisterEnvFunctions(ScriptHost* h) {
  auto add = [h](ScriptHandler fn, const char* name, const char* signature) {
    h->RegisterFunctionBySignature(fn, name, signature);
  };
  // The scopes share their script names and differ by signature alone, so each handler must match
  // its signature exactly: it pops by the types listed there.
  add(WriteStr<kPlain>, "EnvWriteString", "void, str key, str val");
  add(WriteInt<kPlain>, "EnvWriteInt", "void, str key, int val");
  add(ReadStr<kPlain>, "EnvReadString", "str,  str key");
  add(ReadInt<kPlain>, "EnvReadInt", "int,  str key");
  add(WriteStr<kSettlement>, "EnvWriteString", "void, Settlement set, str key, str val");
  add(WriteInt<kSettlement>, "EnvWriteInt", "void, Settlement set, str key, int val");
  add(ReadStr<kSettlement>, "EnvReadString", "str,  Settlement set, str key");
  add(ReadInt<kSettlement>, "EnvReadInt", "int,  Settlement set, str key");
  add(WriteStr<kBuilding>, "EnvWriteString", "void, Building bld, str key, str val");
  add(WriteInt<kBuilding>, "EnvWriteInt", "void, Building bld, str key, int val");
  add(ReadStr<kBuilding>, "EnvReadString", "str,  Building bld, str key");
  add(ReadInt<kBuilding>, "EnvReadInt", "int,  Building bld, str key");
  add(WriteStr<kPlayer>, "EnvWriteString", "void, int plr, str key, str val");
  add(WriteInt<kPlayer>, "EnvWriteInt", "void, int plr, str key, int val");
  add(ReadStr<kPlayer>, "EnvReadString", "str,  int plr, str key");
  add(ReadInt<kPlayer>, "EnvReadInt", "int,  int plr, str key");
  // The 4 is the size of the latent state and must agree with the four bytes Listing reads below
  // the flag byte.
  h->RegisterLatentFunctionBySignature(EnvList, "EnvList", 4, "void, str key");
  h->RegisterLatentFunctionBySignature(EnvListSettlement, "EnvList", 4, "void, Settlement set, str key");
  h->RegisterLatentFunctionBySignature(EnvFind, "EnvFind", 4, "void, str key");
  add(EnvExport, "EnvExport", "void, str filename");
  h->RegisterFunction(ClearEnv, "_ClearEnv", kScriptVoid, {});
  add(SettlementUpgrade, "RegisterSettlementUpgrade", "void, Settlement set, str name_of_command_from_commands_xml");
  add(PlayerUpgrade, "RegisterPlayerUpgrade", "void, int player, str name_of_command_from_commands_xml");
  return 0;
}
