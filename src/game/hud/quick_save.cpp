/*
 * Builds the path of the quick-save file and asks the main loop to save or load it, and holds
 * small services for the party selection, the network test, help topics and score keys. QuickSave
 * and QuickLoad both take their path from QuickSaveName, which gathers the game's state and
 * translations and leaves the assembly to QuickSaveNameFrom. The path is worked out anew at each
 * call, so a load finds a save only while language, game kind and game name still give the same
 * text. The key functions share one set of request counters.
 */
#include "game/hud/quick_save.h"

#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/gameplay/team_status.h"
#include "game/hud/user_input.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_settings.h"
#include "game/shell/shell_services.h"
#include "game/view/zoom_map.h"
#include "persist/object_handles.h"
#include "text/language.h"

namespace {

// The game's name as one file-name component: separators, drive colons,
// control characters and a leading dot become "_", so a name from data
// never leads the save out of the profile folder.
std::string FileNameComponent(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    // Without the unsigned cast, bytes above 0x7F could be negative, pass the test for control
    // characters and turn accented letters into "_". "../a" becomes "_._a".
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) out[i] = '_';
  }
  return out;
}

// Setting bit 0x20 folds ASCII case. The final comparison needs both texts to end together, so
// "korea" does not match "korean"; a null text matches nothing.
bool SameNoCase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if ((*a | 0x20) != (*b | 0x20) && !(*a == ' ' && *b == ' ')) return false;
  return *a == *b;
}

bool SharesOneQuickSave(const char* language) {
  static const char* const kEastAsian[] = {"japanese", "traditional chinese", "korean", "simplified chinese"};
  for (const char* l : kEastAsian)
    if (SameNoCase(language, l)) return true;
  return false;
}

}  // namespace

std::string ProfileFolder() { return GetProfileFolder(); }

std::string QuickSaveNameFrom(const std::string& profileFolder, const std::string& quicksave,
                              const char* language, bool adventure, const std::string& gameName) {
  const std::string base = profileFolder + "/" + quicksave;
  if (SharesOneQuickSave(language)) return base + (adventure ? "-adv.adv" : ".snr");
  if (!adventure) return base + ".snr";
  return base + "-" + FileNameComponent(gameName) + ".adv";
}

std::string QuickSaveName() {
  CZNBasicGame* game = GetGame();
  const std::string quicksave = g_gameTranslation ? g_gameTranslation->Translate("quicksave") : "quicksave";
  const bool adventure = game && game->IsAdventure();
  std::string name = game ? game->GetGameData().name : "";
  // Translated before QuickSaveNameFrom cleans it, so a separator that comes from the translation
  // is replaced too.
  if (g_localTranslation && !name.empty()) name = g_localTranslation->Translate(name.c_str());
  return QuickSaveNameFrom(ProfileFolder(), quicksave, GetCurrentLanguage(), adventure, name);
}

void QuickSave() { RequestSaveGame(QuickSaveName()); }

void QuickLoad() { RequestLoadGame(QuickSaveName()); }

void SelectParty() {
  UserInput* input = GetUserInput();
  CZNBasicGame* game = GetGame();
  if (!input || !game) return;
  input->ClearSelection(true);
  // Walks a copy of the party's handles, so a change to the party while selecting cannot
  // invalidate the loop.
  for (uint16_t h : std::deque<uint16_t>(game->GetParty().handles))
    if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h))) input->Select(o, true);
}

bool IsNetworkGameWithPeers() {
  if (!KindOf<CZNGameMultiplayer>(GetGame())) return false;
  const auto* settings = KindOf<TZNGameMultiSettings>(g_shell.settings);
  if (!settings) return false;
  int32_t used = 0;
  for (uint32_t address : settings->ipaddresses)
    if (address) ++used;
  return used > 1;
}

std::string ReadHelpTopicKey(const char* key) {
  const char* value = g_constIni && key ? g_constIni->GetString("GamePlay", key) : nullptr;
  // A std::string must not be built from a null pointer, so a missing key gives the empty text.
  return value ? value : "";
}

GameScreenRequests& GetGameScreenRequests() {
  static GameScreenRequests requests;
  return requests;
}

void ToggleGameZoomMap() {
  // Counted before the lookup: a request counts even when no zoom map exists.
  ++GetGameScreenRequests().zoomMap;
  if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) zoom->Toggle();
}

// The score keys step the game's team status overlay (counted as well).
void NextScoreMode() {
  ++GetGameScreenRequests().nextScore;
  if (CZNTeamStatus* status = GetTeamStatus()) status->NextScoreMode();
}
void PrevScoreMode() {
  ++GetGameScreenRequests().prevScore;
  if (CZNTeamStatus* status = GetTeamStatus()) status->PrevScoreMode();
}
void ToggleStatusOnly() {
  ++GetGameScreenRequests().statusOnly;
  if (CZNTeamStatus* status = GetTeamStatus()) status->ToggleStatusOnly();
}
