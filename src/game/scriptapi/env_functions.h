// The environment functions of scripts: reading and writing texts and
// integers under a key, under keys scoped to a settlement, a building or a
// player of the current map, listing and searching the store, exporting it
// to a file, clearing it, and turning an upgrade command of
// "data/commands.xml" into environment flags.
//
// Scoped keys (the store leaves them as they are, since they start with
// "/"): "/MAP/Settlement<id>/KEY", "/MAP/Settlement<id>/Bld<handle>/KEY",
// "/MAP/Player<n>/KEY", MAP the current map's name. Unscoped functions pass
// the key on unchanged, so relative keys take the running script's context.
//
// EnvList and EnvFind show their listing in the developer choose dialog
// and wait for its answer; their 4-byte latent state is an index into the
// table of open listing dialogs (0: none). Without a desktop the listing
// goes to the game's console and the call finishes at once.
//
// EnvExport writes the listing of all entries to a file only when
// Config.ini [system] Console or DebugKeys is set and the name stays inside
// the game folder; the file is replaced atomically.
#pragma once

#include <cstdint>
#include <string>

class ScriptHost;
class CZNSettlement;
class CZNBuilding;

// Registers the environment functions in their fixed order. Returns 0.
int32_t RegisterEnvFunctions(ScriptHost* host);

// The scoped keys of the current map.
std::string SettlementEnvKey(const CZNSettlement& settlement, const std::string& key);
std::string BuildingEnvKey(const CZNBuilding& building, const std::string& key);
std::string PlayerEnvKey(int32_t player, const std::string& key);

// The next item of a comma-separated list from *position on, blanks
// trimmed at both ends; runs of commas separate nothing. At the end the
// answer is the empty text and *position becomes -1.
std::string NextCommaItem(const std::string& text, int32_t* position);

// The upgrade flags of a command of the command registry applied to a
// settlement or a player. Empty on success, else the script error text that
// stopped them (entries written before the stop stay).
std::string ApplySettlementUpgrade(CZNSettlement* settlement, const char* command);
std::string ApplyPlayerUpgrade(int32_t player, const char* command);

// The developer choose dialog that shows a listing and waits for an answer:
// `open` makes it with a title and the listing's text (null: none made),
// `answered` tells whether the user picked a line or pressed a button,
// `close` redraws its area and deletes it. Without hooks the listing goes to
// the game's console.
struct ListingDialogHooks {
  void* (*open)(const char* title, const std::string& listing) = nullptr;
  bool (*answered)(void* dialog) = nullptr;
  void (*close)(void* dialog) = nullptr;
};
void SetListingDialogHooks(const ListingDialogHooks& hooks);

// EnvExport's file write: "ACCESSDENIED" unless developer functions are
// allowed and the path stays in the game folder; else the file's error or
// null.
const char* ExportEnvironment(const char* fileName);
