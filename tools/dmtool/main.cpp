// dmtool: the project's data tool. It builds and inspects the engine's file
// formats with the engine's own classes, so what it writes is what the game
// reads. Usage: dmtool FAMILY COMMAND ARGS... (dmtool --help for the list).
//
// Conventions: help goes to standard output with status 0; a wrong command
// or argument says which one and why on standard error with status 2; a
// failure prints "dmtool: COMMAND: FILE: ERRORNAME (meaning)" on standard
// error with status 1. The Family table below is the one place that lists
// the families with their commands: adding a family is adding a row.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "ai/ai_install.h"
#include "commands.h"
#include "editor/editor_install.h"
#include "editor/integrity/integrity_install.h"
#include "foundation/object.h"
#include "os/display.h"
#include "randommap/random_map.h"

namespace {

// Routes a command line to the function of its family and gives the other tool files their common
// error output. main installs the engine hooks, then handles help, a chain of commands after
// --each, or a single command; the last two go through RunFamily, which checks the command word
// against the family's help text before calling it. That text therefore serves both as
// documentation and as the list of accepted commands. g_command is shared state: RunFamily sets
// it, and the ToolFail functions and ToolUsageError read it to name the command in their messages.
struct Family {
  const char* name;
  // Called with the command word as args[0] and its arguments after it. RunFamily guarantees that
  // args is not empty and that the word is one of `commands`, so a run function may index args[0]
  // unchecked. The result becomes the exit status.
  int (*run)(const ToolArgs& args);
  // One line per command: "COMMAND ARGS\twhat it does".
  const char* commands;
  // Notes printed by `dmtool FAMILY --help` after the commands (may be null).
  const char* notes;
};

// The command texts are parsed, so their layout matters. The first word of each line is the
// command name, a tab parts the usage from the description, and a newline ends the line. Adjacent
// literals are joined by the language: a row without its final newline would swallow the next
// command, which HasCommand would then not find. The order of the rows is the order in which the
// usage lists them.
const Family kFamilies[] = {
    {"pack", RunPackCommand,
     "create OUT.pak DIR\tpacks every file below DIR\n"
     "list PAK\tprints the stored names in stored order\n"
     "extract PAK DIR\twrites every entry below DIR (all names are checked first)\n",
     nullptr},
    {"lz", RunLzCommand,
     "compress --format lzss|lzis [--level N] [--block N] IN OUT\twrites a compressed file\n"
     "decompress IN OUT\twrites the unpacked bytes of an LZSS or LZIS file\n",
     "  --level: LZIS 1 to 3; LZSS 1 to 3 (window 1, 2 or 4 KB) or a codec parameter byte.\n"
     "  --block: bytes per compressed block.\n"},
    {"bfhp", RunBfhpCommand,
     "create OUT.bfhp DIR\tbuilds a block file holding the tree below DIR\n"
     "list FILE\tprints the tree of a block or pool file\n"
     "extract FILE DIR\twrites the tree below DIR\n",
     nullptr},
    {"font", RunFontCommand,
     "build TTF PIXELSIZE OUT.apf\tbuilds a game font from an outline font (PIXELSIZE 4 to 200)\n"
     "render FONT TEXT OUT.bmp\tdraws the text ('\\n' starts a line) into a BMP file\n",
     nullptr},
    {"script", RunScriptCommand,
     "run FILE.vs [ARG ...]\tcompiles and runs the script, then prints its result and OUT values\n"
     "disasm FILE.vs\tprints the compiled code, one instruction a line\n",
     "  The first line of a script file is its signature comment: the return type,\n"
     "  then each parameter as TYPE NAME (TYPE OUT NAME for an OUT parameter),\n"
     "  separated by commas, for example\n"
     "      // int, int n, int OUT twice\n"
     "  `script run` converts each ARG to its parameter's type (OUT parameters may be\n"
     "  left out) and prints what the script passes to Write, one a line, then the\n"
     "  return value and each OUT value. Sources above 16 MB are refused.\n"},
    {"image", RunImageCommand,
     "create KIND OUT.rle SOURCE.bmp [SOURCE.bmp ...] [--grid COLUMNSxROWS]\tmakes a game image\n"
     "show IMAGE.rle OUT.bmp [--frame N] [--player P]\tdraws one frame into a BMP file\n"
     "svg IN.svg OUT.bmp --size WxH --depth 24|16|8 [--frames N]\trenders an SVG picture (the first of N stacked ones) into a BMP file\n"
     "vq IN.bmp OUT.vq\tencodes a picture as a VQ terrain texture of 4 x 1 blocks\n",
     "  KIND (a name or its number):\n"
     "    hicolor (0)  16-bit 5-5-5 colours; 24- and 32-bit sources are rounded to 5-5-5\n"
     "    indexed (1)  up to 256 colours chosen from the source\n"
     "    player  (2)  player colours: the red, blue and green variants of one picture,\n"
     "                 or one name x.bmp whose x.red.bmp, x.blue.bmp, x.green.bmp are read\n"
     "    shadow  (4)  a shadow mask\n"
     "    blend   (5)  a picture blended onto what lies below it\n"
     "  The pixel at the top-left of the source is the transparent colour.\n"
     "  --grid splits the source into COLUMNS x ROWS frames; --frame N picks one (row by\n"
     "  row); --player P (1 to 8) shades player-colour entries with player P's ramp.\n"},
    {"game", RunGameCommand,
     "run FOLDER [--ticks N] [--commands FILE] [--hashes] [--map NAME] [--dump] [--view X,Y]"
     " [--frame FILE.bmp [--size WxH]] [--settings FILE] [--save-at T FILE] [--load FILE]"
     " [--replay-out FILE] [--replay FILE] [--change-map T MAP [ENTRY]] [--record-texts]"
     " [--random TEMPLATE [--mapsize N] [--slots LIST] [--seed N] [--no KIND,...]]\truns the game headless on a stepped clock and prints its summary\n"
     "frame FOLDER --map NAME --view X,Y --out FILE.bmp [--size WxH] [--ticks N]\tdraws the game map window over one viewport into a BMP file\n"
     "shrink FOLDER\tmakes the zoom map's entity icons of FOLDER/assets (assets/minimap/zoom8|16|32/entities/)\n"
     "menu FOLDER [--events FILE] [--size WxH] [--out FILE.bmp] [--ticks N]\truns the front end headless (see its notes at the end)\n"
     "peer FOLDER --bind A.B.C.D --settings FILE [options]\tone machine of a network game over UDP (see the notes)\n"
     "net FOLDER --settings FILE [--keep DIR] [--peer K OPTION [VALUE]]... [options]\ta peer process per player address, hashes compared\n",
     kGameHelpNotes},
    {"env", RunEnvCommand,
     "build LISTING FILE\twrites the environment file of a listing (key TAB value a line)\n"
     "list FILE [TEXT [MODE]]\tprints the environment file's listing\n",
     nullptr},
    {"conv", RunConvCommand,
     "table FILE.conv.xml OUT.xml PREFIX\twrites the translation table of a conversation for a translator\n"
     "rewrite IN.conv.xml OUT.conv.xml\treads a conversation with the game's reader and writes it as the editor saves it\n",
     "  The table lists every phrase's text with an empty \"result\" and a \"sound\" name\n"
     "  PREFIX + BASE + \"_PhraseN.wav\" (BASE the file name of OUT without \".conv.xml\",\n"
     "  N from 1). OUT must end in \".conv.xml\", as the table of a conversation is named\n"
     "  after its file; it is written through a temporary file.\n"},
    {"grid", RunGridCommand,
     "create pass|height|light|terrain|trans|decor WIDTH HEIGHT SOURCE OUT.grid [--scale N]\tmakes a map grid file from a picture, a pixel a cell\n"
     "show FILE.grid [--at CX CY] [--size W H]\tprints the header and a block of cells\n"
     "light HEIGHTS.grid OUT.grid\tcomputes the standard light of a height grid\n",
     "  SOURCE is an SVG picture (rendered with librsvg), a BMP picture or a text grid\n"
     "  (.txt: one character a cell, 0-9 a-z A-Z for 0 to 61, times --scale). A\n"
     "  picture's red channel is scaled to the kind's range; pictures and text grids\n"
     "  of another size are stretched to the cell count.\n"},
    {"map", RunMapCommand,
     "pass ROOT MAPBASE [--season N]\trebuilds a map's pass grid from its terrain and decorations\n"
     "spf ROOT MAPBASE [--route X,Y X,Y]... [--areas OUT.bmp] [--stats]\tbuilds and prints the smart pathfinder's area graph\n"
     "random FOLDER TEMPLATE OUTDIR [--mapsize N] [--slots LIST] [--seed N] [--no KIND,...] [--picture F.bmp] [--trace]"
     "\tgenerates a random map and writes its map files\n"
     "templates FOLDER\tprints the settlement template library of random maps\n",
     "  ROOT holds assets/terrain/terrains.xml and assets/decors/decors.ini; MAPBASE, a path\n"
     "  inside ROOT, names the map's grid files without their endings (MAPBASE.terrain.grid,\n"
     "  ...). The pass grid is rewritten; prints \"pass W x H: N blocked\".\n"
     "  spf reads the grids as they are and builds the graph as NewPF=2 does; prints \"spf W N\n"
     "  areas A links L complex C linkpoints P unreached U memory M\", \"area I center X,Y cells N\",\n"
     "  \"link I J length L points K\" and per --route (one sample at the second point)\n"
     "  \"route X,Y X,Y success S length L points N\" and \"tileroute ...\" (the tile search).\n"
     "  --areas draws a pixel a cell, a colour an area (the test window's areas_ex.bmp);\n"
     "  --stats prints the four lines of the test window's \"testpf\", the tile search standing\n"
     "  for the game's global pathfinder.\n"
     "  random: TEMPLATE is a name of data/RandomMap/ (\"Continent\") or a path in FOLDER; LIST\n"
     "  gives per slot a team and g, r or x (random race), or \"-\" (default \"0g,0r\"); a slot\n"
     "  may add \":human\", \":LEVEL\" or \":LEVEL:PROFILE\" (LEVEL easy, normal or hard: a\n"
     "  computer player); unsaid, slot 0 is human and the others normal computer players,\n"
     "  and game run watches the first human slot, else the first slot with a player; the seed\n"
     "  (default 111) seeds the synchronised generator; KIND is a symbol such as trees or\n"
     "  decorations. Prints \"randommap\", \"bitmap\", \"stronghold SLOT X,Y\", \"ridges\",\n"
     "  \"terrain TYPE CELLS\", \"decors\" and \"file NAME BYTES CRC32\" lines. --picture: a pixel\n"
     "  per 32 units; colours by terrain type: 0-2 greens, 3 olive, 4 grey, 5 snow, 6 brown\n"
     "  (mountain), 9 sand, 12 light blue, 13 deep blue, times light / 16; decorations dark green.\n"
     "  --trace prints the generator's trace lines.\n"
     "  random also prints \"slot I race R town X,Y \"RECORD\" village X,Y \"RECORD\"\", a\n"
     "  \"settlement ...\" line per settlement and \"class NAME N\" per class of map object.\n"
     "  templates: \"record I NAME WxH centre X,Y objects N\" and \"  CLASS DX,DY\" per object.\n"},
    {"ui", RunUiCommand,
     "render FOLDER TEMPLATE [--size WxH] [--events FILE] [--game] --out FILE.bmp"
     "\tloads a UI template into a headless desktop, replays events and writes the frame\n",
     "  --game builds the template with the game's control types (in-game bars and windows)\n"
     "  instead of the toolkit's basic ones.\n"},
    {"editor", RunEditorCommand,
     "run FOLDER [--open GAME] [--events FILE] [--size WxH] [--out FILE.bmp] [--files]\truns the editor headless (see its notes)\n"
     "test FOLDER GAME [--codes] [--trace]\tprints the adventure integrity test's report of a game\n",
     kEditorHelpNotes},
    {"net", RunNetCommand,
     "search ADDR [--bind A] [--timeout MS] [--port N]\tfinds hosted sessions at a host or broadcast address\n"
     "list ADDR [--bind A] [--listing-port N]\tthe LAN listing update: reported games and their details\n"
     "host [--bind A] [--name N] [--slots N] [--password P] [--for MS] [--port N] [--listing-port N]\thosts a session and reports it\n"
     "join ADDR [--bind A] [--name N] [--password P] [--say TEXT] [--for MS] [--port N]\tjoins the session at ADDR\n"
     "flood --to A[,A...] --port P --from A [--senders N] [--count N] [--for MS] [--seed S]\thostile lock-step datagrams from non-seat loopback addresses\n",
     "  search prints per game: game ID \"NAME\" joined J/MAX humans H free F check ok|bad at A.B.C.D\n"
     "  list prints per usable game: game \"HOST\" N/M at A.B.C.D:P and a line of its details.\n"
     "  --port sets the session UDP port (TCP is the next one); the defaults are 40444,\n"
     "  40445 and the listing port 8000.\n"},
    {"update", RunUpdateCommand,
     "check FOLDER [--server URL] [--time-limit S]\truns the update check once in the foreground\n",
     "  FOLDER holds update.xml and znSettings.ini; the server is --server or its\n"
     "  Config.ini [Update] Server. Prints \"update: ...\" lines, \"found 0|1\" and, after a\n"
     "  find is copied into znSettings.ini [Update] NewUpdate, \"NewUpdate N\".\n"},
    {"splash", RunSplashCommand,
     "play FOLDER INI SECTION [--events FILE] [--out DIR]\tplays a splash script headless on a stepped clock\n",
     "  Events are `ui render`'s lines. Prints \"item N image PATH for MS|click at T\",\n"
     "  \"item N movie not played at T\" and \"end at T\" (\"waiting at T\" for a picture\n"
     "  still waiting for input); --out writes each shown frame as DIR/item_N.bmp.\n"},
};

// Holds the family alone until the command word is accepted, so a message about an unknown command
// names just the family. It is empty before the first RunFamily call, and with --each it is
// replaced for each command in turn.
std::string g_command;  // "FAMILY" or "FAMILY COMMAND", for messages

// The command word of each line of a family's table.
bool HasCommand(const Family& f, const std::string& word) {
  // Walks the text in place, a line per round. The last line may lack its newline: `end` then
  // points at the terminating zero, and the step at the bottom stays there, which ends the loop.
  for (const char* line = f.commands; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    // The name ends at the first space, tab or line end: in "list PAK\tprints the stored names" n
    // is 4.
    size_t n = std::strcspn(line, " \t\n");
    // Comparing the lengths first makes this an exact match, so "lis" or "lists" does not pass for
    // "list".
    if (word.size() == n && word.compare(0, n, line, n) == 0) return true;
    line = *end ? end + 1 : end;
  }
  return false;
}

// One line per command; with `explain`, each followed by what it does.
void PrintCommands(std::FILE* out, const Family& f, bool explain) {
  for (const char* line = f.commands; *line;) {
    const char* tab = std::strchr(line, '\t');
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    // strchr knows nothing of lines: for a line without a tab it finds the tab of a later one, or
    // none. In both cases the usage part is taken to reach the line's end and there is no
    // description to print.
    if (!tab || tab > end) tab = end;
    // The precision cuts the text at the tab, as the table's strings are not split. "list
    // PAK\tprints..." in the pack row comes out as "dmtool pack list PAK".
    std::fprintf(out, "  dmtool %s %.*s\n", f.name, int(tab - line), line);
    // The extra 1 leaves out the tab itself, which belongs to neither part.
    if (explain && tab < end) std::fprintf(out, "      %.*s\n", int(end - tab - 1), tab + 1);
    line = *end ? end + 1 : end;
  }
}

// The command lines of every family; with `notes`, each family's notes too.
void PrintUsage(std::FILE* out, bool notes) {
  // `out` is chosen by the caller: standard output when help was asked for, standard error when
  // the tool was started without arguments.
  std::fputs("usage: dmtool FAMILY COMMAND [ARGS...]\n"
             "       dmtool --each FAMILY COMMAND [ARGS...] [--and FAMILY COMMAND [ARGS...]]...\n\n",
             out);
  // Two passes over the table keep the command lines together, ahead of the longer notes.
  for (const Family& f : kFamilies) PrintCommands(out, f, false);
  for (const Family& f : kFamilies)
    if (notes && f.notes) std::fprintf(out, "\n%s:\n%s", f.name, f.notes);
  if (notes)
    std::fputs("\nHooks: the tool installs the computer opponent, the editor with its integrity\n"
               "test and the random maps, as the program does. It leaves out on purpose the\n"
               "front end (but for `game menu`), the UDP transport (but for `game peer`,\n"
               "`game net` and the net family), the update check and the splash scripts: in its\n"
               "games the debug command \"Splash\" prints \"'Splash' is not available yet\".\n",
               out);
  std::fputs("\n'dmtool FAMILY --help' explains a family's arguments. Exit status: 0 success,\n"
             "1 failure (\"dmtool: COMMAND: FILE: ERRORNAME (meaning)\"), 2 wrong arguments.\n",
             out);
}

void PrintFamilyHelp(const Family& f) {
  std::printf("usage:\n");
  PrintCommands(stdout, f, true);
  if (f.notes) std::printf("\n%s", f.notes);
  // Compares addresses, not text: the row of the game family stores this very pointer, so the menu
  // notes follow for that family alone. Giving the row another string would drop them without any
  // error.
  if (f.notes == kGameHelpNotes) std::printf("\n%s", kGameMenuHelpNotes);
}

// The bare word "help" counts only as the first argument of the tool. RunFamily looks for the two
// dashed forms alone, so that "help" stays usable as a file name or a text among a command's
// arguments.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

// Exact match by name; null when there is none. The result points into the constant table, so it
// stays valid for the whole run and needs no release.
const Family* FindFamily(const std::string& name) {
  for (const Family& f : kFamilies)
    if (name == f.name) return &f;
  return nullptr;
}

int RunFamily(const Family& f, const ToolArgs& args) {
  // Set before the checks below, because ToolUsageError takes the family name from it.
  g_command = f.name;
  // The help words are looked for in every position and before the command word is checked, so
  // `dmtool lz --help` and `dmtool lz compress --help` both print the family's help and run
  // nothing. It also means that no command can receive "-h" or "--help" as a value.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      PrintFamilyHelp(f);
      return 0;
    }
  }
  // Must come before the next check, which reads args[0].
  if (args.empty()) return ToolUsageError("a command is missing");
  if (!HasCommand(f, args[0])) return ToolUsageError("unknown command '" + args[0] + "'");
  // From here on messages name both words, for example "lz compress".
  g_command += " " + args[0];
  // The commands answer bad input with error names; this is the last guard,
  // so that nothing ends in an abort.
  try {
    return f.run(args);
  } catch (const std::bad_alloc&) {
    // This handler stands before the one for std::exception, from which bad_alloc derives; in the
    // other order it would never be reached and the error name would be lost.
    return ToolFail(ERR_ALLOCFAIL);
  } catch (const std::exception& e) {
    // There is no error name to look up for such an exception, so its own text is printed, with
    // the same prefix and the failure status.
    std::fprintf(stderr, "dmtool: %s: %s\n", g_command.c_str(), e.what());
    return 1;
  }
}

}  // namespace

// Prints the failure and answers 1, so that a command can end with `return ToolFail(...)`. A null
// error is printed as an unknown error, and an empty `what` drops the file part together with its
// colon.
int ToolFail(const char* error, const std::string& what) {
  std::string text = "dmtool: " + g_command + ": ";
  if (!what.empty()) text += what + ": ";
  text += error ? error : "\"Unknown error\"";
  const char* meaning = ToolErrorMeaning(error);
  // The brackets are added only when a meaning is known, so an error without one ends after its
  // name.
  if (*meaning) text += std::string(" (") + meaning + ")";
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// For failures explained in free text: `why` is printed as it stands and no meaning is looked up.
// Answers 1 as ToolFail does.
int ToolFailWhy(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "dmtool: %s: %s: %s\n", g_command.c_str(), what.c_str(), why.c_str());
  return 1;
}

// Answers 2, which is never taken for success, so callers can return it directly or test it as a
// status.
int ToolUsageError(const std::string& why) {
  // With "lz compress" the space is at 2 and the family is "lz". With the family alone find
  // answers npos, and substr then takes the whole text.
  std::string family = g_command.substr(0, g_command.find(' '));
  std::fprintf(stderr, "dmtool: %s: %s\nRun 'dmtool %s --help' for its usage.\n", g_command.c_str(),
               why.c_str(), family.c_str());
  return 2;
}

int main(int argc, char** argv) {
  // The tool never opens a window: whatever the engine's classes touch of the
  // screen stays in memory (as DM_HEADLESS=1 would choose).
  os::VideoInit(os::VideoBackend::Headless);
  // The games it runs have the computer opponent, as the program's do.
  InstallAIHooks();
  // Installed ahead of any argument handling, so single commands and those chained by --each run
  // with the same hooks.
  InstallEditor();
  InstallIntegrityTest();
  InstallRandomMap();
  if (argc < 2) {
    // A start without arguments is a wrong use, hence standard error and status 2; the same list
    // asked for with --help goes to standard output with status 0.
    PrintUsage(stderr, false);
    return 2;
  }
  const std::string first = argv[1];
  if (IsHelp(first)) {
    // `dmtool help lz` prints what `dmtool lz --help` does. An unknown family name is no error
    // here: control falls through to the full usage, still with status 0.
    if (argc > 2) {
      if (const Family* f = FindFamily(argv[2])) {
        PrintFamilyHelp(*f);
        return 0;
      }
    }
    PrintUsage(stdout, true);
    return 0;
  }
  // --each runs several commands in one process, in turn, separated by the
  // word --and: the build's content steps draw hundreds of pictures, and
  // each start of the sanitizer build costs more than drawing one. The
  // first command that fails ends the run with its status.
  if (first == "--each") {
    // Without this check the loop below would not run at all and the call would end as a success.
    if (argc == 2) {
      std::fprintf(stderr, "dmtool: --each: a command is missing\nRun 'dmtool --help' for the list.\n");
      return 2;
    }
    int start = 2;
    // Each round takes the words from `start` up to the next --and or the end of the line. For
    // `dmtool --each lz decompress a b --and pack list p` argc is 10: the first round covers 2 to
    // 5 and stops at the --and in 6, the second covers 7 to 9, and `start` becomes 11, which ends
    // the loop. Since the separator is matched as a plain word, no chained command can take
    // "--and" as an argument.
    while (start < argc) {
      int end = start;
      while (end < argc && std::strcmp(argv[end], "--and") != 0) ++end;
      // An empty stretch, from a leading --and or two in a row, has no family word to look up and
      // is reported as the separator itself.
      const Family* f = end > start ? FindFamily(argv[start]) : nullptr;
      if (!f) {
        // Printed directly, as g_command is still empty or names the previous command. Family
        // names are looked up one round at a time, so the commands before an unknown one have
        // already run and their output files remain.
        std::fprintf(stderr, "dmtool: --each: '%s' is not a command\nRun 'dmtool --help' for the list.\n",
                     end > start ? argv[start] : "--and");
        return 2;
      }
      // The family word is left out, so args[0] is the command word as in a single call. The range
      // can be empty but never reversed, because a found family implies end > start; RunFamily
      // reports the empty one as a missing command.
      if (int status = RunFamily(*f, ToolArgs(argv + start + 1, argv + end))) return status;
      start = end + 1;
    }
    return 0;
  }
  // With the family as the only word the range argv + 2 to argv + argc is empty, and RunFamily
  // answers that a command is missing.
  if (const Family* f = FindFamily(first)) return RunFamily(*f, ToolArgs(argv + 2, argv + argc));
  // Not sent through ToolUsageError: no family has been entered, so g_command is empty and the
  // hint there would name none.
  std::fprintf(stderr, "dmtool: unknown command '%s'\nRun 'dmtool --help' for the list.\n", argv[1]);
  return 2;
}
