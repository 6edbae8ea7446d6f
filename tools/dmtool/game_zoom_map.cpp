// dmtool game shrink, and the zoom map's line of `dmtool game run`'s summary.
#include "game_zoom_map.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/file_service.h"
#include "foundation/object.h"
#include "foundation/os_file_service.h"
#include "game/view/zoom_map.h"
#include "game/view/zoom_picture.h"
#include "sprites/rle_block.h"

void PrintZoomMapSummary() {
  CZNZoomMap* zoom = GetZoomMap();
  if (!zoom) return;
  std::printf("zoommap shown %d dots %u builds %u\n", zoom->IsShown() ? 1 : 0,
              static_cast<uint32_t>(zoom->GetDots().size()), zoom->GetBuildCount());
}

int RunGameShrink(const ToolArgs& args) {
  ToolArgs words;
  if (int status = ParseToolWords(args, 1, 1, 1, "shrink FOLDER", &words)) return status;
  const std::string folder = words[0];
  std::error_code ec;
  // Checked before any process state changes, so this failure has nothing to undo.
  if (!std::filesystem::is_directory(std::filesystem::path(folder) / "assets", ec))
    return ToolFailWhy(folder, "no assets folder in it");
  const std::filesystem::path before = std::filesystem::current_path(ec);
  // ShrinkEntities is given no folder, so the process moves into FOLDER for the work; the old
  // directory is kept for the way back.
  std::filesystem::current_path(folder, ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, folder);
  FileMountTableInit(8);
  int status = 0;
  // A failed mount skips the drawing and the unmount, but still reaches the table release and the
  // return to the old directory.
  if (const char* err = MountWin32FileService()) {
    status = ToolFail(err, "file service");
  } else {
    // Installed before ShrinkEntities, which draws the entities.
    InstallRleBlitters();
    std::string trace;
    const int32_t written = ShrinkEntities(&trace);
    std::fputs(trace.c_str(), stdout);
    (void)written;
    UnmountWin32FileService();
  }
  // Released after the unmount, in reverse order of the setup.
  FileMountTableFree();
  std::filesystem::current_path(before, ec);
  return status;
}
