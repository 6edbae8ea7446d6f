// dmtool game: runs the game headless on a stepped clock, so a run of N
// command ticks is exact and repeatable on every machine and build.
//
//   run FOLDER [--ticks N] [--commands FILE] [--hashes] [--map NAME] [--dump] [--newpf N]
//       [--frame FILE.bmp [--view X,Y] [--size WxH]]
//
// FOLDER is a game folder (the one the program runs in: "data/znConst.ini",
// "data/settings.xml", ...). The tool starts the game of its
// "data/settings.xml" as the program does (InitGame, Start, Resume), then
// runs frames on a clock starting at 0 and stepping 50 ms until game time
// has started N command ticks (default 20). See kGameHelpNotes for the
// options and the command file. Output on stdout: with --hashes, after each
// tick "tick %d gametime %d" and the sync hash dump; then always the
// summary. Failures go to standard error.
//
// The tool works inside FOLDER, as the program does, so the game's own
// paths (data, scripts, map names) stay confined to it. Files named on the
// command line are made absolute from the working folder when the arguments
// are read and reach the game's loaders through the command-line mount
// (command_line_files.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "game_saved_menus.h"
#include "game_ai_map.h"
#include "game_ai_summary.h"
#include "game_env_lines.h"
#include "map_random.h"
#include "game_prompt_lines.h"
#include "game_script_summary.h"
#include "game_zoom_map.h"
#include "map_spf.h"
#include "game_stats_summary.h"
#include "game_ship_summary.h"
#include "game_area_lines.h"
#include "game_gate_lines.h"
#include "game_catapult_summary.h"
#include "game_note_lines.h"
#include "game_window_lines.h"
#include "game_formation_summary.h"
#include "game_hero_summary.h"
#include "game_flying_summary.h"
#include "game_conv_summary.h"
#include "net_commands.h"
#include "game/shell/game_multiplayer.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "script/bytecode.h"
#include "foundation/os_file_service.h"
#include "game/movement/path.h"
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/catapult_shot.h"
#include "game/gameplay/global_spells.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/query.h"
#include "game/gameplay/item.h"
#include "game/map/map.h"
#include "game/map/map_objects_file.h"
#include "game/shell/map_load.h"
#include "game/objects/cmd.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_description.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_settings.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/hud/user_input.h"
#include "foundation/resource_cache.h"
#include "text/font.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "game/shell/save_game.h"
#include "game/shell/startup_failure.h"
#include "game/view/decor_types.h"
#include "game/view/entity_cache.h"
#include "game/view/game_wnd.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "sprites/rle_block.h"
#include "persist/thread_manager.h"
#include "command_line_files.h"
#include "game_bars_summary.h"
#include "game_hud.h"
#include "game_screen.h"
#include "game_statistics.h"
#include "game_ui_lines.h"
#include "input_lines.h"
#include "settlement_lines.h"
#include "tool_args.h"
#include "tool_file.h"
#include "ui/headless_host.h"
#include "persist/class_registry.h"

const char kGameHelpNotes[] =
    "Runs the game of FOLDER/data/settings.xml headless: InitGame, Start, Resume,\n"
    "then frames on a stepped clock (from 0, 50 ms a frame) until game time has\n"
    "started N command ticks of 150 ms. The run is exact and repeatable.\n"
    "\n"
    "Options:\n"
    "  --ticks N        command ticks to run (0 to 10000000, default 20)\n"
    "  --real-ms MS     also end the run when the stepped clock reaches MS,\n"
    "                   even while the game is paused\n"
    "  --commands FILE  commands to queue during the run (format below)\n"
    "  --newpf N        the global pathfinder as Config.ini [system] NewPF N\n"
    "                   (0 tiles, 1 tiles while the area graph builds in game\n"
    "                   time, 2 the area graph built at the start)\n"
    "  --hashes         after each tick print \"tick T gametime G\" and the\n"
    "                   sync hash dump ([HASHES] ...)\n"
    "  --map NAME       load the map folder NAME of the game instead of its\n"
    "                   start map (\"dmtool: game run: map NAME: NOTFOUND\"\n"
    "                   when the game has no such map)\n"
    "  --settings FILE  start from FILE instead of data/settings.xml\n"
    "  --save-at T FILE save the game to FILE after tick T (prints \"saved FILE\n"
    "                   tick T gametime G\"); a failed save prints\n"
    "                   \"dmtool: game run: FILE: ERROR\" on standard error, the\n"
    "                   run goes on and the tool exits 1\n"
    "  --load FILE      load the saved game FILE instead of starting; --ticks\n"
    "                   and the command file's ticks count from the load\n"
    "  --replay-out FILE  write the run's replay to FILE at the end\n"
    "  --replay FILE    play the replay FILE to its saved time, printing\n"
    "                   \"replay R gametime G ok\" after each played record, or\n"
    "                   \"DESYNC\" and exit 1 when the live hashes differ from\n"
    "                   the record's; --ticks is ignored\n"
    "  --change-map T MAP [ENTRY]\n"
    "                   after tick T move an adventure's party to the map folder\n"
    "                   MAP, arriving at the area named ENTRY (printing\n"
    "                   \"changed map MAP tick T\", or the error and \"Error\n"
    "                   changing map\"); may be given more than once, in tick\n"
    "                   order. A settings file of an adventure runs the\n"
    "                   adventure game\n"
    "  --record-texts   load the language's translation table (as --frame does)\n"
    "                   and let it record the texts it has no translation for\n"
    "                   into FOLDER/logs/game.loc.xml, as the program does;\n"
    "                   without it no such table is left in FOLDER\n"
    "  --dump           add every map object's dump to the summary, in handle\n"
    "                   order (after \"dumps\")\n"
    "  --ai-map         after the summary, print the computer opponent's map\n"
    "                   analysis (\"[AI map]\": areas, zones, the zone grid a\n"
    "                   row a line, the settlement table)\n"
    "  --view X,Y       the map view's viewport at X,Y (1024 x 634), as for\n"
    "                   frame; input lines are map-window points over it\n"
    "  --score N        with --frame, draw the score pane in mode N (0 none,\n"
    "                   1 military, 2 power, 3 development, 4 overall)\n"
    "  --frame FILE.bmp after the ticks, draw the running game's view (terrain,\n"
    "                   decorations, objects (buildings in their damage state,\n"
    "                   fire and smoke), the console and the help line,\n"
    "                   in the language's font) at --view X,Y (default:\n"
    "                   centred where the game's view is, as the game and its\n"
    "                   scripts' View put it)\n"
    "                   and --size WxH (default 1024x634) as a 16-bit BMP, and\n"
    "                   print \"viewport L T R B\" before the summary\n"
    "  --screen         with --frame: draw the whole game area (the map window\n"
    "                   and every window over it) instead of the view, and\n"
    "                   print \"screen W H\" before the summary\n"
    "  --statistics PAGE with --screen: open the statistics screen on page\n"
    "                   PAGE (0 resources, 1 gold production, 2 units,\n"
    "                   3 scores) before the frame is drawn, and print\n"
    "                   \"statistics players P... page N\" (or \"statistics\n"
    "                   none\")\n"
    "  --hud            build the game screen; after the summary print the\n"
    "                   upper bar's controls (lines below)\n"
    "  --env PREFIX     after the registries print \"env KEY = \"VALUE\"\" per\n"
    "                   environment entry whose key starts with PREFIX, in key\n"
    "                   order\n"
    "  --pass-out FILE  at the end write the map's live pass grid to FILE (a\n"
    "                   \".pass.grid\" file; gate lines as the game has them\n"
    "                   between searches)\n"
    "  --help           this text\n"
    "\n"
    "The game's scripts may end the game for a player (EndGame): once the game\n"
    "is over and its tick limit is reached the run stops before N ticks. An\n"
    "adventure's script that saves (SaveAdventure) or changes the map\n"
    "(ChangeMap) is served between frames as the program's loop serves it,\n"
    "printing \"saved PATH tick T gametime G\" (PATH in the player profile's\n"
    "folder inside FOLDER) or \"changed map MAP tick T\", or the error and\n"
    "\"Error saving game\" / \"Error changing map\".\n"
    "\n"
    "FOLDER is a game folder (one holding data/znConst.ini). FILE paths are\n"
    "taken as the shell gives them: relative to the working folder, or\n"
    "absolute; the paths that the game's data and scripts name stay inside\n"
    "FOLDER. A refused or unreadable file exits 1 with \"dmtool: game run:\n"
    "FILE: ERROR\"; a wrong option or value exits 2 naming it (\"dmtool: game\n"
    "run: --ticks: not a number of ticks\"). Without --record-texts a run\n"
    "writes nothing into FOLDER but what the game itself keeps there (an\n"
    "adventure's store).\n"
    "\n"
    "Command file: one command a line, \"T PLAYER CLASS key=value ...\"; blank\n"
    "lines and lines starting with '#' are skipped.\n"
    "  T       the pump tick that submits the command (it is queued just before\n"
    "          tick T; tick T+1 executes it)\n"
    "  PLAYER  player number 0..15\n"
    "  CLASS   command class name (CZNCmdDefault, CZNCmdUI, CZNCmdSelAdd, ...,\n"
    "          CZNCmdPlayerSurrender: every command class)\n"
    "  fields by their persist tags: modifiers=BITS (1 modifier, 2 replace),\n"
    "          x=N, y=N, handle=N (target object), UIIdx=N (command\n"
    "          description) or cmd=NAME (its name), count=N, h=N (one\n"
    "          handle each), speed, target, cmdid, number, add, item, hGiver,\n"
    "          hItem, hTaker, player, class=NAME, message=TEXT, playersmask,\n"
    "          player1, player2, relations, allied, forget_mask, player_to_quit\n"
    "Input lines: \"T input EVENT X Y [N] [shift] [ctrl]\": just before tick T, in\n"
    "file order, the local input controller gets the map mouse EVENT (enter,\n"
    "leave, move, ldown, lup, ldbl, rdown, mup, wheel with N notches) at the\n"
    "map-window point X,Y with those keys held.\n"
    "Key and mouse lines: \"T key down|up VK [shift] [ctrl] [alt] [char C]\"\n"
    "(decimal virtual key; C a character sent after the key-down) goes to the\n"
    "focused window; \"T mouse EVENT X Y [N] [shift] [ctrl] [alt]\" (EVENT as\n"
    "input's, plus rup, rdbl, mdown) is a game-area point. Both pass the message\n"
    "queue's filters (edge scrolling) and the desktop, as the platform's events\n"
    "do; with them the run builds the game screen on a headless 1024 x 768\n"
    "desktop and serves its message queue once per 50 ms frame.\n"
    "Prompt lines: \"T prompt TEXT\": just before tick T the game's prompt runs\n"
    "TEXT as the in-game console would (a script line, a bare name being a\n"
    "call); what it prints shows in the summary's \"console\" lines. Text that\n"
    "does not compile prints \"prompt T: ERROR\" and the run goes on.\n"
    "\"@MS prompt TEXT\" runs when the stepped clock reaches MS, also while the\n"
    "game is paused.\n"
    "Desktop lines: \"T ui EVENT ...\" (just before tick T) and \"@MS ui EVENT\n"
    "...\" (when the stepped clock reaches MS, also while the game is paused\n"
    "and after it ended: the run then serves frames until the last such line)\n"
    "send `dmtool ui render`'s events and the menu files' click ID, select ID\n"
    "INDEX, choose ID TEXT and dump ID to the game screen's desktop (which\n"
    "the run then builds); a line not understood prints \"ui LINE: not\n"
    "understood\" and the run goes on. On that screen F2 and F3 open the save\n"
    "and load menus over the player profile's folder (loaded when first asked\n"
    "for); their file errors print \"message TEXT\".\n"
    "\n"
    "peer FOLDER --bind A.B.C.D --settings FILE [run options] [peer options]\n"
    "  one machine of a network game over UDP on the real clock: the settings'\n"
    "  players with \"ip\" are the seats, the seat of --bind (the only local\n"
    "  address, bound by every socket) is the local player; --commands gives\n"
    "  its own player's lines only. Prints \"tick T hash 0xH\" at each advance,\n"
    "  \"waiting player P seconds S\", \"dropped player P tick T\", \"desync\n"
    "  tick T\", \"leave player P tick T\", and last \"transport nacks N sent D\n"
    "  received R\". Exit 1 on a desync or at the time limit. Peer options:\n"
    "    --loss PCT, --delay MS, --jitter MS, --dup PCT, --loss-seed N\n"
    "                   received datagrams pass a lossy link (seeded)\n"
    "    --exit-after T vanish silently once tick T is reached\n"
    "    --leave-after T leave in order once tick T is reached (the peers get\n"
    "                   the leave notice)\n"
    "    --fold-at T    fold 1 into the extra hash just after the advance into T\n"
    "    --time-limit S end (exit 1) after S seconds of real time\n"
    "\n"
    "net FOLDER --settings FILE [--keep DIR] [--peer K OPTION [VALUE]]... [options]\n"
    "  runs a \"game peer\" process per player address of the settings, each in\n"
    "  its own copy of FOLDER and config folder (under DIR with --keep, else a\n"
    "  temporary folder removed at the end), with the other options and peer\n"
    "  K's own; prints their lines as \"peer K: LINE\", then \"agree N ticks\"\n"
    "  or \"differ tick T\" (exit 1) over the ticks two or more peers reached.\n"
    "\n"
    "frame FOLDER --map NAME --view X,Y --out FILE.bmp [--size WxH] [--ticks N]\n"
    "  loads map NAME of the game that FOLDER/data/settings.xml names (its\n"
    "  grids, the terrain of assets/terrain/ and the decorations of\n"
    "  assets/decors/decors.ini for the settings' season), opens a W x H game\n"
    "  map window whose viewport is at X,Y (default 1024 x 634, the map window\n"
    "  of a 1024 x 768 game area; the left edge aligns to 4 and the viewport\n"
    "  stays inside the scroll bounds), lets the view's clocks run N command\n"
    "  ticks of 150 ms (default 0) in 50 ms frames, each drawn by the window's\n"
    "  update, then draws once more and writes the window as a 16-bit BMP.\n"
    "  Prints the viewport drawn.\n"
    "\n"
    "Output: the per-tick lines (with --hashes), then the summary: the game,\n"
    "the ticks run, the map (\"map W x H\", or \"map none\"), one line per map\n"
    "object in slot-grid order (rows, columns, entry order: \"object CLASS handle\n"
    "H player P at X,Y health H order METHOD\", units with \"level L\" and\n"
    "buildings with \"damage S\" (0 intact, 1 light, 2 heavy, 3 broken) after the\n"
    "health; fire and smoke are objects of the classes Fire and FireSmoke; a\n"
    "bird's line ends \" z Z air|ground|landing\": its height and whether it\n"
    "flies, stands or lands), one\n"
    "line per settlement of the map's table in index order (\"settlement I\n"
    "\"NAME\" owner P central CLASS at X,Y pop N/MAX loyalty L gold G food F loan\n"
    "N garrison N\": owner -1 and central - at -1,-1 when there is none; loyalty\n"
    "0..1000; gold and food of its store; the loan with its interest; the units\n"
    "in its garrison, which stand on no map cell), running global spells, the\n"
    "players' statuses (\"player N status S\"), \"gameover\" and \"ticklimit\";\n"
    "\"scripts verified in play N\" (script code verified, and so prepared, after\n"
    "the start or load: 0 when every script was ready before play); per\n"
    "playing player \"masks N\" (flag, enemy, view, see, support, control as\n"
    "%08x), \"relations N\" (16 words in hex), \"selection N\" and \"group N G\"\n"
    "(type, kind, control, handles); the controller's \"input primary|secondary|\n"
    "committed|current\" selections; \"console TEXT\" per console line;\n"
    "\"pathfinder CLASS\" (the global pathfinder), for a smart one \"spf areas A\n"
    "links L complex C linkpoints P closed K\" and during its time-sliced build\n"
    "\"spfbuild areas A row R pairs I/P\"; then the\n"
    "game's state dump without the sync trace (game time, command pump, seeds,\n"
    "sync hashes and each synchronised object); the name registries\n"
    "(\"registry groups|named|templates NAME query H members h,h,...\" or \"-\")\n"
    "and the live refreshed queries (\"livequery CLASS handle H refs R interval I\n"
    "next T\"); \"viewlock L\", \"followed H\" (or \"none\"), \"storebin N h ...\"\n"
    "(the kept objects' handles) and \"endgame \\\"TEXT\\\"\" (the end-of-game text);\n"
    "\"viewport L T R B\" of the view and \"fog visible V explvisible E\" (the fog\n"
    "layer's two modes); after the statistics lines, per gate of the map in\n"
    "its order \"gate H state S grille G passable P enemies E friends F\" (state\n"
    "1 open or opening, the grille 0 down to 70 raised, P 1 when units can\n"
    "pass), per area of the map in handle order \"area NAME H circle X Y R\" or\n"
    "\"area NAME H rect L T R B\" (NAME \"-\" when unnamed; an adventure exit adds\n"
    "\" next MAP TARGET enabled E\"), then one line per ship in handle order\n"
    "(\"ship H passengers N/CAP toboard N volley V building B aitrans SIG X,Y\":\n"
    "SIG \"-\" without a pending order); with --dump, \"dumps\" and each map\n"
    "object's dump in\n"
    "handle order, then each settlement's dump after \"settlement I\", in index\n"
    "order.\n"
    "Then each talk request of the wait list in order (\"waitlist CANGO QS QT S\n"
    "T\": arrived, source and target ends, the pair sent) and each live feedback\n"
    "object (\"feedback CLASS handle H at X,Y follows U\", U -1 for none).\n"
    "With the game screen (key or mouse lines, --screen), after the view lines:\n"
    "\"bars shown S class CLASS\" (the auto-hide state and the bar class),\n"
    "\"bar upper|command visible V shown S fade L\" (the command bar with\n"
    "\"buttons N\"), \"bar empty visible V\", one \"button SLOT COMMAND disabled D\n"
    "rect L T R B\" per command button and \"pending none|CLASS [COMMAND]\".\n"
    "After the statistics lines, per hero's formation in creation order:\n"
    "\"formation HERO class NAME members N pending P radius R center X,Y dir DX,DY\n"
    "samples S speed STEP/DUR end T live L\" (the hero's handle, the class name or\n"
    "-, locks, units waiting for a slot, the shape's radius, the sample point and\n"
    "direction, samples since the last destination, the marching speed, the\n"
    "sample's end time, 1 while the march goes on), then \"slot UNIT orig X,Y\n"
    "sample X,Y\" per slot in list order.\n"
    "Then per hero in handle order: \"hero H army N/MAX h,h,... bonus B gained G\n"
    "lastattack T\" (the army's handles in order of joining, - for none; B the\n"
    "bonus the army counts into its levels, G its kill rewards not yet passed to\n"
    "the hero, T the game time of the last attack on the army), then per unit in\n"
    "handle order \"food H F\" (the food the unit carries).\n"
    "With --hud (which builds the game screen), after the summary, each control\n"
    "of the upper bar: \"hud ID TYPE shown S text \\\"TEXT\\\"\" (TYPE the control's kind:\n"
    "SelectionName, SelectionHealthText, SelectionHealth, InfobarText, InfobarIcon,\n"
    "Icon, Thumbnail, Combiner, QueueVisualization, BuildingQueue, Holder,\n"
    "Inventory, BrushSize, BmpScroll, PlayerCombobox), each item of an icon row\n"
    "\"hud-item I CLASS V/M number N words W0 W1 W2 W3\" and after a health bar\n"
    "\"hud-health total T current C\".\n"
    "After the statistics lines, per catapult in handle order: \"catapult H built\n"
    "B frame F crew N target T\" (F -1 once built; N its crew; T the handle of\n"
    "the building it aims at, -1 none).\n"
    "Conversations, after the statistics lines: per conversation window\n"
    "\"conversation NAME shown S current C phrase P candidates I,J finished F\"\n"
    "(candidates \"-\" when none) and per registered conversation its\n"
    "environment entries \"convenv KEY VALUE\" (return value, cycle positions,\n"
    "end mark).\n"
    "Notes, after the conversation lines: per note of the quest log in id order\n"
    "\"note ID map M at X,Y key K\" (M - for none; -1,-1 for no place), then per\n"
    "open window (the notes window, the statistics screen, a shown modal\n"
    "dialog) \"window CLASS\"; the notes window adds per list item \"notes-item\n"
    "I \\\"TITLE\\\" other O selected S\" and \"notes-details \\\"TEXT\\\"\".\n"
    "Last, the open chat window, diplomacy dialog, inn travel map and end dialog:\n"
    "\"window CLASS\" with \"chat-recipient R entry E\", \"chat-line\", per sent line\n"
    "\"chat-history I\", per diplomacy row \"diplomacy-row R player P own WWWW theirs\n"
    "WWWW\", \"innmap-status\" and per inn \"innmap-inn I NAME state S marker\n"
    "L,T,R,B [this] [hovered]\".\n";

namespace {

// Milliseconds of game clock, moved by RunGame alone: set to 0 at its start and raised by 50 a
// frame. The machine's time does not enter it, so a slow frame and a fast one look the same to the
// game.
uint32_t g_clock = 0;
uint32_t SteppedClock() { return g_clock; }

// One timed line of the command file, in one of three forms: a command object, a map mouse event
// held in the plain fields, or a key or mouse line held in `line` with screenInput set. The
// pointer is raw and the struct is copied, so ownership goes by hand: the plan owns a command
// until it is queued, the pointer is then nulled, and RunGame deletes what is left.
struct PlannedCommand {
  // The tick before whose start the line is served. In a local run 0 and 1 both mean before the
  // first tick, as the loop compares this with the ticks run plus one.
  uint32_t tick;
  CZNCmdBase* command;  // null for an input, key or mouse line
  int32_t event = 0, x = 0, y = 0, n = 0;
  bool shift = false, ctrl = false;
  bool screenInput = false;  // a key or mouse line (in `line`)
  ToolInputLine line;
};

bool ParseNumber(const std::string& text, int64_t* out);

// The map mouse events of input lines, by name.
bool InputEventByName(const std::string& name, int32_t* out) {
  static const struct {
    const char* name;
    int32_t event;
  } kEvents[] = {{"enter", kInputEnter}, {"leave", kInputLeave}, {"move", kInputMove},
                 {"ldown", kInputLDown}, {"lup", kInputLUp},     {"ldbl", kInputLDouble},
                 {"rdown", kInputRDown}, {"mup", kInputMUp},     {"wheel", kInputWheel}};
  for (const auto& e : kEvents)
    if (name == e.name) return *out = e.event, true;
  return false;
}

// "T input EVENT X Y [N] [shift] [ctrl]"
std::string ParseInputLine(std::istringstream& in, uint32_t tick, PlannedCommand* out) {
  // The stream must already stand behind the tick and the word input, as ParseLine leaves it. An
  // error text comes back on failure, an empty string on success; LoadCommands drops the record on
  // failure, so half-filled fields do not matter.
  std::string eventName, xText, yText, word;
  int64_t x, y, n;
  if (!(in >> eventName >> xText >> yText)) return "expected \"T input EVENT X Y\"";
  if (!InputEventByName(eventName, &out->event)) return "unknown input event \"" + eventName + "\"";
  // Both coordinates are read as text first so that the error can quote them. The limits are those
  // of a signed 16-bit number, so negative points are accepted.
  if (!ParseNumber(xText, &x) || !ParseNumber(yText, &y) || x < -32768 || x > 32767 || y < -32768 || y > 32767)
    return "bad point \"" + xText + " " + yText + "\"";
  out->x = static_cast<int32_t>(x);
  out->y = static_cast<int32_t>(y);
  // The optional words may come in any order and a repeated number replaces the earlier one: "3
  // shift -2" ends with n = -2 and shift held.
  while (in >> word) {
    if (word == "shift") {
      out->shift = true;
    } else if (word == "ctrl") {
      out->ctrl = true;
    } else if (ParseNumber(word, &n) && n >= -1000 && n <= 1000) {
      out->n = static_cast<int32_t>(n);
    } else {
      return "bad input word \"" + word + "\"";
    }
  }
  out->tick = tick;
  out->command = nullptr;
  return std::string();
}

int32_t ClassIdByName(const std::string& name) {
  for (int32_t id = 0; id < kCmdClassIdCount; ++id)
    if (name == GetCommandClassName(id)) return id;
  return -1;
}

// Numbers of the command file, in the command line's notation.
bool ParseNumber(const std::string& text, int64_t* out) { return ParseToolInteger(text, INT64_MIN, INT64_MAX, out); }

// Sets one field by its persist tag; false when the class has no such field
// or the value does not fit.
bool SetField(CZNCmdBase* command, const std::string& key, int64_t value) {
  // KindOf gives null for a command of another class, so each branch pairs a class test with a key
  // test and, for most fields, a range test. When a test fails the chain moves on, which lets a
  // use-item command with another key still reach the CZNCmdUser branches if it is one. Falling
  // off the end reports the field as bad.
  auto* user = KindOf<CZNCmdUser>(command);
  auto* ui = KindOf<CZNCmdUI>(command);
  auto* multiple = KindOf<CZNCmdUIMultiple>(command);
  // The flags are worked out on the 64-bit value before it is narrowed, so 70000 is refused for a
  // handle instead of being stored as 4464.
  const bool isU16 = value >= 0 && value <= 0xFFFF;
  const bool isU8 = value >= 0 && value <= 0xFF;
  const bool isI32 = value >= INT32_MIN && value <= INT32_MAX;
  const int32_t v = static_cast<int32_t>(value);
  if (auto* use = KindOf<CZNCmdUseItem>(command); use && key == "item" && isU16) {
    use->item = static_cast<uint16_t>(value);
  } else if (user && key == "modifiers" && value >= 0 && value <= 3) {
    // Bit 0 and bit 1 go to separate fields: 2 gives modifier 0 and replace 1, and 3 sets both.
    user->modifier = value & 1;
    user->replace = (value >> 1) & 1;
  } else if (user && (key == "x" || key == "y") && isI32) {
    (key == "x" ? user->x : user->y) = v;
  } else if (user && key == "handle" && isU16) {
    user->target = static_cast<uint16_t>(value);
  } else if (ui && key == "UIIdx") {
    ui->info = g_cmdRegistry->GetCommandInfo(v);
    return ui->info != nullptr;
  } else if (multiple && key == "count" && isU8) {
    multiple->count = static_cast<uint8_t>(value);
  } else if (auto* c = KindOf<CZNCmdCancelCmd>(command); c && (key == "target" || key == "cmdid")) {
    // The target is a 16-bit handle and gets its own range test. The two sides of the conditional
    // below assign to different fields and are cast to void to give it one type.
    if (key == "target" && !isU16) return false;
    (key == "target" ? void(c->object = static_cast<uint16_t>(value)) : void(c->cmdId = v));
  } else if (auto* sp = KindOf<CZNCmdSetSpeed>(command); sp && key == "speed" && isI32) {
    sp->speed = v;
  } else if (CZNCmdSelAdd* sel = KindOf<CZNCmdSelAdd>(command) ? KindOf<CZNCmdSelAdd>(command)
                                                                  : KindOf<CZNCmdSelRemove>(command);
             sel && key == "h" && isU16) {
    sel->handles.push_back(static_cast<uint16_t>(value));  // SelAdd and SelRemove, one "h" each
  } else if (auto* sc = KindOf<CZNCmdSelShortcut>(command); sc && (key == "number" || key == "add") && isU8) {
    (key == "number" ? sc->number : sc->add) = static_cast<uint8_t>(value);
  } else if (auto* sn = KindOf<CZNCmdSelSetNum>(command); sn && key == "number" && isU8) {
    sn->number = static_cast<uint8_t>(value);
  } else if (auto* g = KindOf<CZNCmdGiveItem>(command); g && isI32 &&
             (key == "hGiver" || key == "hItem" || key == "hTaker" || key == "x" || key == "y")) {
    // The branch lets 32-bit numbers through for the sake of x and y; the three keys that start
    // with h name handles and must fit 16 bits as well.
    if (key[0] == 'h' && !isU16) return false;
    if (key == "hGiver") g->giver = static_cast<uint16_t>(value);
    if (key == "hItem") g->item = static_cast<uint16_t>(value);
    if (key == "hTaker") g->taker = static_cast<uint16_t>(value);
    if (key == "x") g->dest.x = v;
    if (key == "y") g->dest.y = v;
  } else if (auto* so = KindOf<CZNCmdSummonObject>(command); so && isI32 && (key == "player" || key == "x" || key == "y")) {
    (key == "player" ? so->summonPlayer : key == "x" ? so->point.x : so->point.y) = v;
  } else if (auto* ch = KindOf<CZNChatMessage>(command); ch && isI32 && (key == "playersmask" || key == "x" || key == "y")) {
    if (key == "playersmask" && !isU16) return false;
    if (key == "playersmask") ch->playersMask = static_cast<uint16_t>(value);
    if (key == "x") ch->location.x = v;
    if (key == "y") ch->location.y = v;
  } else if (auto* d = KindOf<CZNDiplomacyChange>(command); d && isI32 &&
             (key == "player1" || key == "player2" || key == "relations" || key == "allied")) {
    (key == "player1" ? d->player1 : key == "player2" ? d->player2 : key == "relations" ? d->relations : d->allied) = v;
  } else if (auto* ns = KindOf<CZNNetworkSplit>(command); ns && key == "forget_mask" && isI32) {
    ns->forgetMask = v;
  } else if (auto* q = KindOf<CZNPlayerWantsToQuit>(command); q && isI32 && (key == "player" || key == "player_to_quit")) {
    (key == "player" ? q->quitPlayer : q->playerToQuit) = v;
  } else if (auto* qo = KindOf<CZNPlayerWantsToQuitOld>(command); qo && key == "player" && isI32) {
    qo->quitPlayer = v;
  } else {
    return false;
  }
  return true;
}

// Sets one text field ("cmd" names a command-bar order's description,
// "class" a summoned class, "message" a message or chat line); false when
// the class has no such field.
bool SetTextField(CZNCmdBase* command, const std::string& key, const std::string& value) {
  if (auto* ui = KindOf<CZNCmdUI>(command); ui && key == "cmd") {
    ui->info = g_cmdRegistry->GetCommandInfoByName(value.c_str());
    return ui->info != nullptr;
  }
  if (auto* so = KindOf<CZNCmdSummonObject>(command); so && key == "class") {
    so->className = value;
  } else if (auto* m = KindOf<CZNCmdMessage>(command); m && key == "message") {
    m->message = value;
  } else if (auto* ch = KindOf<CZNChatMessage>(command); ch && key == "message") {
    ch->message = value;
  } else if (auto* old = KindOf<CZNChatMessageOld>(command); old && key == "message") {
    old->message = value;
  } else {
    return false;
  }
  return true;
}

// One line of the command file; an error text (empty on success).
std::string ParseLine(const std::string& line, CZNBasicGame* game, PlannedCommand* out) {
  // The second word decides the form: input, a key or mouse verb, or a player number. The third
  // word is required in each form, so it is read here even though the first two forms parse it
  // again themselves.
  std::istringstream in(line);
  std::string tickText, playerText, className;
  if (!(in >> tickText >> playerText >> className)) return "expected \"T PLAYER CLASS\"";
  int64_t tick, player;
  // The upper bound makes the later casts to 32 bits lossless.
  if (!ParseNumber(tickText, &tick) || tick < 0 || tick > UINT32_MAX) return "bad tick \"" + tickText + "\"";
  if (playerText == "input") {
    // The stream above has already eaten the word after the verb, which here is the event name. A
    // second stream over the same line skips the tick and the verb and leaves the event as the
    // next word.
    std::istringstream rest(line);
    std::string skip;
    rest >> skip >> skip;
    return ParseInputLine(rest, static_cast<uint32_t>(tick), out);
  }
  if (IsToolInputVerb(playerText)) {
    std::istringstream rest(line);
    std::string skip;
    rest >> skip >> skip;
    out->tick = static_cast<uint32_t>(tick);
    out->command = nullptr;
    out->screenInput = true;
    return ParseToolInputLine(playerText, rest, &out->line);
  }
  if (!ParseNumber(playerText, &player) || player < 0 || player > 15)
    return "bad player \"" + playerText + "\"";
  int32_t id = ClassIdByName(className);
  // The unique_ptr frees the half-built command on the error returns below. A negative id skips
  // the registry and ends in the same unknown-class error as a registry that makes nothing.
  std::unique_ptr<CZNCmdBase> command(id < 0 ? nullptr : g_cmdRegistry->CreateCommandObject(id));
  if (!command) return "unknown command class \"" + className + "\"";
  std::string field;
  // Fields are split at white space, so a text value cannot hold a blank. Within a field the first
  // equals sign ends the key and later ones belong to the value: message=a=b gives the text a=b.
  while (in >> field) {
    size_t eq = field.find('=');
    int64_t value;
    if (eq == std::string::npos) return "bad field \"" + field + "\"";
    const std::string key = field.substr(0, eq), text = field.substr(eq + 1);
    // The form of the value picks the setter: handle=12 parses as an integer and goes to SetField,
    // while class=Peasant does not and goes to SetTextField.
    const bool set = ParseNumber(text, &value) ? SetField(command.get(), key, value)
                                               : SetTextField(command.get(), key, text);
    if (!set) return "bad field \"" + field + "\"";
  }
  auto* ui = KindOf<CZNCmdUI>(command.get());
  if (ui && !ui->info) return "a command-bar order needs UIIdx or cmd";
  command->SetPlayer(game->GetPlayer(static_cast<int32_t>(player)));
  out->tick = static_cast<uint32_t>(tick);
  // From here the plan owns the object; a copy of the record shares the pointer and must not
  // delete it too.
  out->command = command.release();
  return std::string();
}

// Parses the whole file before the first frame, so one bad line stops the run before it plays. The
// return value is an exit status, 0 on success. On an error the commands parsed so far stay in
// *out for RunGame to delete. Prompt and desktop lines do not land in *out: the functions that
// take them keep them for RunToolPromptLines and RunToolUiLines.
int LoadCommands(const std::string& path, CZNBasicGame* game, std::vector<PlannedCommand>* out) {
  std::string text;
  if (const char* err = ReadWholeFile(path, &text)) return ToolFail(err, path);
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    // A true result means the line was a prompt line, well formed or not, and e tells which. This
    // test comes before ParseLine, which would read the word prompt as a bad player number and the
    // @MS form as a bad tick. Desktop lines below follow the same contract.
    if (std::string e; TakeToolPromptLine(line, &e)) {
      if (!e.empty()) return ToolFail(ERR_BADPARAMS, path + ":" + std::to_string(number) + ": " + e);
      continue;
    }
    if (std::string e; TakeToolUiLine(line, &e)) {
      if (!e.empty()) return ToolFail(ERR_BADPARAMS, path + ":" + std::to_string(number) + ": " + e);
      continue;
    }
    PlannedCommand planned;
    std::string error = ParseLine(line, game, &planned);
    if (!error.empty())
      return ToolFail(ERR_BADPARAMS, path + ":" + std::to_string(number) + ": " + error);
    out->push_back(planned);
  }
  // Lines of one tick are queued in file order.
  std::stable_sort(out->begin(), out->end(),
                   [](const PlannedCommand& a, const PlannedCommand& b) { return a.tick < b.tick; });
  return 0;
}

// File options hold absolute paths (as the shell meant them); the game
// reaches them through CommandLineGamePath.
struct RunOptions {
  std::string folder;
  uint32_t ticks = 20;
  TZNBasicGameSettings* prebuilt = nullptr;  // settings made by the caller (owned by the run)
  std::string commands;
  std::string map;
  std::string settings;  // empty: the game folder's data/settings.xml
  bool hashes = false;
  bool recordTexts = false;
  // Kept apart from saveTick because 0 is a valid tick to save at.
  bool saveAt = false;
  uint32_t saveTick = 0;
  // The absolute path, which still holds after the change of working folder.
  std::string saveFile;
  std::string saveName;  // as given, for the "saved" line
  std::string load;
  std::string replayOut;
  std::string replay;
  struct MapChange {
    uint32_t tick = 0;
    std::string map, entry;
  };
  // In tick order: ParseRunOptions refuses an earlier tick after a later one, and the run loop
  // relies on it by walking the list with one index.
  std::vector<MapChange> changes;
  bool dump = false;
  bool aiMap = false;
  // Tells a given --view from the default, as 0,0 is a valid point.
  bool view = false;
  // --frame: the running game's view drawn after the ticks.
  std::string frameOut;
  // -1 leaves the score panes as the game has them, since 0 is a mode of its own.
  int32_t score = -1;  // --score: the panes' score mode in the frame
  int32_t viewX = 0, viewY = 0;
  int32_t width = 1024, height = 634;
  // --screen: --frame draws the whole game area.
  bool screen = false;
  int32_t statistics = -1;  // --statistics: the statistics screen's page over the screen
  bool hud = false;  // --hud: the upper bar's controls after the summary
  std::string passOut;  // --pass-out: the live pass grid written at the end
  // --random TEMPLATE: a random-map game of "Packs/RandomMap" (with
  // --mapsize, --slots, --seed, --no) in place of the settings file.
  bool randomMap = false;
  RandomMapToolOptions random;
  // Run right after the game's start in place of the ticks and the summary
  // (`map random` writes the started game's map); its exit code counts.
  std::function<int()> afterStart;
  // Signed and 64 bits wide, so that -1 stays apart from the clock values when it is compared with
  // the unsigned g_clock.
  int64_t realMs = -1;  // --real-ms: the stepped clock's end, -1 none
};

int DrawGameFrame(const RunOptions& o);

// At 150 ms a tick the limit is 1500000000 ms of game time, which fits a signed 32-bit number (up
// to 2147483647).
constexpr int64_t kMaxTicks = 10000000;
// Viewport corners: far outside any map, and still clear of overflow.
constexpr int64_t kMinPoint = INT32_MIN / 2, kMaxPoint = INT32_MAX / 2;

// Fills *o from the words after the subcommand and returns 0 or the exit status to leave with.
// Nothing is opened here, but file paths are made absolute, since OpenFolder changes the working
// folder later. Two options write outside *o: --env through SetEnvLinesPrefix and --newpf straight
// into g_config.
int ParseRunOptions(const ToolArgs& args, RunOptions* o) {
  const std::string notTicks = "not a number of ticks";
  // Each entry has the option's name, the words it takes and a handler that returns an error text,
  // empty when the value is good. Brackets in the words mark an optional one, as ENTRY of
  // --change-map.
  std::vector<ToolOption> options = {
      ToolFlagOption("--hashes", &o->hashes),
      ToolFlagOption("--dump", &o->dump),
      ToolFlagOption("--ai-map", &o->aiMap),
      ToolFlagOption("--record-texts", &o->recordTexts),
      ToolFlagOption("--screen", &o->screen),
      ToolFlagOption("--hud", &o->hud),
      {"--env", "PREFIX", [](const ToolArgs& v) { return SetEnvLinesPrefix(v[0]), std::string(); }},
      ToolIntegerOption("--real-ms", "MS", 0, INT32_MAX, "not a time in ms", &o->realMs),
      ToolIntegerOption("--ticks", "N", 0, kMaxTicks, notTicks, &o->ticks),
      ToolPathOption("--commands", "FILE", &o->commands),
      ToolIntegerOption("--newpf", "N", 0, 2, "not a NewPF value (0 to 2)", &g_config.newPF),
      ToolTextOption("--map", "NAME", &o->map),
      ToolPathOption("--pass-out", "FILE", &o->passOut),
      {"--view", "X,Y",
       [o](const ToolArgs& v) -> std::string {
         int64_t x = 0, y = 0;
         if (!ParseToolPair(v[0], ',', kMinPoint, kMaxPoint, &x, &y)) return "not a point X,Y";
         o->viewX = static_cast<int32_t>(x);
         o->viewY = static_cast<int32_t>(y);
         o->view = true;
         return "";
       }},
      ToolPathOption("--settings", "FILE", &o->settings),
      {"--save-at", "T FILE",
       [o, notTicks](const ToolArgs& v) -> std::string {
         int64_t t = 0;
         if (!ParseToolInteger(v[0], 0, kMaxTicks, &t)) return notTicks;
         if (v[1].empty()) return "expects T FILE";
         o->saveAt = true;
         o->saveTick = static_cast<uint32_t>(t);
         o->saveFile = ToolAbsolutePath(v[1]);
         o->saveName = v[1];
         return "";
       }},
      {"--change-map", "T MAP [ENTRY]",
       [o, notTicks](const ToolArgs& v) -> std::string {
         int64_t t = 0;
         if (!ParseToolInteger(v[0], 0, kMaxTicks, &t)) return notTicks;
         RunOptions::MapChange c;
         c.tick = static_cast<uint32_t>(t);
         c.map = v[1];
         if (v.size() > 2) c.entry = v[2];
         // Equal ticks are allowed and keep their order: 10 then 10 passes, 10 then 5 is refused.
         if (!o->changes.empty() && o->changes.back().tick > c.tick) return "not in tick order";
         o->changes.push_back(c);
         return "";
       }},
      ToolPathOption("--load", "FILE", &o->load),
      ToolPathOption("--replay-out", "FILE", &o->replayOut),
      ToolPathOption("--replay", "FILE", &o->replay),
      ToolPathOption("--frame", "FILE.bmp", &o->frameOut),
      ToolIntegerOption("--score", "N", 0, 4, "not a score mode 0 to 4", &o->score),
      ToolIntegerOption("--statistics", "PAGE", 0, 3, "not a statistics page 0 to 3", &o->statistics),
      ToolPairOption("--size", "WxH", 'x', 1, CZNView::kMaxWidth, "not a size WxH", &o->width, &o->height),
  };
  // Naming a template switches the run to a random map: RunGameCommand sees the flag and builds
  // the settings itself, so RunGame loads no settings file.
  options.push_back({"--random", "TEMPLATE", [o](const ToolArgs& v) {
                        o->randomMap = true;
                        o->random.templ = v[0];
                        return std::string();
                      }});
  AddRandomMapToolOptions(&o->random, &options);
  ToolArgs positional;
  if (int status = ParseToolArgs(args, 1, options, &positional)) return status;
  if (int status = CheckPositional(positional, 1, 1, "FOLDER")) return status;
  // --size checks both numbers against the largest width, so the height needs its own limit here.
  // The message is the same one the option gives.
  if (o->height > CZNView::kMaxHeight) return ToolUsageError("--size: not a size WxH");
  if (o->screen && o->frameOut.empty()) return ToolUsageError("--screen needs --frame FILE.bmp");
  if (o->statistics >= 0 && !o->screen) return ToolUsageError("--statistics needs --screen");
  o->folder = positional[0];
  return 0;
}

// The game folder's file layer and constants. The tool works inside the
// folder, as the program does; files named on the command line stay
// reachable through the command-line mount.
int OpenFolder(const std::string& folder) {
  // The checks run while the shell's working folder is still in force, because a relative folder
  // name would mean something else after the change below. The order after it matters too: the
  // mount table comes first, then the two mounts, then znConst.ini, which is read by a path inside
  // the folder. A failure half way leaves the earlier steps standing, and RunGameCommand calls
  // CloseFolder in that case as well.
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return ToolFail(ERR_PATHNOTFOUND, folder);
  if (!std::filesystem::is_directory(folder, ec)) return ToolFailWhy(folder, "not a folder");
  if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / "data" / "znConst.ini", ec))
    return ToolFailWhy(folder, "not a game folder (no data/znConst.ini in it)");
  // The working folder belongs to the whole process and CloseFolder does not put it back, so paths
  // given relative to the old one must be absolute by now.
  std::filesystem::current_path(folder, ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, folder);
  FileMountTableInit(32);
  if (const char* err = MountWin32FileService()) return ToolFail(err, "file service");
  if (const char* err = MountCommandLineFiles()) return ToolFail(err, "file service");
  g_constIni = new CHashIni(32, 128, nullptr, false);
  if (const char* err = g_constIni->Load("data/znConst.ini")) return ToolFail(err, folder + "/data/znConst.ini");
  return 0;
}

// Undoes OpenFolder in reverse order and is also called when that stopped early. Deleting a null
// pointer does nothing, and the pointer is cleared so that nobody reads freed constants.
void CloseFolder() {
  delete g_constIni;
  g_constIni = nullptr;
  UnmountCommandLineFiles();
  UnmountWin32FileService();
  FileMountTableFree();
}

// The name registries' entries in registry order ("registry KIND NAME query
// H members h,h,..."), then the live refreshed queries ("livequery CLASS
// handle H refs R interval I next T").
void PrintQueries() {
  const std::pair<const char*, NameRegistry*> registries[] = {{"groups", GetGroupsRegistry()},
                                                              {"named", GetNamedObjectsRegistry()},
                                                              {"templates", GetTemplateNamedObjectsRegistry()}};
  for (const auto& [kind, registry] : registries) {
    if (!registry) continue;
    for (const auto& [name, q] : registry->Entries()) {
      std::string members;
      // The comma goes in front of each handle but the first, so 4 and 9 give "4,9" and an empty
      // result stays empty for the dash below.
      for (uint16_t h : q->result.handles) members += (members.empty() ? "" : ",") + std::to_string(h);
      std::printf("registry %s %s query %u members %s\n", kind, name.c_str(), unsigned(q->handle),
                  members.empty() ? "-" : members.c_str());
    }
  }
  for (size_t k = 0; k < static_cast<size_t>(QueryListKind::kCount); ++k) {
    for (CZNAQuery* q : QueryInstances(static_cast<QueryListKind>(k)))
      std::printf("livequery %s handle %u refs %d interval %d next %d\n", q->GetClassName(), unsigned(q->handle),
                  q->refcount, q->GetRefreshInterval(), q->GetNextRefresh());
  }
}

// Finishes a line that the caller has begun: it starts with a blank and ends with the newline, so
// the label must be printed first.
void PrintHandles(const CZNSelection& s) {
  std::printf(" type %d kind %d control %d handles", s.type, s.kind, s.control);
  for (uint16_t h : s.handles) std::printf(" %u", h);
  std::printf("\n");
}

// The players taking part: masks, relations, selection and groups; the
// local controller's four selections; the console's lines.
void PrintPlayerState(CZNGame* game) {
  // Players not taking part are skipped, while a printed relations line still has sixteen words,
  // one a slot, so a position in it is a player number.
  for (int32_t n = 0; n < 16; ++n) {
    const CZNPlayer* p = game->GetPlayer(n);
    if (!p || p->status == kPlayerNotPlaying) continue;
    std::printf("masks %d flag %08x enemy %08x view %08x see %08x support %08x control %08x\n", n, p->playerflag,
                p->enemyflags, p->viewflags, p->seeflags, p->supportflags, p->controlflags);
    std::printf("relations %d", n);
    for (int32_t j = 0; j < 16; ++j) std::printf(" %x", static_cast<uint32_t>(p->relations[j]));
    std::printf("\nselection %d", n);
    PrintHandles(p->selection);
    for (int32_t g = 0; g < 10; ++g) {
      if (!p->groups[g].Count()) continue;
      std::printf("group %d %d", n, g);
      PrintHandles(p->groups[g]);
    }
  }
  if (UserInput* input = game->GetInput()) {
    const struct {
      const char* name;
      const CZNSelection* s;
    } kSel[] = {{"primary", &input->primary}, {"secondary", &input->secondary},
                {"committed", &input->committed}, {"current", &input->current}};
    for (const auto& k : kSel) {
      std::printf("input %s", k.name);
      PrintHandles(*k.s);
    }
  }
  if (CZNConsole* console = game->GetConsole())
    for (int32_t i = 0; i < console->GetUsedLines(); ++i) std::printf("console %s\n", console->GetLine(i)->GetText());
}

// Script code verified before play began (the start or the load).
uint64_t g_verifiedAtStart = 0;

// The text comes from a fixed sequence of printers, so moving a call changes the output even where
// the game's state is the same. PrintHudSummary and PrintAIMapAnalysis are not called here:
// RunGame adds them after this returns.
void PrintSummary(CZNGame* game, bool dump) {
  std::printf("game %s\n", game->GetGameName().c_str());
  std::printf("ticks %u gametime %u\n", game->GetGameTime().GetTickCounter(),
              game->GetGameTimeValue());
  std::printf("records %u\n", static_cast<uint32_t>(game->GetReplayRecord().ticks.size()));
  // The world: the map's size, then each map object in slot-grid order.
  if (CZNMap* map = GetCurrentMap()) {
    std::printf("map %d x %d\n", map->Width(), map->Height());
    // The slots form rows of 128, so this index runs along one row after the other; a slot can
    // hold several objects, linked through next.
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i) {
      for (MapSlotObj* o = map->slots[i].first; o; o = o->next)
        std::fputs(WithFlightState(o, SummaryObjectLine(o)).c_str(), stdout);
    }
    std::fputs(SettlementLines().c_str(), stdout);
  } else {
    std::printf("map none\n");
  }
  // Running global spells follow the world's lines.
  if (g_globalSpells) {
    // The time is read once, so the running test and the time left of each spell are judged at the
    // same moment.
    const int32_t now = g_globalSpells->Now();
    for (const GlobalSpell& s : g_globalSpells->Spells())
      if (g_globalSpells->IsRunning(s, now))
        std::printf("spell %d site %u player %d left %d\n", s.spell_type, unsigned(s.stonehenge), s.player_id,
                    g_globalSpells->Remaining(s, now));
  }
  // Players of the game: status (0 not playing, 1 playing, 2 lost, 3 won).
  for (int32_t n = 0; n < 16; ++n)
    if (const CZNPlayer* p = game->GetPlayer(n); p && p->status != kPlayerNotPlaying)
      std::printf("player %d status %d\n", n, p->status);
  std::printf("gameover %d\nticklimit %u\n", game->IsGameOver() ? 1 : 0, GetTickLimit());
  // A difference of two counter readings: with 40 verifications by the end of the start and 43
  // now, it prints 3.
  std::printf("scripts verified in play %llu\n",
              static_cast<unsigned long long>(ScriptCodeVerificationCount() - g_verifiedAtStart));
  PrintPlayerState(game);
  PrintAISummary(game);
  PrintZoomMapSummary();
  PrintPathfinderSummary();
  std::fputs(game->DumpStateText(false).c_str(), stdout);
  PrintQueries();
  PrintEnvLines();
  PrintScriptSummary(game);
  PrintViewSummary(game);
  PrintBarsSummary(game);
  PrintStatsSummary(game);
  PrintConversationSummary();
  PrintNoteLines();
  PrintGateLines();
  PrintAreaLines();
  PrintConvWaitSummary();
  PrintShipSummary();
  PrintCatapultSummary();
  PrintFormationSummary();
  PrintHeroSummary();
  PrintWindowLines();
  if (dump) {
    std::printf("dumps\n");
    std::fputs(DumpMapObjectsByHandle(GetCurrentMap()).c_str(), stdout);
    std::fputs(SettlementDumps().c_str(), stdout);
  }
}

// The game's own lookup of a map folder by name (in the game's Maps
// folder): null when its map.xml is there, else "NOTFOUND" or the mount's
// error ("ACCESSDENIED" for a name that would leave the folder).
const char* FindMap(const std::string& gamePath, const std::string& map) {
  // Tries the name before a game is created. Both mounts are temporary and are undone in reverse
  // order before the answer is returned, so the game can make its own later. A game path that does
  // not mount ends the search with that error. A mounted folder alone is not proof enough: map.xml
  // must be in it.
  if (const char* err = MountCurrentGame(gamePath.c_str())) return err;
  const char* err = MountMapFolder(map.c_str());
  if (!err && !FileExists("CurrentMap/map.xml")) err = ERR_NOTFOUND;
  UnmountMapFolder();
  UnmountCurrentGame();
  return err;
}

bool g_desync = false;
// The index counts from 0 and is printed from 1, so index 0 shows as replay 1. The first mismatch
// is printed and later ones are silent. g_desync then ends RunGame's loop and makes its exit
// status 1.
void PrintReplayTick(int32_t index, int32_t gameTime, bool same) {
  if (!same) {
    if (!g_desync) std::printf("DESYNC replay %d gametime %d\n", index + 1, gameTime);
    g_desync = true;
    return;
  }
  std::printf("replay %d gametime %d ok\n", index + 1, gameTime);
}

// With --frame the run has the resource cache and the language's fonts, so
// that the console and the help line are drawn over the map; with
// --record-texts the language's table records the texts it lacks.
struct FrameFonts {
  bool on = false;
  FrameFonts(bool wanted, bool recordTexts) : on(wanted) {
    if (!on) return;
    // The locator comes before the glyph cache and the fonts, and the destructor takes them down
    // in the opposite order.
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CreateGlyphBlendCache();
    FindToolLanguageFonts(recordTexts);
  }
  ~FrameFonts() {
    if (!on) return;
    ReleaseLanguageFolders();
    DestroyGlyphBlendCache();
    DestroyResourceLocator();
  }
};

// Runs one game from set-up to tear-down. The first part picks a source (saved game, replay or
// settings) and leaves the game in g_shell; the loop steps the clock, feeds input and calls Frame;
// the rest writes the requested files and text. Most errors do not return at once: they set
// status, later steps are skipped while it is nonzero, and control still reaches the clean-up. The
// exception is a failure of InitGameData, which returns directly.
int RunGame(const RunOptions& o) {
  // Both are globals, so a second run in the same process must not see the first one's values.
  g_clock = 0;
  g_desync = false;
  // The assets pack ("assets/"), as the program mounts it from Config.ini.
  CHashIni config(16, 64, nullptr, false);
  // Load gives null on success, so the packs follow Config.ini when it was read and MountPacks
  // gets null otherwise.
  MountPacks(config.Load("Config.ini") ? nullptr : &config);
  ReadToolAIEnabled();
  SetRealTimeClock(GetPeerRunHooks().clock ? GetPeerRunHooks().clock : SteppedClock);
  InstallGameShellHooks();
  // The class table saves and replays are written with, as the program's.
  RegisterGameClasses();
  // A local object whose destructor runs when RunGame returns, after the clean-up at the end, so
  // the fonts outlive the game that draws with them.
  FrameFonts fonts(!o.frameOut.empty() || o.recordTexts || o.hud, o.recordTexts);
  if (const char* err = InitGameData()) return ToolFail(err, "game data");
  // The files named on the command line, as the game's loaders reach them.
  auto gamePath = [](const std::string& file) { return file.empty() ? file : CommandLineGamePath(file); };
  const std::string settingsPath = o.settings.empty() ? "data/settings.xml" : gamePath(o.settings);
  const std::string loadPath = gamePath(o.load), replayPath = gamePath(o.replay);
  const std::string savePath = gamePath(o.saveFile), replayOutPath = gamePath(o.replayOut);
  int status = 0;
  // Kept apart from status so that a failed save does not stop the loop, yet still decides the
  // exit code when nothing else failed.
  int saveStatus = 0;
  const char* err = nullptr;
  // A restored game comes with its state, so InitGame and Start are left out for it and it goes
  // straight to Resume.
  const bool restored = !o.load.empty() || !o.replay.empty();
  if (!o.load.empty()) {
    if ((err = LoadGame(loadPath.c_str()))) status = ToolFail(err, o.load);
  } else if (!o.replay.empty()) {
    SetReplayTickObserver(PrintReplayTick);
    if ((err = LoadReplay(replayPath.c_str()))) status = ToolFail(err, o.replay);
  } else {
    // Settings made by the caller skip the file. Whichever way they came, they are deleted on the
    // error branches below or handed to g_shell, which keeps them until the clean-up.
    TZNBasicGameSettings* settings = o.prebuilt;
    // The settings name the game folder, whose pack is read too: a refusal
    // names the file that failed (the settings file only when it did).
    WatchMissingFiles();
    ForgetMissingFile();
    if (!settings && (err = LoadSettingsFile(settingsPath.c_str(), &settings))) {
      delete settings;
      const std::string cause = StartFailureCause(err);
      // The error names the recorded cause if there is one, else the settings file: the fixed path
      // when --settings was not given, otherwise the path from the command line.
      status = ToolFail(err, !cause.empty() ? cause : o.settings.empty() ? settingsPath : o.settings);
    } else if (!o.map.empty() && (err = FindMap(settings->gamepath, o.map))) {
      delete settings;
      status = ToolFail(err, "map " + o.map);
    } else {
      if (!o.map.empty()) settings->gamedata.start_map = o.map;
      if (GetPeerRunHooks().adjust) GetPeerRunHooks().adjust(settings);
      // From here the settings belong to g_shell and are freed after the game that was started
      // with them.
      g_shell.settings = settings;
      // The kind of the settings picks the game class. Multiplayer settings count here just when a
      // peer run is active; in a plain run they fall through to the tests below, so a network
      // game's settings can also be played by one local process.
      if (GetPeerRunHooks().active && KindOf<TZNGameMultiSettings>(settings)) {
        g_shell.game = new CZNGameMultiplayer();
      } else if (KindOf<TZNGameAdvSettings>(settings)) {
        g_shell.game = new CZNGameAdv();
      } else {
        g_shell.game = new CZNGameSingle();
      }
    }
  }
  // May be null when a step above failed. The error on the next line is added just when nothing
  // has been reported yet, and the steps that run the game depend on status being 0.
  auto* game = KindOf<CZNGame>(g_shell.game);
  if (!status && !game) status = ToolFail(ERR_WHATAMESS, "game");
  // Parsed after the game object exists, because each command is bound to one of its players, and
  // before InitGame, so in a fresh start a bad line is reported before the game is started.
  std::vector<PlannedCommand> planned;
  if (!status && !o.commands.empty()) status = LoadCommands(o.commands, game, &planned);
  // Key and mouse lines and --screen need the game's screen on a desktop.
  std::unique_ptr<GameRunScreen> screen;
  // HasToolUiLines can answer once LoadCommands has met the desktop lines, so this test cannot
  // move up.
  bool wantScreen = o.screen || o.hud || HasToolUiLines();
  for (const PlannedCommand& p : planned) wantScreen = wantScreen || p.screenInput;
  // Built before InitGame and told of the start by GameStarted after Resume, so the game comes up
  // with a desktop already there.
  if (!status && wantScreen) screen = std::make_unique<GameRunScreen>();
  if (screen) InstallToolSavedMenus();
  auto startFailure = [](const char* error) {
    const std::string cause = StartFailureCause(error);
    return ToolFail(error, cause.empty() ? std::string("game start") : "game start: " + cause);
  };
  if (!status && !restored && (err = game->InitGame())) status = startFailure(err);
  if (!status && !restored && (err = game->Start(g_shell.settings))) status = startFailure(err);
  if (!status && (err = game->Resume(0))) status = ToolFail(err, "game start");
  // Taken after Resume, so that verification done while starting or loading is left out of the
  // in-play count.
  g_verifiedAtStart = ScriptCodeVerificationCount();
  if (!status && screen) screen->GameStarted();
  // The corners are inclusive, so 1024 by 634 points reach from X to X + 1023 and from Y to Y +
  // 633.
  if (!status && o.view && g_view)
    g_view->SetViewport(TRect{o.viewX, o.viewY, o.viewX + 1023, o.viewY + 633}, nullptr);
  size_t next = 0;
  GameTime* time = game ? &game->GetGameTime() : nullptr;
  // Ticks are counted as they start (a local frame starts at most one): a change
  // of map begins the new map's own count.
  uint32_t lastCounter = time ? time->GetTickCounter() : 0;
  // Ticks run since the start or the load. The game's own counter cannot serve as this count,
  // since a loaded game may already stand at a higher number.
  uint32_t started = 0;
  uint32_t reported = 0;
  bool saved = false;
  size_t nextChange = 0;
  auto ticksRun = [&]() { return started; };
  const bool replaying = !o.replay.empty();
  // Counts the frames of a replay, as a stop for one that does not reach its saved time.
  uint32_t frames = 0;
  // A network run hands its planned commands to the transport's tick start
  // (the frames' count of ticks depends on timing there).
  static std::vector<PlannedCommand>* s_netPlanned = nullptr;
  // Both are static because the hook's lambda captures nothing and reaches the run through them.
  // The plan is a local of this call, so they are cleared in the clean-up.
  static CZNGame* s_netGame = nullptr;
  const bool netRun = GetPeerRunHooks().active && KindOf<CZNGameMultiplayer>(game) != nullptr;
  if (netRun) {
    s_netPlanned = &planned;
    s_netGame = game;
    // Queues each command whose tick has come and clears its pointer, which both marks it done and
    // passes it to the game. The test takes ticks up to this one, so a command is not lost when
    // its own tick went by without a call.
    GetPeerRunHooks().tickStarting = [](uint32_t tick) {
      for (PlannedCommand& p : *s_netPlanned)
        if (p.command && p.tick <= tick) {
          s_netGame->QueueCommand(p.command);
          p.command = nullptr;
        }
    };
  }
  // The caller's callback stands in for the loop and the summary; its result becomes the status,
  // and the clean-up below still runs.
  if (!status && o.afterStart) status = o.afterStart();
  // One pass is one frame of 50 ms: end tests, lines that are due, clock, messages, Frame, then
  // the work between frames. Lines go in before the clock moves, so one for tick T is there when
  // the frame that starts T runs.
  while (!status && !g_desync && !o.afterStart) {
    if (replaying) {
      // A replay ends when the game is paused at or past the saved time; the tick limit does not
      // apply to it.
      const CZNReplayRecord& r = game->GetReplayRecord();
      if (game->IsPaused() && game->GetGameTimeValue() >= static_cast<uint32_t>(r.savedTime)) break;
      // 10000000 frames of 50 ms are 500000000 ms of clock; a replay that has not ended by then is
      // cut off without an error.
      if (++frames > 10000000) break;
    } else if (ticksRun() >= o.ticks || (GameRunHasEnded(game) && !HasTimedToolUiLines())) {
      // With --ticks 0 this leaves before the first frame. A game that is over is still served, up
      // to the tick limit, while HasTimedToolUiLines holds.
      break;
    }
    // Tested before the frame: with --real-ms 1000 the passes start at clock 0 to 950, so 20
    // frames run. This limit also ends a paused game, whose tick count stands still.
    if (o.realMs >= 0 && g_clock >= o.realMs) break;
    // Both calls get the tick that comes next and the clock value of the coming frame, as neither
    // has been moved on yet.
    RunToolPromptLines(game, ticksRun() + 1, g_clock + 50);
    RunToolUiLines(screen.get(), ticksRun() + 1, g_clock + 50);
    // Commands of tick T are queued while tick T has not yet started.
    for (; next < planned.size() && planned[next].tick <= ticksRun() + 1; ++next) {
      // The three kinds of line are told apart here: a command object, a key or mouse line, else a
      // map mouse event. With no tick run yet, lines of tick 0 and tick 1 are served together.
      if (planned[next].command) {
        // The index still moves past the command, but the object stays in the plan, where the tick
        // hook finds it.
        if (netRun) continue;
        game->QueueCommand(planned[next].command);
        // The game has the command now; the cleared pointer keeps the clean-up from deleting it.
        planned[next].command = nullptr;
      } else if (planned[next].screenInput) {
        if (screen) screen->Deliver(planned[next].line);
      } else if (UserInput* input = game->GetInput()) {
        const PlannedCommand& p = planned[next];
        input->OnMapMouseEvent(p.event, p.x, p.y, p.n, p.shift, p.ctrl);
      }
    }
    g_clock += 50;
    // Messages are served at the new time and before Frame, so what a click queues is in the game
    // when the frame runs.
    if (screen) screen->Serve(g_clock);
    if ((err = game->Frame())) status = ToolFail(err, "frame");
    // The peer hook can end the run by returning false; status stays 0 then, so this counts as a
    // normal end here.
    if (!status && GetPeerRunHooks().afterFrame && !GetPeerRunHooks().afterFrame(game)) break;
    if (time->GetTickCounter() != lastCounter) {
      // A network frame may start two ticks (a late stream, then a tick
      // whose time is already up): each counts.
      const uint32_t counter = time->GetTickCounter();
      // In a network run a counter going from 7 to 9 adds 2. A local run adds 1 for a change, and
      // so does a network counter that went down, where the unsigned difference would be huge.
      started += netRun && counter > lastCounter ? counter - lastCounter : 1;
      lastCounter = counter;
    }
    // A frame that started no tick prints nothing, as reported already holds the count.
    if (o.hashes && ticksRun() != reported) {
      reported = ticksRun();
      std::printf("tick %u gametime %u\n", reported, game->GetGameTimeValue());
      std::fputs(GetGameHashes().DumpText().c_str(), stdout);
    }
    // A loop and not a single test, since several changes may share a tick; they are served one
    // after the other between the same two frames. A change for tick 0 is served after the first
    // frame.
    for (; !status && nextChange < o.changes.size() && ticksRun() >= o.changes[nextChange].tick; ++nextChange) {
      const RunOptions::MapChange& c = o.changes[nextChange];
      auto* adventure = KindOf<CZNGameAdv>(game);
      // As the loop serves a change of map between frames.
      if (adventure) {
        // The entry area is set first because ChangeMap takes just the map name. Pause and Resume
        // enclose the change, and the pause menu is hidden right after Pause so that it does not
        // stand over the new map.
        adventure->SetEntryPoint(c.entry);
        game->Pause(0);
        game->HidePauseMenu();
        err = game->ChangeMap(c.map.c_str());
        game->Resume(0);
        // Read again after the change, so that a counter restarted by the new map is not counted
        // as a tick run.
        lastCounter = time->GetTickCounter();
      } else {
        err = ERR_NOTIMPL;
      }
      // The outcome goes to the run's output and leaves status alone, so a refused change does not
      // end the run.
      if (err) {
        std::printf("%s\nError changing map\n", err);
      } else {
        std::printf("changed map %s tick %u\n", c.map.c_str(), ticksRun());
      }
    }
    // On a true result the counter is read again, for the same reason as after a change of map.
    if (!status && ServeScriptRequests(game, ticksRun())) lastCounter = time->GetTickCounter();
    // At or past the tick, because a network frame can step over the exact one; the flag keeps it
    // to one attempt, failed or not.
    if (!status && o.saveAt && !saved && ticksRun() >= o.saveTick) {
      saved = true;
      // A failed save is reported and the run goes on, as in the game;
      // the tool's status says it failed.
      if ((err = SaveGame(savePath.c_str()))) {
        saveStatus = ToolFail(err, o.saveFile);
      } else {
        std::printf("saved %s tick %u gametime %u\n", o.saveName.c_str(), ticksRun(),
                    game->GetGameTimeValue());
      }
    }
  }
  if (g_desync) status = 1;
  if (!status && !o.replayOut.empty() && (err = SaveReplay(replayOutPath.c_str())))
    status = ToolFail(err, o.replayOut);
  // Opened before the drawing on the next line so that the page is part of the picture.
  if (!status && o.statistics >= 0) ShowStatisticsForFrame(o.statistics);
  if (!status && !o.frameOut.empty()) status = o.screen ? screen->WriteScreen(o.frameOut) : DrawGameFrame(o);
  if (!status && !o.passOut.empty()) status = WritePassOut(CommandLineGamePath(o.passOut), o.passOut);
  if (!status && !o.afterStart) PrintSummary(game, o.dump);
  if (!status && o.hud) PrintHudSummary(game);
  if (!status && o.aiMap) PrintAIMapAnalysis();
  // From here on the steps run after success and failure alike. The observer and the menus are
  // removed while the game still exists.
  SetReplayTickObserver(nullptr);
  RemoveToolSavedMenus();
  if (netRun) {
    GetPeerRunHooks().tickStarting = nullptr;
    s_netPlanned = nullptr;
    s_netGame = nullptr;
  }
  // Commands that were queued have a null pointer here, so this frees those whose tick was not
  // reached, as after an early end.
  for (PlannedCommand& p : planned) delete p.command;
  // End and DoneGame need the living object. The settings are deleted after it, since they were
  // handed to Start and the game may still refer to them.
  if (g_shell.game) {
    g_shell.game->End();
    g_shell.game->DoneGame();
    delete g_shell.game;
  }
  delete g_shell.settings;
  g_shell.game = nullptr;
  g_shell.settings = nullptr;
  // The data and the class table go after the game, whose shutdown may still use them; then the
  // clock hook is cleared, so later code is not left with the stepped clock.
  DoneGameData();
  DestroyClassRegistry();
  SetRealTimeClock(nullptr);
  UnmountConfigPacks("Config.ini");
  // A failed run outranks a failed save; when the run went well, the save's status is the result.
  return status ? status : saveStatus;
}

struct FrameOptions {
  std::string folder, map, out;
  int32_t x = 0, y = 0;
  int32_t width = 1024, height = 634;
  int32_t ticks = 0;
};

int ParseFrameOptions(const ToolArgs& args, FrameOptions* o) {
  const std::vector<ToolOption> options = {
      ToolTextOption("--map", "NAME", &o->map),
      ToolPairOption("--view", "X,Y", ',', kMinPoint, kMaxPoint, "not a point X,Y", &o->x, &o->y),
      ToolPathOption("--out", "FILE.bmp", &o->out),
      ToolIntegerOption("--ticks", "N", 0, 100000, "not a number of ticks", &o->ticks),
      ToolPairOption("--size", "WxH", 'x', 1, CZNView::kMaxWidth, "not a size WxH", &o->width, &o->height),
  };
  ToolArgs positional;
  if (int status = ParseToolArgs(args, 1, options, &positional)) return status;
  if (int status = CheckPositional(positional, 1, 1, "FOLDER --map NAME --view X,Y --out FILE.bmp")) return status;
  if (o->height > CZNView::kMaxHeight) return ToolUsageError("--size: not a size WxH");
  if (o->map.empty()) return ToolUsageError("--map NAME is missing");
  if (o->out.empty()) return ToolUsageError("--out FILE.bmp is missing");
  o->folder = positional[0];
  return 0;
}

// Needs the current map, the terrain types and the decorations that DrawFrame has loaded. The
// picture is made by a real map window on a desktop without a screen, then taken from the host's
// bitmap.
int DrawThroughMapWindow(const FrameOptions& o) {
  // The sprite blitters the game installs with its sprite pack.
  InstallRleBlitters();
  InstallRleBlendBlitters();
  // A headless desktop whose main window draws into a 555 bitmap.
  CUIHeadlessHost host(static_cast<int16_t>(o.width), static_cast<int16_t>(o.height));
  auto* view = new CZNView();
  TShortRect rect;
  rect.Set(0, 0, static_cast<int16_t>(o.width - 1), static_cast<int16_t>(o.height - 1));
  auto* window = new CZNGameWnd(host.Desktop(), view, rect);
  view->SetViewport(TRect{o.x, o.y, o.x + o.width - 1, o.y + o.height - 1}, nullptr);
  // The view's clocks only: nothing of the game runs.
  for (uint32_t t = 50; t <= static_cast<uint32_t>(o.ticks) * 150u; t += 50) {
    // With --ticks 2 the time runs to 300 ms in six steps, each followed by a draw; with 0 the
    // loop is empty. Managers 1 and 2 are advanced and manager 0 is left alone. At the limit of
    // 100000 ticks t reaches 15000000, far below overflow.
    for (uint32_t m = 1; m <= 2; ++m)
      if (ThreadManager* manager = GetGameThreadManager(m)) manager->RunUntil(t);
    window->Update();
  }
  // This is the picture that is saved; with no ticks it is also the first draw.
  window->Update();
  // Read back because the view may have moved the requested corner, and the line printed below
  // reports what was drawn.
  const TRect v = view->GetViewport();
  int status = 0;
  const char* err = nullptr;
  CBitmap* frame = host.Surface();
  std::unique_ptr<CToolFile> file(
      CToolFile::Open(o.out, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  // The first failure wins. Flush is part of the chain so that a write error that shows up late
  // still fails the command, and the viewport is printed after a complete write.
  if (!frame) status = ToolFail(ERR_ALLOCFAIL, "frame");
  else if (!file) status = ToolFail(err, o.out);
  else if ((err = WriteBitmap(file.get(), frame, 1)) || (err = file->Flush())) status = ToolFail(err, o.out);
  else std::printf("viewport %d %d %d %d\n", v.left, v.top, v.right, v.bottom);
  file.reset();
  DestroyMapView();
  return status;  // the host takes its main window, the desktop and the map window down
}

// The running game's own view (terrain, decorations and objects) drawn
// through a game map window at the requested viewport into a BMP.
int DrawGameFrame(const RunOptions& o) {
  // Uses the view of the running game, so the picture shows its present state and no clock is
  // moved. RunGame calls this after the loop and before the summary, whose view lines may
  // therefore show the viewport set here.
  if (!g_view) return ToolFail(ERR_NOTFOUND, "the game's view");
  InstallRleBlitters();
  InstallRleBlendBlitters();
  // A headless desktop whose main window draws into a 555 bitmap.
  CUIHeadlessHost host(static_cast<int16_t>(o.width), static_cast<int16_t>(o.height));
  TShortRect rect;
  rect.Set(0, 0, static_cast<int16_t>(o.width - 1), static_cast<int16_t>(o.height - 1));
  const TRect viewport = FrameViewport(o.view, o.viewX, o.viewY, o.width, o.height);
  auto* window = new CZNGameWnd(host.Desktop(), g_view, rect);
  g_view->SetViewport(viewport, nullptr);
  // The mode must be set before Update, which does the drawing.
  if (o.score >= 0) ShowScorePanes(o.score);
  window->Update();
  const TRect v = g_view->GetViewport();
  int status = 0;
  const char* err = nullptr;
  CBitmap* frame = host.Surface();
  std::unique_ptr<CToolFile> file(
      CToolFile::Open(o.frameOut, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!frame) status = ToolFail(ERR_ALLOCFAIL, "frame");
  else if (!file) status = ToolFail(err, o.frameOut);
  else if ((err = WriteBitmap(file.get(), frame, 1)) || (err = file->Flush())) status = ToolFail(err, o.frameOut);
  else std::printf("viewport %d %d %d %d\n", v.left, v.top, v.right, v.bottom);
  return status;  // the host takes its main window, the desktop and the map window down
}

// The map, its terrain and a view over it; the viewport drawn into a BMP.
int DrawFrame(const FrameOptions& o) {
  // The frame command starts no game, so it brings what the map and the view need itself: thread
  // managers, packs, settings, map, terrain types and decorations. The managers are locals, so the
  // pointers to them are cleared at the end.
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  SetGameThreadManagers(&sync, &real, &local);
  MountPacks(nullptr);
  int status = 0;
  const char* err = nullptr;
  TZNBasicGameSettings* settings = nullptr;
  RegisterSettingsClasses();
  // Each step needs the one before: the settings name the game folder, the game folder holds the
  // map folder, and the map folder holds map.xml. The chain stops at the first failure, and the
  // unmounting at the end runs either way.
  if ((err = LoadSettingsFile("data/settings.xml", &settings))) {
    status = ToolFail(err, "data/settings.xml");
  } else if ((err = MountCurrentGame(settings->gamepath.c_str(), nullptr))) {
    status = ToolFail(err, settings->gamepath);
  } else if ((err = MountMapFolder(o.map.c_str()))) {
    status = ToolFail(err, "map " + o.map);
  } else {
    CZNMapData description;
    if ((err = MapLoad("CurrentMap/map.xml", &description, false, true))) {
      status = ToolFail(err, "CurrentMap/map.xml");
    } else {
      // A failure to load terrain types or decorations is noted on standard error; the drawing
      // still goes ahead and the exit status is not changed by it.
      if ((err = LoadGameTerrainTypes())) std::fprintf(stderr, "dmtool: game frame: terrain types: %s\n", err);
      if ((err = LoadDecors("assets/decors/decors.ini", settings->season)))
        std::fprintf(stderr, "dmtool: game frame: decors: %s\n", err);
      status = DrawThroughMapWindow(o);
      UnloadAllEntities();
      FreeGameTerrainTypes();
    }
    // Checked apart from the result of MapLoad, so that a map left by a failed load is freed too.
    // Its threads are stopped before the delete, while the managers still exist, and the
    // current-map pointer is cleared last.
    if (CZNMap* map = GetCurrentMap()) {
      map->KillAllThreads();
      delete map;
      SetCurrentMap(nullptr);
    }
    UnmountMapFolder();
  }
  delete settings;
  UnmountCurrentGame();
  UnmountConfigPacks("Config.ini");
  // Comes last because the map above still needed the managers, and before the return because they
  // end with this function.
  SetGameThreadManagers(nullptr, nullptr, nullptr);
  return status;
}

}  // namespace

// Runs a game whose settings the caller built, printing the hashes of each tick. The settings pass
// to RunGame, so the caller must not delete them. The folder is not opened here: the file mounts
// and the constants must already be in place.
int RunGameWithSettings(TZNBasicGameSettings* settings, uint32_t ticks) {
  RunOptions run;
  run.ticks = ticks;
  run.hashes = true;
  run.prebuilt = settings;
  return RunGame(run);
}

// Starts a game and hands control to the callback in place of the loop. The game is torn down
// after the callback returns, so the callback must not keep pointers into it.
int RunGameStart(TZNBasicGameSettings* settings, const std::function<int()>& afterStart) {
  RunOptions run;
  run.prebuilt = settings;
  run.afterStart = afterStart;
  return RunGame(run);
}

// Continues a saved game with hashes, counting the ticks from the load. The path goes through
// CommandLineGamePath, so it has to be absolute.
int RunGameFromSave(const std::string& path, uint32_t ticks) {
  RunOptions run;
  run.ticks = ticks;
  run.hashes = true;
  run.load = path;
  return RunGame(run);
}

// The caller must pass at least the subcommand word. Four subcommands have handlers of their own
// and return at once, before a folder is opened here; frame has its own options, and what remains
// is parsed as run.
int RunGameCommand(const ToolArgs& args) {
  if (args[0] == "shrink") return RunGameShrink(args);
  if (args[0] == "menu") return RunGameMenu(args);
  if (args[0] == "peer") return RunGamePeer(args);
  if (args[0] == "net") return RunGameNet(args);
  RunOptions run;
  FrameOptions frame;
  const bool isFrame = args[0] == "frame";
  if (int status = isFrame ? ParseFrameOptions(args, &frame) : ParseRunOptions(args, &run)) return status;
  int status = OpenFolder(isFrame ? frame.folder : run.folder);
  // Built after the folder is open and before the run. The text in why tells the kind of failure:
  // "settings" puts the error on the template, another text becomes a usage error of --slots or
  // --no.
  if (!status && !isFrame && run.randomMap) {
    std::string why;
    if (const char* err = BuildRandomMapSettings(run.random, &run.prebuilt, &why))
      status = why == "settings" ? ToolFail(err, run.random.templ) : ToolUsageError("--slots/--no: " + why);
  }
  if (!status) status = isFrame ? DrawFrame(frame) : RunGame(run);
  // Reached after a failure too, so a partly opened folder is closed as well.
  CloseFolder();
  return status;
}
