#include "game/shell/config_ini.h"

#include <new>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "storage/mount_lines.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "foundation/multi_fs.h"
#include "storage/pack_fs.h"
#include "foundation/ptr_list.h"
#include "game/shell/display_mode.h"
#include "game/shell/shell_services.h"
#include "os/display.h"

AppConfig g_config;

namespace {

std::vector<CPackFS*> g_patchPacks;
CPackFS* g_assetsPack = nullptr;
CMultiFS* g_assetsMulti = nullptr;
const char kAssetsPrefix[] = "assets/";
const char kUpdatePrefix[] = "update/";
constexpr uint16_t kPackOpenMode = 0x41;  // read, shared reading

// A pack service over the named file, or null when it is missing or invalid.
CPackFS* OpenPack(const char* path) {
  CFile* file = FileOpen(path, kPackOpenMode, nullptr);
  if (!file) return nullptr;
  CPackFS* pack = new (std::nothrow) CPackFS();
  if (!pack) {
    delete file;
    return nullptr;
  }
  if (pack->OpenFile(file)) {
    delete pack;  // deletes the file with it
    return nullptr;
  }
  return pack;
}

void ReadText(CHashIni* ini, const char* section, const char* key, std::string* out,
              size_t limit) {
  const char* v = ini->GetString(section, key);
  if (!v) return;
  *out = v;
  if (limit && out->size() > limit) out->resize(limit);
}

void ReadSystemKeys(CHashIni* ini) {
  AppConfig& c = g_config;
  int32_t noSplash = 1;
  c.splash = !ini->GetInt("system", "NoSplash", &noSplash) && noSplash == 0;
  ini->GetInt("system", "NoException", &c.noException);
  ini->GetInt("system", "FormationLog", &c.formationLog);
  ini->GetInt("system", "VisibleDestLocks", &c.visibleDestLocks);
  ini->GetInt("system", "NewPF", &c.newPF);
  ReadText(ini, "system", "ScriptCompileStats", &c.scriptCompileStats, 255);
  ini->GetInt("system", "MainMenu", &c.mainMenu);
  ini->GetInt("system", "DebugKeys", &c.debugKeys);
  ini->GetInt("system", "Console", &c.console);
  ReadText(ini, "system", "SinglepalyerMap", &c.singleplayerMap, 255);
  ini->GetInt("system", "InvalidTerrains", &c.invalidTerrains);
  ini->GetInt("system", "RestartOnEndGame", &c.restartOnEndGame);
  ini->GetInt("system", "GameSpyButton", &c.gameSpyButton);
  ini->GetInt("system", "GameSpyInGame", &c.gameSpyInGame);
  ini->GetInt("system", "DisableHelp", &c.disableHelp);
  ReadText(ini, "profile", "File", &c.profileFile, 255);
}

void ReadProfileKeys(CHashIni* ini) {
  AppConfig& c = g_config;
  c.profileSmart = false;
  c.profileStart = 0;
  if (!ini->FindSection("profile")) return;
  const char* start = ini->GetString("profile", "Start");
  if (start && StrICompare(start, "smart") == 0) {
    c.profileSmart = true;
    ini->GetInt("profile", "FrameTimeTriggerOn", &c.frameTimeTriggerOn);
    ini->GetInt("profile", "FrameTimeTriggerOff", &c.frameTimeTriggerOff);
    ini->GetInt("profile", "FrameTimeTriggerOffStreak", &c.frameTimeTriggerOffStreak);
    if (c.frameTimeTriggerOn && c.frameTimeTriggerOff && c.frameTimeTriggerOffStreak) return;
    c.profileSmart = false;
  }
  ini->GetInt("profile", "Start", &c.profileStart);
}

void ReadLateKeys(CHashIni* ini) {
  AppConfig& c = g_config;
  if (const char* v = ini->GetString("system", "LogFile")) {
    c.logFile = v;
    GetLog()->Open(v);
  }
  ReadText(ini, "system", "DefaultPlayerName", &c.defaultPlayerName, 0);
  ReadText(ini, "system", "GlobalLogPath", &c.globalLogPath, 0);
  int32_t click = 0;
  c.clickSelectDebug = (!ini->GetInt("system", "ClickSelectDebug", &click) && click) ? 1 : 0;
}

}  // namespace

void MountPacks(CHashIni* ini) {
  if (CPackFS* update = OpenPack("update.pak")) {
    if (FileMount(kUpdatePrefix, update, 0)) delete update;
  }
  CPackFS* assets = OpenPack("assets.pak");
  if (!assets) return;
  CPtrList* list = new CPtrList(false);
  IniSection* section = ini ? ini->FindSection("Patches") : nullptr;
  for (IniKey* key = section ? ini->FirstKey(section) : nullptr; key; key = ini->Next(key)) {
    const char* name = ini->KeyName(key);
    if (!name || !*name) continue;
    CPackFS* patch = OpenPack(name);
    if (!patch) continue;
    ListAppend(list, patch);
    g_patchPacks.push_back(patch);
  }
  ListAppend(list, assets);
  g_assetsPack = assets;
  g_assetsMulti = new CMultiFS(list, true);
  if (const char* err = FileMount(kAssetsPrefix, g_assetsMulti, 0)) {
    GetLog()->Error("Cannot mount %s: %s", kAssetsPrefix, err);
    delete g_assetsMulti;
    g_assetsMulti = nullptr;
    for (CPackFS* patch : g_patchPacks) delete patch;
    g_patchPacks.clear();
    delete g_assetsPack;
    g_assetsPack = nullptr;
  }
}

uint32_t MountedPatchCount() { return static_cast<uint32_t>(g_patchPacks.size()); }

const char* ReadConfigIni(const char* path) {
  CHashIni ini(32, 128, nullptr, false);
  if (const char* err = ini.Load(path)) {
    ShellShowMessageBox("Fatal Error", "Error reading Config.ini file", 0);
    return err;
  }
  MountPacks(&ini);
  FileMountFromIni(&ini, "mount");
  ReadSystemKeys(&ini);
  ReadProfileKeys(&ini);
  g_config.aiEnabled = 0;
  ini.GetInt("system", "AIEnabled", &g_config.aiEnabled);
  int32_t w = 0, h = 0;
  os::ScreenSize(&w, &h);
  SetVideoMode(false, w, h);
  g_display.restoreMode = kNoDisplayMode;
  ReadLateKeys(&ini);
  return nullptr;
}

void UnmountConfigPacks(const char* path) {
  CHashIni ini(32, 128, nullptr, false);
  if (!ini.Load(path)) FileUnmountFromIni(&ini, "mount");
  if (!g_assetsPack) return;
  FileUnmount(kAssetsPrefix);
  delete g_assetsMulti;
  g_assetsMulti = nullptr;
  for (CPackFS* patch : g_patchPacks) delete patch;
  g_patchPacks.clear();
  delete g_assetsPack;
  g_assetsPack = nullptr;
}
