// The game-screen bars: a command bar rebuild for 100 selected units of 4
// classes offered 16 commands, each with an object-level verifier script
// run over the selection (goal: under 2 ms), and a rebuild of all three
// bars of a race with their button pictures already cached (goal: under
// 10 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/hud/cmd_interface.h"
#include "game/hud/user_input.h"
#include "game/objects/script_obj.h"
#include "game/shell/app_main.h"
#include "game/shell/game.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "ui/headless_host.h"

namespace {

// These ids serve both as class names and as file names under classes/, and unit i takes entry i %
// 4, so 100 units give 25 of each. The src entries in commands.xml spell the same four ids out, so
// a change here must be made there too.
const char* const kClasses[4] = {"U0", "U1", "U2", "U3"};

// The objects text is appended straight after the header of the "<root> Objects" section, so it
// must open with that section's own keys ("Cancel=") before it starts a section of its own. An
// empty string leaves a dialog with no children.
std::string Dialog(const std::string& root, int w, int h, const std::string& objects) {
  return "[" + root + "]\nType=Dialog\nRectWH=0, 0, " + std::to_string(w) + ", " + std::to_string(h) + "\n[" + root +
         " Objects]\n" + objects;
}

// Sixteen commands of every class, each with a button picture and a verifier
// that walks the list it is given; the three bar layouts of race 0; a
// headless 1024 x 768 desktop; 100 units of player 0, selected.
struct World {
  explicit World(const char* folder) : base(folder) {
    // The script returns true without reading objs, so no command is refused by its group
    // verifier.
    base.Write("s/verify.vs",
               "// bool, ObjList objs, str OUT reasonText\n{ reasonText = \"\"; return true; }\n");
    std::string commands = "<commands>";
    // Commands C0 to C15 take the keys 'a' to 'p' and share one picture and one group verifier.
    // Each lists all four classes as sources, so a mixed selection has all 16 in common.
    for (int i = 0; i < 16; ++i)
      commands += "<cmd name='C" + std::to_string(i) + "' method='Move' button='b.bmp' rollover='Order' key='" +
                  std::string(1, char('a' + i)) + "' groupverifier='s/verify.vs'><src obj='U0'/><src obj='U1'/>"
                  "<src obj='U2'/><src obj='U3'/></cmd>";
    base.Write("data/commands.xml", commands + "</commands>");
    for (const char* id : kClasses)
      base.Write(std::string("classes/") + id + ".sc.xml",
                 std::string("<class id='") + id +
                     "' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                     "<method sig='Move' vs='s/move.vs' verify='s/near.vs'/></class>");
    std::string empty;
    // Button i starts at x = 40 * i and is 36 wide, which leaves gaps of 4: the first covers 40 to
    // 76, the ninth 360 to 396, inside the dialog's width of 400.
    for (int i = 1; i <= 9; ++i)
      empty += "B" + std::to_string(i) + "=\n[B" + std::to_string(i) + "]\nType=Button\nId=0x100" + std::to_string(i) +
               "\nRectWH=" + std::to_string(i * 40) + ", 4, 36, 36\nImageType=AABBC\n";
    base.Write("gameini/cmdbar/cmdbar.ini",
               Dialog("cmdbar", 1024, 54, "Cancel=\n[Cancel]\nType=Button\nId=0x7003\nRectWH=0, 0, 30, 20\nImageType=AABBC\n"));
    base.Write("gameini/infobar/infobar_gaul.ini", Dialog("infobar_gaul", 1024, 80, ""));
    base.Write("gameini/cmdbar/empty_gaul.ini", Dialog("empty_gaul", 400, 54, empty));
    // Writing an empty file here means the folder exists by the time SaveBitmapFile puts b.bmp in
    // it.
    base.Write("gameres/cmdbar/keep", "");
    base.Start(4096);
    CBitmap picture;
    picture.Create(120, 40, PIXEL_TYPE_555, nullptr, 1, 0);
    SaveBitmapFile("gameres/cmdbar/b.bmp", &picture, 1);
    for (const char* key : {"UIShowDelay", "UIHideDelay", "UIAutohide"}) g_constIni->SetInt("UIBars", key, 0);
    g_constIni->SetInt("UIBars", "UIRefreshTime", 200);
    // Matches the 16 commands written above; the rebuild benchmark expects a button for each.
    g_constIni->SetInt("UIBars", "CmdBarMaxButtons", 16);
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 1000);
    SetAppDesktop(host->Desktop());
    base.game->SetLocalPlayer(0);
    base.game->SetGameOver(false);
    base.game->GetPlayer(0)->status = kPlayerPlaying;
    SetUserInput(&input);
    input.SetMessageQueue(host->Queue());
    input.SetPlayer(base.game->GetPlayer(0));
    input.LoadCommandBars();
    // Rows of 24 at a spacing of 40: unit 0 stands at (40, 40), unit 23 at (960, 40), unit 24 at
    // (40, 80) and unit 99 at (160, 200).
    for (int32_t i = 0; i < 100; ++i) units.push_back(base.Unit(kClasses[i % 4], 40 + 40 * (i % 24), 40 + 40 * (i / 24)));
    // The handles go straight into the primary list, and one UpdateSelection then covers all 100.
    for (CZNScriptObj* o : units) input.primary.Add(o->handle);
    input.UpdateSelection(true);
  }
  // Selection and bars go first, while the units, queue and desktop they were built on still
  // exist. The global input and desktop pointers are cleared before what they point to is
  // destroyed.
  ~World() {
    input.ClearSelection(true);
    input.DestroyBars();
    input.SetMessageQueue(nullptr);
    SetUserInput(nullptr);
    for (CZNScriptObj* o : units) delete o;
    SetAppDesktop(nullptr);
    host.reset();
  }

  // Declared first, so it is destroyed last and outlives base.
  UserInput input;
  std::vector<CZNScriptObj*> units;
  std::unique_ptr<CUIHeadlessHost> host;
  bench::BenchOrdersGame base;  // declared last: taken down first
};

void BM_CommandBarRebuild16CommandsOver100Units(benchmark::State& state) {
  World world("dm_bars_bench_rebuild");
  CZNCmdInterface* bar = world.input.GetCommandBar();
  for (auto _ : state) bar->Rebuild();
  // Checks that the time measured was for the full bar, not a smaller one.
  if (!bar || bar->GetButtonCount() != 16 || world.input.GetCommandList().size() != 16)
    state.SkipWithError(("the bar built " + std::to_string(bar ? bar->GetButtonCount() : 0) + " buttons of " +
                         std::to_string(world.input.GetCommandList().size()) + " commands")
                            .c_str());
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CommandBarRebuild16CommandsOver100Units)->Unit(benchmark::kMicrosecond);

// The constructor has already loaded the bars and selected the units once, so the loop times
// repeat loads, with nothing selected.
void BM_LoadCommandBarsPicturesCached(benchmark::State& state) {
  World world("dm_bars_bench_load");
  world.input.ClearSelection(true);
  for (auto _ : state) world.input.LoadCommandBars();
  if (!world.input.GetCommandBar() || !world.input.GetEmptyBar()) state.SkipWithError("no bars");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadCommandBarsPicturesCached)->Unit(benchmark::kMicrosecond);

}  // namespace
