// Fuzz entry point for the credits menu's configuration: arbitrary bytes are
// read as "menuini/CreditsMenu.ini"; the speed gives the step timing, every
// "IMG_" section's word is looked up as a typed word would be and its
// picture loaded, and the rest of the bytes are read as UTF-16 credits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "frontend/credits_menu.h"
#include "gfx/bitmap.h"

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
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_credits_" + std::to_string(::getpid()));
  fs::create_directories(dir / "menuini");
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
  CBitmap picture;
  if (!picture.Create(16, 8, PIXEL_TYPE_555, nullptr, 1, 0)) SaveBitmapFile("oak.bmp", &picture, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpFolder();
  std::error_code ec;
  const std::filesystem::path started = std::filesystem::current_path(ec);
  std::filesystem::current_path(g_folder, ec);
  {
    std::ofstream ini("menuini/CreditsMenu.ini", std::ios::binary | std::ios::trunc);
    ini.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CHashIni ini(16, 64, nullptr, false);
  if (!ini.Load("menuini/CreditsMenu.ini")) {
    int32_t pps = 1, interval = 0, step = 0;
    ini.GetInt("CreditsDescription", "PixPerSec", &pps);
    CreditsTiming(pps, &interval, &step);
    if (interval < 25 || interval > 500 || step < 1 || step > 20) std::abort();
    for (IniSection* s = ini.FirstSection(); s; s = ini.Next(s)) {
      const char* name = ini.SectionName(s);
      if (!name || std::strncmp(name, "IMG_", 4) != 0) continue;
      std::string file;
      int16_t tx = -1, ty = -1;
      if (!FindCreditsPicture(&ini, name + 4, &file, &tx, &ty)) continue;
      const char* err = nullptr;
      delete LoadBitmapFile(file.c_str(), &err, false);
    }
  }
  CreditsUtf16Text(std::string(reinterpret_cast<const char*>(data), size));
  std::filesystem::current_path(started, ec);
  return 0;
}
