// The command families of dmtool. Each takes the arguments after its own
// name and answers the process exit code:
//   0  success;
//   1  a failure, after ToolFail printed "dmtool: COMMAND: FILE: ERRORNAME
//      (meaning)" on standard error;
//   2  arguments it does not understand, after ToolUsageError printed which
//      one and why.
// `dmtool FAMILY --help` never reaches a family: main prints its usage lines
// and notes from the Family table in main.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ToolArgs = std::vector<std::string>;

// pack create OUT.pak DIR | pack list PAK | pack extract PAK DIR
int RunPackCommand(const ToolArgs& args);
// lz compress --format lzss|lzis [--level N] [--block N] IN OUT | lz decompress IN OUT
int RunLzCommand(const ToolArgs& args);
int RunBfhpCommand(const ToolArgs& args);
// font build TTF PIXELSIZE OUT.apf | font render FONT TEXT OUT.bmp
int RunFontCommand(const ToolArgs& args);
// script run FILE.vs [ARG ...] | script disasm FILE.vs
int RunScriptCommand(const ToolArgs& args);
// image create KIND OUT.rle SOURCE.bmp [...] [--grid CxR] | image show IMAGE.rle OUT.bmp [--frame N] [--player P]
int RunImageCommand(const ToolArgs& args);
// env build LISTING FILE | env list FILE [TEXT [MODE]]
int RunEnvCommand(const ToolArgs& args);
// conv table FILE.conv.xml OUT.xml PREFIX (conv_commands.cpp)
int RunConvCommand(const ToolArgs& args);
// conv rewrite IN.conv.xml OUT.conv.xml (conv_rewrite.cpp)
int RunConvRewrite(const ToolArgs& args);
// image vq IN.bmp OUT.vq (image_vq_command.cpp)
int RunImageVQCommand(const ToolArgs& args);
// image svg IN.svg OUT.bmp --size WxH --depth 24|16|8 (image_svg.cpp)
int RunImageSvgCommand(const ToolArgs& args);
// ui render FOLDER TEMPLATE [--size WxH] [--events FILE] --out FILE.bmp
int RunUiCommand(const ToolArgs& args);

// map pass ROOT MAPBASE [--season N] (map_commands.cpp)
int RunMapCommand(const ToolArgs& args);
// map spf ROOT MAPBASE [--route X,Y X,Y]... [--areas OUT.bmp] [--stats] (map_spf.cpp)
int RunMapSpfCommand(const ToolArgs& args);

// game run FOLDER [--ticks N] [--commands FILE] [--hashes]
int RunGameCommand(const ToolArgs& args);
// editor run FOLDER [--open GAME] [--events FILE] ... (editor_run.cpp) and its
// notes; "editor test" goes on to RunEditorTestCommand
int RunEditorCommand(const ToolArgs& args);
extern const char kEditorHelpNotes[];
// The options, command-file format and output of `dmtool game`.
extern const char kGameHelpNotes[];
// game menu FOLDER [--events FILE] [--size WxH] [--out FILE.bmp] [--ticks N]
// (game_menu.cpp), its notes, and the run of the settings it produced (the
// run owns them; folder already open).
int RunGameMenu(const ToolArgs& args);
extern const char kGameMenuHelpNotes[];
class TZNBasicGameSettings;
int RunGameWithSettings(TZNBasicGameSettings* settings, uint32_t ticks);
// The same for a saved game (a path in the open folder) that the load menu
// asked for.
int RunGameFromSave(const std::string& path, uint32_t ticks);
// One event line of `ui render` (move, ldown, ..., wait MS); false for a
// line it does not understand.
class CUIHeadlessHost;
bool RunUiEventLine(CUIHeadlessHost* host, const std::string& line);
// One line of a menu event file without its time: the menu verbs (click,
// select, choose, dump), key and mouse lines, or a `ui render` event; false
// for a line it does not understand.
bool RunToolEventLine(CUIHeadlessHost* host, const std::string& line);

// grid create KIND WIDTH HEIGHT SOURCE OUT.grid [--scale N] | grid show FILE.grid [--at CX CY] [--size W H]
// | grid light HEIGHTS.grid OUT.grid
int RunGridCommand(const ToolArgs& args);

// Selects the first language of the game folder (its fonts and its
// translation table), as the program does at start. Only with `recordTexts`
// does the table record the texts it has no translation for, into the
// folder's logs/game.loc.xml when the language is released.
void FindToolLanguageFonts(bool recordTexts);

// Prints "dmtool: COMMAND: WHAT: ERRORNAME (meaning)" on standard error
// (without "WHAT: " when `what` is empty); answers 1.
int ToolFail(const char* error, const std::string& what = std::string());
// Prints "dmtool: COMMAND: WHAT: WHY" on standard error, for a failure that
// has no error name of its own ("not a folder"); answers 1.
int ToolFailWhy(const std::string& what, const std::string& why);
// Prints "dmtool: COMMAND: WHY" and a pointer to the family's help on
// standard error; answers 2.
int ToolUsageError(const std::string& why);
// What an error name means, for people ("" for a name without an entry).
const char* ToolErrorMeaning(const char* error);

// editor test FOLDER GAME [--codes] [--trace] (editor_test_command.cpp)
int RunEditorTestCommand(const ToolArgs& args);
// net flood (net_flood.cpp): hostile lock-step datagrams from non-seat
// loopback addresses.
int RunNetFlood(const ToolArgs& args);
// net search|list|host|join (net_lan.cpp)
int RunNetCommand(const ToolArgs& args);
// update check FOLDER [--server URL] [--time-limit S] (update_commands.cpp)
int RunUpdateCommand(const ToolArgs& args);
// splash play FOLDER INI SECTION [--events FILE] [--out DIR] (splash_commands.cpp)
int RunSplashCommand(const ToolArgs& args);
