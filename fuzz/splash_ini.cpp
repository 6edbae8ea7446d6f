// Fuzz entry point for splash scripts: arbitrary bytes are read as a splash
// ini (section "start") beside one small picture, and the script is played
// on a headless desktop with a click and a few keys between timers; it must
// end or wait without a crash, and every item value is parsed on its own.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "frontend/splash_screen.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_folder, ec);
}

void SetUpFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_splash_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
  CBitmap picture;
  if (!picture.Create(16, 8, PIXEL_TYPE_555, nullptr, 1, 0)) SaveBitmapFile("a.bmp", &picture, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpFolder();
  std::error_code ec;
  const std::filesystem::path started = std::filesystem::current_path(ec);
  std::filesystem::current_path(g_folder, ec);
  {
    std::ofstream ini("splash.ini", std::ios::binary | std::ios::trunc);
    ini.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CHashIni items(8, 32, nullptr, false);
  if (!items.Load("splash.ini"))
    for (IniKey* k = items.FirstKeyOf("start"); k; k = items.Next(k)) {
      SplashItem item;
      ParseSplashItem(items.GetString("start", items.KeyName(k)), &item);
    }
  {
    CUIHeadlessHost host(320, 200, 0);
    new CSplashScreenWnd(host.Desktop(), "splash.ini", "start");
    host.Flush();
    for (int step = 0; step < 40 && SplashRunning(); ++step) {
      host.Advance(250);
      if (step % 7 == 3) host.LUp(5, 5);
      if (step % 11 == 5) host.KeyUp(13);
      if (step == 30) host.KeyUp(27);
      host.Flush();
    }
    delete CurrentSplash();
  }
  std::filesystem::current_path(started, ec);
  return 0;
}
