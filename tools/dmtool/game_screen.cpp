// The headless game screen of `dmtool game run` (see game_screen.h).
#include "game_screen.h"

#include <cstdio>

#include "game/shell/app_main.h"
#include "game/shell/display_mode.h"
#include "game/shell/edge_scroll.h"
#include "game/shell/game.h"
#include "game/view/fog.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "input_lines.h"
#include "commands.h"
#include "foundation/object.h"
#include "tool_args.h"
#include "tool_file.h"
#include "ui/headless_host.h"

namespace {

int16_t AreaWidth() {
  const TRect& a = g_display.gameArea;
  return a.IsEmpty() ? 1024 : static_cast<int16_t>(a.right - a.left + 1);
}
int16_t AreaHeight() {
  const TRect& a = g_display.gameArea;
  return a.IsEmpty() ? 768 : static_cast<int16_t>(a.bottom - a.top + 1);
}

}  // namespace

// The host's system stands for the program's: windows and the in-game
// controller post their timed messages to its queue, served every frame.
GameRunScreen::GameRunScreen() : m_host(new CUIHeadlessHost(AreaWidth(), AreaHeight(), 0)) {
  SetAppDesktop(m_host->Desktop());
  SetAppSystem(m_host->System());
}

GameRunScreen::~GameRunScreen() {
  RemoveEdgeScroll(m_host->Queue());
  SetAppSystem(nullptr);
  SetAppDesktop(nullptr);
}

void GameRunScreen::GameStarted() { InstallEdgeScroll(m_host->Queue()); }

void GameRunScreen::Serve(uint32_t now) {
  m_host->SetTime(now);
  m_host->Flush();
}

void GameRunScreen::Deliver(const ToolInputLine& line) { DeliverToolInput(m_host.get(), line); }

int GameRunScreen::WriteScreen(const std::string& path) {
  m_host->RepaintAll();
  CBitmap* frame = m_host->Surface();
  const char* err = nullptr;
  if (!frame) return ToolFail(ERR_ALLOCFAIL, "screen");
  std::unique_ptr<CToolFile> file(CToolFile::Open(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!file) return ToolFail(err, path);
  if ((err = WriteBitmap(file.get(), frame, 1)) || (err = file->Flush())) return ToolFail(err, path);
  std::printf("screen %d %d\n", frame->GetWidth(), frame->GetHeight());
  return 0;
}

void PrintViewSummary(CZNGame*) {
  // A view that was never given a size (a run without --view or a screen)
  // prints none.
  if (g_view && !g_view->GetViewport().IsEmpty()) {
    const TRect& v = g_view->GetViewport();
    std::printf("viewport %d %d %d %d\n", v.left, v.top, v.right, v.bottom);
  }
  if (CZNFog* fog = GetFog())
    std::printf("fog visible %d explvisible %d\n", fog->IsVisible() ? 1 : 0, fog->IsExplVisible() ? 1 : 0);
}
