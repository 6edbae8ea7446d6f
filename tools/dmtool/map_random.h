// `dmtool map random` and the `--random` options of `dmtool game run`: the
// settings of a random-map game built from the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool_args.h"

class TZNBasicGameSettings;

struct RandomMapToolOptions {
  std::string templ;           // TEMPLATE: a name ("Continent") or a path
  int32_t mapsize = 16384;     // --mapsize N
  std::string slots = "0g,0r"; // --slots LIST
  int64_t seed = 111;          // --seed N (the synchronised seed)
  std::string no;              // --no KIND,...
};

// The options shared by both commands (--mapsize, --slots, --seed, --no).
void AddRandomMapToolOptions(RandomMapToolOptions* o, std::vector<ToolOption>* options);
// The template path inside the game folder of a TEMPLATE word.
std::string RandomMapTemplatePath(const std::string& word);
// Settings of "Packs/RandomMap" for the options. LIST has a slot a comma:
// "-" (no player) or TEAM RACE ("0g", "1r", "2x"), optionally followed by
// ":human" or by ":LEVEL" or ":LEVEL:PROFILE" for a computer player
// (LEVEL "easy", "normal" or "hard"; PROFILE an AI profile, "STANDARD"
// when not given). A slot that does not say is a human in slot 0 and a
// computer player of the middle level elsewhere. This machine's player is
// the first human one, else the first slot with a player. Null or an error
// name; the game folder must be mounted. A bad LIST or KIND answers
// "BADPARAMS" with *why set.
const char* BuildRandomMapSettings(const RandomMapToolOptions& o, TZNBasicGameSettings** out, std::string* why);

int RunMapRandomCommand(const ToolArgs& args);
// `dmtool map templates FOLDER`.
int RunMapTemplatesCommand(const ToolArgs& args);

// Starts a game of the settings (owned by the run) in the open game folder
// as `game run` does, runs `afterStart`, and takes the game down; the exit
// code of the start or of `afterStart`.
int RunGameStart(TZNBasicGameSettings* settings, const std::function<int()>& afterStart);
