// dmtool editor run: runs the editor headless in the shell's own loop.
//
//   editor run FOLDER [--open GAME] [--events FILE] [--size WxH] [--out FILE.bmp] [--files]
//
// The editor starts as the program starts it (znSettings.ini [Editor]
// LastMap, else "packs/emptyscn"; --open GAME names the game instead, as
// LastMap does: "adventures/NAME", "Scenarios/NAME", "packs/NAME"), on a
// headless desktop with a stepped clock of 50 ms a pass. The event lines
// run one per pass of whichever loop pumps (the shell's, or a dialog's),
// or at 50 ms frame T when they start with "T ". The run ends when the
// lines are used up or the editor quits, and prints the summary.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "command_line_files.h"
#include "commands.h"
#include "game_area_lines.h"
#include "editor_objects.h"
#include "editor/conv_file.h"
#include "editor/conv_panel.h"
#include "editor/edit_game.h"
#include "editor/integrity/integrity_checks.h"
#include "editor/note_panel.h"
#include "editor/sequence_panel.h"
#include "game/gameplay/notes.h"
#include "editor/edited_game_mount.h"
#include "editor/editor_commands.h"
#include "editor/explorer.h"
#include "editor/editor_install.h"
#include "editor/editor_key_filter.h"
#include "editor_tool_lines.h"
#include "editor/file_dlg.h"
#include "editor/integrity/test_window.h"
#include <zlib.h>
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/player.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/display_mode.h"
#include "game/shell/game.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/system_window.h"
#include "foundation/message_heap.h"
#include "foundation/mem_allocator.h"
#include "game/shell/launch_options.h"
#include "os/events.h"
#include "persist/class_registry.h"
#include "os/message_question.h"
#include "text/font.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "settlement_lines.h"
#include "tool_args.h"
#include "tool_file.h"
#include "ui/combo_box.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"

// Usage text of the command's two forms. The verbs, ranges and printed lines quoted here are
// written out by hand, so a change to RunEditorLine or to a summary line has to be repeated here.
const char kEditorHelpNotes[] =
    "run FOLDER [--open GAME] [--events FILE] [--size WxH] [--out FILE.bmp] [--files] [--seed N]\n"
    "  runs the editor of FOLDER headless in the program's loop, on a stepped clock\n"
    "  (50 ms a pass). GAME as [Editor] LastMap names it (\"adventures/NAME\",\n"
    "  \"Scenarios/NAME\", \"packs/NAME\"); without it LastMap, else packs/emptyscn.\n"
    "  Event lines (one a pass of whichever loop pumps; \"T \" first: at 50 ms frame T):\n"
    "  those of `game menu` (ui events, key, mouse, click, select, choose, dump) and\n"
    "    command ID        the editor command of bar control ID\n"
    "    type ID TEXT      TEXT as typed into text field (or combo box) ID\n"
    "    action NAME       the editor's shortcut action NAME\n"
    "    answer yes|no|cancel|ok   the answer of the next message box\n"
    "    close             the main window's close request\n"
    "    explorer X Y      opens an explorer window at offset X, Y (-1 -1: the cascade)\n"
    "    tree PATH [in N]  selects the explorer item at PATH (blanks allowed) in the front explorer window\n"
    "                      (or window N, 0 the first opened), as a click on its row\n"
    "    expand PATH       expands the item at PATH in the front explorer window\n"
    "    page N            shows page N of the front explorer window's panel\n"
    "    props H[,H...] [PAGE]  the object properties dialog of the handles (page 1..7)\n"
    "    editor tool PATH | set ID VALUE | view X Y | grids | cells GRID CX0 CY0 CX1 CY1 | status\n"
    "                      the map tools (PATH: English captions joined by \">\")\n"
    "    mousemap EVENT MX MY [N] [shift] [ctrl] [alt]   a mouse line at a map point\n"
    "  Prints \"editor start GAME map M readonly R\", \"msgbox LAYOUT \"TEXT\"\", \"saved GAME\"\n"
    "  or \"save failed ERROR\", \"test start GAME map M\", \"test end\" with the test\n"
    "  game's summary, and at the end \"game GAME map M modified F season S\", the\n"
    "  \"map FOLDER \"NAME\"\" lines, \"window CLASS L,T,R,B shown S\" (z-order), a\n"
    "  \"testwnd open N\" and a \"testwnd LINE\" per row while the integrity test's window\n"
    "  is open, a \"player ...\" line per player, \"gamedata ...\" (game.xml), \"mapdata ...\"\n"
    "  (map.xml) and a \"settlement ...\" line per settlement, \"view L,T,R,B\" (the map view);\n"
    "  --files: \"file PATH SIZE CRC32\" under CurrentGame/.\n"
    "  --tree: per explorer window \"explorer N L,T,R,B compact C selected PATH panel CLASS\"\n"
    "  and an \"item DEPTH KEY \"CAPTION\" FLAGS\" line per tree row.\n"
    "test FOLDER GAME [--codes] [--trace]\n"
    "  GAME names an adventure or scenario inside FOLDER as the editor does (\"adventures/NAME\":\n"
    "  GAME.bfhp, or a folder GAME/ with the same tree); it is read, never written. Lines as the\n"
    "  console shows them (\"Error: \", \"Warning: \"); --codes starts each with the code name\n"
    "  (or \"-\"), the severity (0 error, 1 warning, 2 information) and \"+\" (counted) or \".\";\n"
    "  --trace prints the bare lines the debug trace and the log receive. Exit 1 when errors\n"
    "  were counted.\n";

namespace {

// Options of one run, filled by RunEditorCommand. `out` and `events` are made absolute there,
// because the working directory moves to `folder` before they are opened.
struct EditorOptions {
  std::string folder, open, events, out;
  int32_t width = 1024, height = 768;
  bool files = false;
  bool tree = false;
  uint32_t seed = 1;  // both generators: the brushes' draws repeat run to run
};

// State of the one run in progress. It lives on RunEditor's stack and is reached through g_run,
// since the pump and the clock are plain functions without arguments. `next` is the index of the
// line to run next; `clock` is 50 times `frame`, as EditorPump moves both together.
struct EditorRun {
  CUIHeadlessHost* host = nullptr;
  std::vector<std::string> lines;
  size_t next = 0;
  uint32_t frame = 0;
  uint32_t clock = 0;
  // `quit` ends the loop with the summary printed, while `failed` ends it without one and turns
  // the exit status into 1.
  bool quit = false;
  bool failed = false;
  // The test play flag as of the previous pass; WatchTestPlay compares it with the shell's flag to
  // report each change once.
  bool wasTest = false;
  bool summaryPrinted = false;
  // Set just before the session starts. FinishRun reads it without a null test, so the pump must
  // not run earlier.
  const struct EditorOptions* options = nullptr;
};
// Null outside RunEditor. Apart from EditorClock, the functions below use it unchecked and may run
// only while a run exists.
EditorRun* g_run = nullptr;

// Milliseconds of the stepped clock. It is installed before the run exists and removed after g_run
// is cleared, hence the 0 for a null g_run.
uint32_t EditorClock() { return g_run ? g_run->clock : 0; }

std::string EditorRunQuoted(const std::string& s) { return "\"" + s + "\""; }

// Indexed by the player's race and control numbers, so the order of the words is fixed. A number
// outside the table prints as "?".
const char* kRaces[] = {"Gaul", "Roman", "Random"};
const char* kControls[] = {"Human", "Computer", "Both", "Rescue", "Disabled"};

// Prints a line with size and checksum per file, going down into folders. `dir` must end in "/",
// because names are appended to it directly: "CurrentGame/" and "game.xml" give
// "CurrentGame/game.xml".
void ListFiles(const std::string& dir) {
  std::vector<std::pair<std::string, bool>> entries;
  FileFindData record;
  // The find calls return null on success and an error otherwise, so the negated tests mean "found
  // one" and "found another".
  if (!FileFindFirst(&record, dir.c_str())) {
    do {
      if (record.name && std::string(record.name) != "." && std::string(record.name) != "..")
        entries.emplace_back(record.name, (record.attributes & FILE_ATTR_DIRECTORY) != 0);
    } while (!FileFindNext(&record));
  }
  if (record.service) FileFindClose(&record);
  // Sorted by name so that the listing does not depend on the order in which the file service
  // reports entries. Folders are not grouped; their content appears where their name sorts.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, isDir] : entries) {
    const std::string path = dir + name;
    if (isDir) {
      ListFiles(path + "/");
      continue;
    }
    const char* err = nullptr;
    uint32_t size = 0;
    char* bytes = FileReadAll(path.c_str(), &err, &size);
    if (!bytes) {
      std::printf("file %s unreadable %s\n", path.c_str(), err ? err : "?");
      continue;
    }
    std::printf("file %s %u %08x\n", path.c_str(), size, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes), size)));
    // The buffer from FileReadAll belongs to the caller and goes back to the allocator it came
    // from.
    CMemAllocator::Get()->Free(bytes);
  }
}

// The short form for a running test game: its counters and state hashes instead of the editor's
// data.
void PrintGameSummary(CZNBasicGame* game) {
  std::printf("summary ticks %u gametime %u\n", game->GetGameTime().GetTickCounter(), game->GetGameTimeValue());
  std::fputs(GetGameHashes().DumpText().c_str(), stdout);
}

void PrintExplorers();

// The conversations of both folders, the sequences of both lists and the
// notes of both containers, as the explorer edits them.
void PrintStorySummary(CZNEditGame* game) {
  // Game scope comes before map scope in all three sections, and conversation files are sorted by
  // name, which keeps the output of two runs comparable.
  for (int32_t scope : {kConvScopeGame, kConvScopeMap}) {
    std::vector<std::string> files;
    ListConvFiles(ConvFolder(scope), &files);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      const std::string path = std::string(ConvFolder(scope)) + "/" + file;
      CZNConversation conv;
      // Given a value before the load, so the mode printed below is defined even if loading leaves
      // it alone.
      conv.m_startupMode = kConvFirst;
      conv.LoadConversation(path.c_str(), 0, nullptr, kConvUnboundedError);
      std::printf("conversation %s %s startup %s actors %zu phrases %zu\n", path.c_str(), EditorRunQuoted(conv.m_name).c_str(),
                  ConvModeWord(conv.m_startupMode), conv.m_actors.size(), conv.m_phrases.size());
    }
  }
  for (int32_t scope : {kSeqScopeGame, kSeqScopeMap}) {
    const TZNSequenceList& list = scope == kSeqScopeGame ? game->GameSequences() : game->MapSequences();
    for (const TZNSequenceRecord& r : list)
      std::printf("sequence %s %s script %s autorun %d prereq %s\n", scope == kSeqScopeGame ? "game" : "map",
                  EditorRunQuoted(r.name).c_str(), EditorRunQuoted(r.script).c_str(), int(r.autorunallowed),
                  EditorRunQuoted(r.prerequisites).c_str());
  }
  for (int32_t mapFlag : {0, 1}) {
    const CZNNotes* notes = NoteContainer(mapFlag);
    // A scope without a note container is skipped and prints nothing.
    if (!notes) continue;
    for (const CZNNamedNote& n : notes->list)
      std::printf("note %c %d %s map %s at %d,%d icon %s\n", mapFlag ? 'l' : 'g', int(n.key), EditorRunQuoted(n.id).c_str(),
                  EditorRunQuoted(n.mapname).c_str(), int(n.x), int(n.y), EditorRunQuoted(n.icon).c_str());
  }
}

// Prints the state of the edited game in a fixed order of sections. It reads live objects, so it
// has to run while the game, the desktop and the view still exist; FinishRun calls it from inside
// the loop for that reason.
void PrintEditorSummary(const EditorOptions& o) {
  CZNEditGame* game = GetEditGame();
  if (!game) {
    // The lines ran out during a test play: its summary instead.
    if (g_shell.game) PrintGameSummary(g_shell.game);
    std::printf("game none\n");
    return;
  }
  std::printf("game %s map %s modified %d season %d\n", game->GetGameName().c_str(), game->GetMapName().c_str(),
              game->IsModified() ? 1 : 0, int(game->GetSeason()));
  for (const auto& [folder, name] : game->GetMapList()) std::printf("map %s %s\n", folder.c_str(), EditorRunQuoted(name).c_str());
  PrintAreaLines();
  if (CDesktop* desktop = GetAppDesktop()) {
    // Follows the sibling order of the desktop's direct children, which is the z-order; nested
    // controls are not listed.
    for (CWindow* w = desktop->FirstChild(); w; w = w->Next()) {
      const TShortRect& r = w->Rect();
      std::printf("window %s %d,%d,%d,%d shown %d\n", w->GetClassName(), r.left, r.top, r.right, r.bottom,
                  (w->GetStyle() & kUiVisible) ? 1 : 0);
    }
  }
  // The integrity test's window while it holds counted errors.
  if (CIntegrityTestWnd* testWindow = GetIntegrityTestWindow()) {
    const std::vector<std::string> lines = testWindow->GetLines();
    std::printf("testwnd open %zu\n", lines.size());
    for (const std::string& line : lines) std::printf("testwnd %s\n", line.c_str());
  }
  // All 16 player slots are printed, whether used or not, each with its 16 relations joined by
  // commas. A slot with race 1 and control 1 reads "Roman Computer".
  for (int32_t n = 0; n < 16; ++n) {
    const CZNPlayerData* p = game->GetEditPlayerData(n);
    std::string relations;
    for (int32_t i = 0; i < 16; ++i) relations += (i ? "," : "") + std::to_string(p->relations[i]);
    std::printf("player %d %s %s %s %s %d start %d,%d color %d allied %d relations %s\n", int(n),
                EditorRunQuoted(p->name).c_str(), p->race >= 0 && p->race <= 2 ? kRaces[p->race] : "?",
                p->control >= 0 && p->control <= 4 ? kControls[p->control] : "?", EditorRunQuoted(p->AI).c_str(),
                int(p->difficulty), int(p->startx), int(p->starty), int(p->color), int(p->allied),
                relations.c_str());
  }
  const CZNGameData& gd = game->EditGameData();
  std::printf("gamedata name %s author %s description %s start_map %s start_player %d interface %d victory %s "
              "threshold %s single_only %d\n",
              EditorRunQuoted(gd.name).c_str(), EditorRunQuoted(gd.author).c_str(), EditorRunQuoted(gd.description).c_str(),
              EditorRunQuoted(gd.start_map).c_str(), int(gd.start_player), int(gd.user_interface),
              EditorRunQuoted(gd.victory_condition).c_str(), EditorRunQuoted(gd.victory_threshold).c_str(), int(gd.single_only));
  const CZNMapData& md = game->GetMapData();
  std::printf("mapdata name %s displayname %s descr %s explored %s nofog %d noexplore %d start %d,%d\n",
              EditorRunQuoted(md.name).c_str(), EditorRunQuoted(md.displayname).c_str(), EditorRunQuoted(md.descr).c_str(),
              EditorRunQuoted(md.explored).c_str(), int(md.NoFog), int(md.NoExplore), int(md.startx), int(md.starty));
  std::fputs(SettlementLines().c_str(), stdout);
  if (g_view) {
    const TRect& v = g_view->GetViewport();
    std::printf("view %d,%d,%d,%d\n", int(v.left), int(v.top), int(v.right), int(v.bottom));
  }
  PrintEditorToolSummary();
  PrintStorySummary(game);
  if (o.tree) PrintExplorers();
  PrintEditorObjectsSummary();
  if (o.files) ListFiles("CurrentGame/");
}

// Puts the text into a text field, or into the edit part of a combo box. False when the window is
// neither, or when the combo box has no edit part; the caller then reports it.
bool SetTyped(CWindow* w, const std::string& text) {
  if (auto* t = KindOf<CUITextW>(w)) {
    t->SetText(text.c_str(), true);
    return true;
  }
  if (auto* combo = KindOf<CUIComboBox>(w)) {
    if (CUITextW* edit = combo->GetEdit()) {
      edit->SetText(text.c_str(), true);
      return true;
    }
  }
  return false;
}

// The first window of the id, depth first; with `shownOnly` hidden windows
// and everything inside them are passed over.
CWindow* FindWindowById(CWindow* root, int32_t id, bool shownOnly) {
  // Children are searched before the window itself is compared, so a control wins over a container
  // with the same id: if window 5 holds another window 5, the inner one is returned. The root's
  // own id is not compared.
  for (CWindow* c = root->FirstChild(); c; c = c->Next()) {
    if (shownOnly && !c->HasStyle(kWsVisible)) continue;
    if (CWindow* hit = FindWindowById(c, id, shownOnly)) return hit;
    if (c->GetId() == id) return c;
  }
  return nullptr;
}

// A shown window of the id when there is one (ids like 1 recur across
// dialogs), else any.
CWindow* FindAnyVisible(CWindow* root, int32_t id) {
  if (CWindow* shown = FindWindowById(root, id, true)) return shown;
  return FindWindowById(root, id, false);
}

// Hands a close message for the main window straight to the shell's close filter rather than
// queueing it, so the request is handled within the event line that made it.
void SendClose() {
  HeapMessage msg;
  msg.id = kEvClose;
  msg.sender.kind = kMsgAddrMainWindow;
  int32_t result = 1;
  // A test play's summary before it goes.
  if (g_shell.testPlay && g_shell.game) PrintGameSummary(g_shell.game);
  ShellCloseFilter(&msg, &result);
}

// The upper bound is INT32_MAX so that the callers' casts to 32 bits cannot change the value.
bool ParseId(const std::string& text, int64_t* id) { return ParseToolInteger(text, 0, INT32_MAX, id); }

// The explorer window N (creation order), or the front one for -1.
CUIAdvExplorerDlg* ExplorerWindow(int64_t n) {
  const auto& windows = OpenExplorerDlgs();
  // An index past the last window gives null instead of falling back to the front one.
  if (n >= 0) return n < int64_t(windows.size()) ? KindOf<CUIAdvExplorerDlg>(windows[size_t(n)]) : nullptr;
  CDesktop* desktop = GetAppDesktop();
  // The desktop's first child is the frontmost window, so the first explorer met in this walk is
  // the front one.
  for (CWindow* w = desktop ? desktop->FirstChild() : nullptr; w; w = w->Next())
    if (auto* e = KindOf<CUIAdvExplorerDlg>(w)) return e;
  return nullptr;
}

// The name of an item within a path: its id text, else its caption, else an empty string. It never
// returns null, so callers can print or append the result directly.
const char* ItemKey(CBrowseable* item) {
  if (auto* adv = KindOf<CUIAdvBrowseable>(item))
    if (adv->GetIdText()) return adv->GetIdText();
  auto* tree = KindOf<CUITreeBrowseable>(item);
  return tree && tree->GetCaption() ? tree->GetCaption() : "";
}

// Builds the path from the item upwards and stops at the item without a parent, so the root's key
// is left out. For "Player 2" under "players" under the root, path goes from "Player 2" to
// "players/Player 2"; the root itself gives an empty path.
std::string ItemPath(CBrowseable* item) {
  std::string path;
  for (; item && item->GetParent(); item = item->GetParent())
    path = path.empty() ? ItemKey(item) : std::string(ItemKey(item)) + "/" + path;
  return path;
}

// Prints the item, its later siblings and their descendants, parents before children. Expansion is
// not tested, so rows under a collapsed item are listed too.
void PrintTreeRows(CBrowseable* item, int depth) {
  for (; item; item = item->GetNextSibling()) {
    auto* tree = KindOf<CUITreeBrowseable>(item);
    std::printf("item %d %s %s %u\n", depth, ItemKey(item), EditorRunQuoted(tree && tree->GetCaption() ? tree->GetCaption() : "").c_str(),
                tree ? unsigned(tree->Node()->flags) : 0u);
    PrintTreeRows(item->GetFirstChild(), depth + 1);
  }
}

void PrintExplorers() {
  const auto& windows = OpenExplorerDlgs();
  // The printed number is the index into the list of open explorers, the same one that "tree PATH
  // in N" takes. A skipped entry keeps its number, so the others do not shift.
  for (size_t n = 0; n < windows.size(); ++n) {
    auto* e = KindOf<CUIAdvExplorerDlg>(windows[n]);
    if (!e) continue;
    const TShortRect& r = e->Rect();
    CUITreeBrowser* browser = e->GetBrowser();
    CBrowseable* selected = browser ? browser->GetSelectedItem() : nullptr;
    std::printf("explorer %d %d,%d,%d,%d compact %d selected %s panel %s\n", int(n), r.left, r.top, r.right, r.bottom,
                e->IsCompact() ? 1 : 0, selected ? ItemPath(selected).c_str() : "-",
                e->GetPanel() ? e->GetPanel()->GetClassName() : "-");
    if (browser) PrintTreeRows(browser->GetRootItem(), 0);
  }
}

// The editor's own verbs; false for a malformed line.
bool RunEditorLine(const std::string& text) {
  // False means the line itself is wrong and ends the run as failed. A well-formed line that finds
  // nothing to act on, such as a missing field or tree item, prints a message and returns true, so
  // the script carries on.
  std::istringstream in(text);
  std::string verb;
  in >> verb;
  // Blank lines and comments count as handled. They still use up a pass, so they can serve as a 50
  // ms pause.
  if (verb.empty() || verb[0] == '#') return true;
  if (verb == "command") {
    std::string a;
    in >> a;
    int64_t id = 0;
    if (!ParseId(a, &id)) return false;
    OnEditorCommand(uint32_t(id));
    return true;
  }
  if (verb == "type") {
    std::string a, rest;
    in >> a;
    std::getline(in, rest);
    // Only the one blank that separates ID and TEXT is removed; further blanks belong to the text.
    // "type 12  ab" with two blanks types " ab".
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    int64_t id = 0;
    if (!ParseId(a, &id)) return false;
    CWindow* w = FindAnyVisible(g_run->host->Desktop(), int32_t(id));
    if (!w || !SetTyped(w, rest)) std::printf("type %d: no text field\n", int(id));
    return true;
  }
  if (verb == "answer") {
    std::string a;
    in >> a;
    os::MessageAnswer answer;
    if (a == "yes") answer = os::MessageAnswer::Yes;
    else if (a == "no") answer = os::MessageAnswer::No;
    else if (a == "cancel") answer = os::MessageAnswer::Cancel;
    else if (a == "ok") answer = os::MessageAnswer::Ok;
    else return false;
    // The answer is only queued here. It has to stand before the line that raises the message box,
    // because the box takes its answer from the queue.
    os::QueueMessageBoxAnswer(answer);
    return true;
  }
  if (verb == "action") {
    // The map tools' actions, then the window keys the editor's key filter
    // runs on a tap; an action with nothing to act on is reported.
    std::string name;
    in >> name;
    // The map tools get the name first; the names compared below are reached only when they
    // decline it.
    if (RunEditorToolAction(name)) return true;
    if (name == "togglewnd") {
      ToggleEditorWindows(kEditorGroupAll, true);
      return true;
    }
    if (name == "nextwnd") {
      ActivateNextEditorWindow();
      return true;
    }
    // The script check reaches the front explorer window's panel.
    if (name == "compilescript") {
      CUIAdvExplorerDlg* e = ExplorerWindow(-1);
      // With no explorer open, or a panel that does not take the check, control falls through to
      // the "not available" message.
      if (e && RunScriptCheckAction(e->GetPanel())) return true;
    }
    std::printf("action %s: not available\n", name.c_str());
    return true;
  }
  // The stream is already past the verb, so the tool parser reads only the arguments. Its error
  // text goes to stderr ahead of the general failure message from EditorPump.
  if (IsEditorToolVerb(verb)) {
    std::string error;
    if (RunEditorToolLine(g_run->host, g_run->frame, verb, in, &error)) return true;
    std::fprintf(stderr, "dmtool: %s: %s\n", text.c_str(), error.c_str());
    return false;
  }
  if (verb == "close") {
    SendClose();
    return true;
  }
  if (verb == "explorer") {
    std::string a, b;
    in >> a >> b;
    int64_t x = 0, y = 0;
    // -1 is let through for the cascade position.
    if (!ParseToolInteger(a, -1, 4000, &x) || !ParseToolInteger(b, -1, 4000, &y)) return false;
    if (!OpenExplorerDlg(int32_t(x), int32_t(y))) std::printf("explorer: not opened\n");
    return true;
  }
  if (verb == "page") {
    std::string a;
    in >> a;
    int64_t page = 0;
    if (!ParseToolInteger(a, 0, 255, &page)) return false;
    CUIAdvExplorerDlg* e = ExplorerWindow(-1);
    if (e && e->GetPanel()) e->GetPanel()->SelectPage(uint32_t(page));
    else std::printf("page %d: no panel\n", int(page));
    return true;
  }
  if (verb == "tree" || verb == "expand") {
    // Keys may hold blanks ("players/Player 2"): the path is the rest of
    // the line but a trailing "in N".
    std::string path;
    std::getline(in, path);
    while (!path.empty() && path.front() == ' ') path.erase(0, 1);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    // -1 stands for the front window and remains when the line has no "in N" ending.
    int64_t n = -1;
    const size_t at = path.rfind(" in ");
    // The last " in " counts as a window suffix only if a single word without "/" follows.
    // "players/Player 2 in 1" gives window 1 and path "players/Player 2", while "Made in Rome/x"
    // stays whole. A path ending in " in WORD" with a word that is no number is malformed.
    // Trailing blanks were cut above, so something always follows the match.
    if (at != std::string::npos && path.find_first_of(" /", at + 4) == std::string::npos) {
      if (!ParseToolInteger(path.substr(at + 4), 0, 1000, &n)) return false;
      path.erase(at);
    }
    CUIAdvExplorerDlg* e = ExplorerWindow(n);
    CUITreeBrowser* browser = e ? e->GetBrowser() : nullptr;
    auto* item = browser ? KindOf<CUITreeBrowseable>(FindExplorerItem(browser, path.c_str())) : nullptr;
    if (!item) {
      std::printf("%s %s: no such item\n", verb.c_str(), path.c_str());
      return true;
    }
    if (verb == "tree") {
      // Revealed first, then selected, both by the item's node; the selection is what the summary
      // prints as the explorer's path.
      browser->RevealItem(item->Node(), true);
      browser->SelectItem(item->Node());
    } else {
      browser->ExpandItem(item->Node(), false, true);
    }
    return true;
  }
  // The object panels answer 1 or 0 for their own verbs and -1 for others. Only on -1 does the
  // line go on to the general event parser, which gets the full text, verb included. This must
  // stay last, as that parser decides about the verbs left over.
  if (const int32_t handled = RunEditorObjectsLine(verb, in); handled >= 0) return handled == 1;
  return RunToolEventLine(g_run->host, text);
}

// Splits "T rest" into its frame; -1 for an untimed line.
int64_t LineFrame(const std::string& raw, std::string* rest) {
  std::istringstream in(raw);
  std::string first;
  in >> first;
  int64_t v = 0;
  // The digit test keeps signed numbers from being read as frames. "120 click 5" gives 120 and
  // "click 5"; "click 5" gives -1 and is passed on unchanged. A bare "40" leaves the rest empty,
  // which runs as a blank line and so only holds the script until frame 40.
  if (!first.empty() && first[0] >= '0' && first[0] <= '9' && ParseToolInteger(first, 0, INT32_MAX, &v)) {
    std::getline(in, *rest);
    if (!rest->empty() && (*rest)[0] == ' ') rest->erase(0, 1);
    return v;
  }
  *rest = raw;
  return -1;
}

// Reports the start and end of a test play by comparing the shell's flag with that of the last
// pass. The pump calls it before running a line, so a change caused by one line is printed on a
// later pass, ahead of that pass's own line.
void WatchTestPlay() {
  if (g_shell.testPlay && !g_run->wasTest && g_shell.game) {
    std::printf("test start %s map %s\n", g_shell.game->GetGameName().c_str(), g_shell.game->GetMapName().c_str());
  } else if (!g_shell.testPlay && g_run->wasTest) {
    std::printf("test end\n");
  }
  g_run->wasTest = g_shell.testPlay;
}

// The summary (and the picture) while the game still exists, once.
void FinishRun() {
  EditorRun& r = *g_run;
  // Several ways out of the loop lead here, and the pump may be called again after it has returned
  // false; the flag keeps the output to one copy. After a failed line nothing is printed.
  if (r.summaryPrinted || r.failed) return;
  r.summaryPrinted = true;
  PrintEditorSummary(*r.options);
  if (r.options->out.empty()) return;
  // Draws the windows afresh, so the picture shows the state the summary has just described.
  r.host->RepaintAll();
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(r.options->out, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (file) {
    err = WriteBitmap(file, r.host->Surface(), -1);
    // The file is closed before the error is looked at. `err` holds either the failure to open or
    // the failure to write, and both are reported by the same code below.
    delete file;
  }
  if (err) {
    ToolFail(err, r.options->out);
    r.failed = true;
  }
}

// The loop's pump: advances the clock, delivers the messages due and runs
// the next line when its time has come. False ends the loop.
bool EditorPump() {
  // One pass runs in a fixed order: system events, test play report, clock, due messages, then at
  // most one event line.
  EditorRun& r = *g_run;
  os::Event event;
  while (os::PollEvent(&event))
    if (event.type == os::EventType::Quit) r.quit = true;
  WatchTestPlay();
  if (r.quit || r.failed) {
    FinishRun();
    return false;
  }
  // Time moves before messages are delivered, so timers due in this pass fire before the line
  // runs. The first pass is frame 1 at 50 ms, and frame 40 is at 2000 ms.
  r.clock += 50;
  ++r.frame;
  r.host->SetTime(r.clock);
  r.host->Flush();
  // Tested at the start of the next pass, so the last line gets one more clock step and delivery
  // before the summary is taken.
  if (r.next >= r.lines.size()) {
    FinishRun();
    return false;
  }
  std::string rest;
  const int64_t at = LineFrame(r.lines[r.next], &rest);
  // A line whose frame has not come holds back those behind it, and a frame already past runs at
  // once. With "40 a" followed by "20 b", a runs in frame 40 and b in frame 41.
  if (at >= 0 && at > int64_t(r.frame)) return true;
  // Advanced before the line runs. A line may open a dialog whose own loop calls this pump again,
  // and that inner call has to continue with the following line instead of repeating this one.
  ++r.next;
  if (!RunEditorLine(rest)) {
    ToolFail(ERR_INVALIDFORMAT, "event line: " + r.lines[r.next - 1]);
    r.failed = true;
    return false;
  }
  // Delivers what the line has just posted, so its effects are in place before the next pass.
  r.host->Flush();
  return true;
}

void PrintMessage(const char* layout, const char* text) { std::printf("msgbox %s %s\n", layout, EditorRunQuoted(text).c_str()); }

// Sets up the game's services, runs one editor session and takes everything down again. It expects
// the working directory, the file mounts and g_constIni to be ready. A failure is kept in `status`
// instead of returning early: later steps are skipped, but the teardown at the end still runs.
int RunEditor(const EditorOptions& o) {
  CHashIni config(16, 64, nullptr, false);
  // Load returns an error text or null, so the packs get the configuration only when Config.ini
  // was read.
  MountPacks(config.Load("Config.ini") ? nullptr : &config);
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  CreateGlyphBlendCache();
  FindToolLanguageFonts(false);
  SetRealTimeClock(EditorClock);
  InstallGameShellHooks();
  InstallEditor();
  InstallEditorObjectTools();
  RegisterGameClasses();
  int status = 0;
  if (const char* err = InitGameData()) status = ToolFail(err, "game data");
  CUIHeadlessHost host(int16_t(o.width), int16_t(o.height), 0);
  SetAppDesktop(host.Desktop());
  g_display.screenWidth = o.width, g_display.screenHeight = o.height;
  const TRect oldArea = g_display.gameArea;
  // Right and bottom are inclusive: a size of 1024x768 gives 0,0,1023,767. The former area is kept
  // and put back at the end.
  g_display.gameArea = TRect{0, 0, o.width - 1, o.height - 1};
  EditorRun run;
  run.host = &host;
  g_run = &run;
  if (!o.events.empty()) {
    std::string bytes;
    if (const char* err = ReadWholeFile(o.events, &bytes)) status = ToolFail(err, o.events);
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
      // Event files with CRLF line ends would otherwise leave a carriage return at the end of the
      // last argument.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      run.lines.push_back(line);
    }
  }
  os::SetMessageBoxObserver(nullptr, nullptr);
  SetEditorMessageObserver(PrintMessage);
  LaunchOptions launch;
  if (!status) {
    g_shell.editor = true;
    bool ok = false;
    if (!o.open.empty()) {
      // A game named by --open gets its edit settings directly; without one StartEditor chooses
      // it.
      const char* err = CreateGameSettings(o.open.c_str(), &g_shell.settings, kGameTypeEdit, nullptr);
      if (err) status = ToolFail(err, o.open);
      ok = !err;
    } else {
      ok = StartEditor(&g_shell.settings, &launch);
      if (!ok) status = ToolFail(ERR_UNKNOWN, "editor start");
    }
    if (ok && !status) {
      if (const char* err = CreateGameFromSettings()) status = ToolFail(err, "editor");
    }
  }
  if (!status) {
    SetMessagePump(EditorPump);
    // The observer below captures nothing, so the seed reaches it through a static. It is assigned
    // separately because the initializer of a static runs only once per process.
    static uint32_t seed = 1;
    seed = o.seed;
    GetEditorObservers().started = [](CZNEditGame* game) {
      game->GetSyncRandom().SetSeed(seed);
      game->GetLocalRandom().SetSeed(seed);
      std::printf("editor start %s map %s readonly %d\n", game->GetGameName().c_str(), game->GetMapName().c_str(),
                  game->IsPackReadOnly() ? 1 : 0);
    };
    GetEditorObservers().saved = [](const char* name, const char* err) {
      if (err) std::printf("save failed %s\n", err);
      else std::printf("saved %s\n", name);
    };
    // Has to precede RunGameSession, since the pump's FinishRun reads the options from inside it.
    run.options = &o;
    const char* err = RunGameSession();
    if (err) status = ToolFail(err, "editor");
    // A bad event line or an unwritten picture ends the loop without an error from the session, so
    // the failure is carried over here.
    if (run.failed) status = 1;
    SetMessagePump(nullptr);
    GetEditorObservers() = EditorObservers();
  }
  // A game still present after the session, or after a failed start, is ended, then released, then
  // deleted, and the pointer is cleared before the services it used go away.
  if (g_shell.game) {
    g_shell.game->End();
    g_shell.game->DoneGame();
    delete g_shell.game;
    g_shell.game = nullptr;
  }
  delete g_shell.settings;
  g_shell.settings = nullptr;
  delete g_shell.editorSettings;
  g_shell.editorSettings = nullptr;
  // A run that ended inside a test play leaves the editor's pack kept.
  DropKeptPack();
  g_shell.editor = g_shell.testPlay = false;
  g_shell.requests = ShellRequests();
  SetEditorMessageObserver(nullptr);
  // Answers no message box asked for are dropped, so they cannot reach a later one.
  os::ClearMessageBoxAnswers();
  for (CWindow* c = host.Desktop()->FirstChild(); c;) {
    // The next sibling is read before the delete, as the window's links are gone afterwards.
    CWindow* n = c->Next();
    delete c;
    c = n;
  }
  SetAppDesktop(nullptr);
  g_display.gameArea = oldArea;
  // `run` is about to leave scope; from here on EditorClock returns 0 until the clock itself is
  // removed.
  g_run = nullptr;
  DoneGameData();
  DestroyClassRegistry();
  SetRealTimeClock(nullptr);
  ReleaseLanguageFolders();
  DestroyGlyphBlendCache();
  DestroyResourceLocator();
  UnmountConfigPacks("Config.ini");
  return status;
}

}  // namespace

// Entry point for both forms. "test" passes its arguments on whole, since that parser skips the
// first one itself. For "run", the paths and the folder are checked before any global state is
// changed, so the early returns need no cleanup.
int RunEditorCommand(const ToolArgs& args) {
  if (!args.empty() && args[0] == "test") return RunEditorTestCommand(args);
  if (args.empty() || args[0] != "run") return ToolUsageError("expected 'run' or 'test'");
  EditorOptions o;
  const std::vector<ToolOption> options = {
      ToolTextOption("--open", "GAME", &o.open),
      ToolPathOption("--events", "FILE", &o.events),
      ToolPairOption("--size", "WxH", 'x', 320, 1920, "not a size WxH from 320x200 to 1920x1200", &o.width,
                     &o.height),
      ToolPathOption("--out", "FILE.bmp", &o.out),
      ToolFlagOption("--files", &o.files),
      ToolIntegerOption("--seed", "N", 0, 0x7FFFFFFF, "not a seed", &o.seed),
      ToolFlagOption("--tree", &o.tree),
  };
  ToolArgs positional;
  if (int status = ParseToolArgs(args, 1, options, &positional)) return status;
  if (int status = CheckPositional(positional, 1, 1, "FOLDER")) return status;
  // The height has its own limits, 200 to 1200, and is tested apart from the option's shared range
  // of 320 to 1920.
  if (o.height < 200 || o.height > 1200) return ToolUsageError("--size: not a size WxH from 320x200 to 1920x1200");
  o.folder = positional[0];
  // Resolved against the caller's directory now. After the change of directory below, a relative
  // "run.bmp" would land in the game folder.
  if (!o.out.empty()) o.out = std::filesystem::absolute(o.out).string();
  if (!o.events.empty()) o.events = std::filesystem::absolute(o.events).string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(o.folder) / "data" / "znConst.ini", ec))
    return ToolFailWhy(o.folder, "not a game folder (no data/znConst.ini in it)");
  const std::filesystem::path old = std::filesystem::current_path(ec);
  // The game's files are named relative to its folder, such as "data/znConst.ini" and
  // "Config.ini", so the process moves there for the run.
  std::filesystem::current_path(o.folder, ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, o.folder);
  // The mount table comes first because the services mount into it. The constants are loaded
  // through them and must be in g_constIni before RunEditor starts; the lines after the run undo
  // these steps in reverse order.
  FileMountTableInit(32);
  MountWin32FileService();
  MountCommandLineFiles();
  g_constIni = new CHashIni(32, 128, nullptr, false);
  g_constIni->Load("data/znConst.ini");
  const int status = RunEditor(o);
  delete g_constIni;
  g_constIni = nullptr;
  UnmountCommandLineFiles();
  UnmountWin32FileService();
  FileMountTableFree();
  std::filesystem::current_path(old, ec);
  return status;
}
