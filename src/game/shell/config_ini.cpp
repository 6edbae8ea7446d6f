#include "game/shell/config_ini.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "storage/mount_lines.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/log_open_failure.h"
#include "foundation/mem_str.h"
#include "foundation/multi_fs.h"
#include "storage/pack_fs.h"
#include "foundation/ptr_list.h"
#include "game/shell/display_mode.h"
#include "game/shell/shell_services.h"
#include "game/shell/startup_failure.h"
#include "os/display.h"
#include "os/file.h"
#include "os/program.h"

AppConfig g_config;

namespace {

std::vector<CPackFS*> g_patchPacks;
CPackFS* g_assetsPack = nullptr;
CMultiFS* g_assetsMulti = nullptr;
const char kAssetsPrefix[] = "assets/";
const char kUpdatePrefix[] = "update/";
constexpr uint16_t kPackOpenMode = 0x41;  // read, shared reading

// A pack service over the named file, or null with *errorOut when it is
// missing or invalid.
CPackFS* OpenPack(const char* path, const char** errorOut) {
  *errorOut = ERR_FILE;  // stays when no mount serves the path
  CFile* file = FileOpen(path, kPackOpenMode, errorOut);
  if (!file) return nullptr;
  CPackFS* pack = new (std::nothrow) CPackFS();
  if (!pack) {
    delete file;
    *errorOut = ERR_ALLOCFAIL;
    return nullptr;
  }
  if ((*errorOut = pack->OpenFile(file))) {
    delete pack;  // deletes the file with it
    return nullptr;
  }
  return pack;
}

void Problem(const std::string& text) { ShellStartupLine("Start-up problem: " + text); }

// The service types FileMountLine knows, recognised as it does (the first
// word of the value begins with one of them, in any letter case).
bool KnownMountType(const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  size_t n = 0;
  while (value[n] && value[n] != ' ' && value[n] != '\t' && value[n] != ',') ++n;
  for (const char* word : {"Pack", "HPFS", "Trans", "Multi"}) {
    const size_t length = StrLength(word);
    if (n >= length && StrNICompare(value, word, length) == 0) return true;
  }
  return false;
}

// The [mount] lines in file order; each one that fails is logged.
void MountLines(CHashIni* ini) {
  for (IniKey* key = ini->FirstKeyOf("mount"); key; key = ini->Next(key)) {
    const char* name = ini->KeyName(key);
    const char* value = ini->KeyValue(key) ? ini->KeyValue(key) : "";
    if (!name || !*name) continue;  // a comment line
    std::string line = std::string("Config.ini [mount] ") + name + "=" + value + ": ";
    if (!KnownMountType(value)) {
      Problem(line + "unknown service type (Pack, HPFS, Trans or Multi); nothing mounted");
    } else if (const char* err = FileMountLine(name, value)) {
      Problem(line + err);
    }
  }
}

// The [system] switches: any number, 0 or not 0.
void ReadSwitch(CHashIni* ini, const char* key, int32_t* out) {
  ReadConfigInt(ini, "Config.ini", "system", key, INT32_MIN, INT32_MAX, out);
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
  // A NoSplash that is no number counts as absent: no splash screen.
  int32_t noSplash = 1;
  ReadSwitch(ini, "NoSplash", &noSplash);
  c.splash = noSplash == 0;
  ReadSwitch(ini, "NoException", &c.noException);
  ReadSwitch(ini, "FormationLog", &c.formationLog);
  ReadSwitch(ini, "VisibleDestLocks", &c.visibleDestLocks);
  ReadSwitch(ini, "NewPF", &c.newPF);
  ReadText(ini, "system", "ScriptCompileStats", &c.scriptCompileStats, 255);
  ReadSwitch(ini, "MainMenu", &c.mainMenu);
  ReadSwitch(ini, "DebugKeys", &c.debugKeys);
  ReadSwitch(ini, "Console", &c.console);
  ReadText(ini, "system", "SinglepalyerMap", &c.singleplayerMap, 255);
  ReadSwitch(ini, "InvalidTerrains", &c.invalidTerrains);
  ReadSwitch(ini, "RestartOnEndGame", &c.restartOnEndGame);
  ReadSwitch(ini, "GameSpyButton", &c.gameSpyButton);
  ReadSwitch(ini, "GameSpyInGame", &c.gameSpyInGame);
  ReadSwitch(ini, "DisableHelp", &c.disableHelp);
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
    if (GetLog()->Open(v)) {
      // The program runs on without a log; whoever set the key is told why
      // (a name past 200 characters is cut in the message).
      const std::string name = c.logFile.size() > 200 ? c.logFile.substr(0, 200) + "..." : c.logFile;
      const std::string program = os::ProgramPath();
      std::fprintf(stderr, "%s: the log file \"%s\" of Config.ini could not be opened: %s\n",
                   program.substr(program.rfind('/') + 1).c_str(), name.c_str(), LogOpenFailure());
      std::fflush(stderr);
    }
  }
  ReadText(ini, "system", "DefaultPlayerName", &c.defaultPlayerName, 0);
  ReadText(ini, "system", "GlobalLogPath", &c.globalLogPath, 0);
  int32_t click = 0;
  c.clickSelectDebug = (!ini->GetInt("system", "ClickSelectDebug", &click) && click) ? 1 : 0;
}

}  // namespace

void MountPacks(CHashIni* ini) {
  const char* err = nullptr;
  // "update.pak" is optional: only one that is there but unusable is logged.
  if (CPackFS* update = OpenPack("update.pak", &err)) {
    if ((err = FileMount(kUpdatePrefix, update, 0))) {
      Problem(std::string("update.pak: cannot mount it at update/: ") + err);
      delete update;
    }
  } else if (err != ERR_FILENOTFOUND) {
    Problem(std::string("update.pak: ") + err + "; not mounted");
  }
  CPackFS* assets = OpenPack("assets.pak", &err);
  if (!assets) {
    Problem(std::string("assets.pak: ") + err + "; neither assets/ nor the [Patches] packs are mounted");
    return;
  }
  CPtrList* list = new CPtrList(false);
  IniSection* section = ini ? ini->FindSection("Patches") : nullptr;
  for (IniKey* key = section ? ini->FirstKey(section) : nullptr; key; key = ini->Next(key)) {
    const char* name = ini->KeyName(key);
    if (!name || !*name) continue;
    CPackFS* patch = OpenPack(name, &err);
    if (!patch) {
      Problem(std::string("Config.ini [Patches] ") + name + ": " + err + "; skipped");
      continue;
    }
    ListAppend(list, patch);
    g_patchPacks.push_back(patch);
  }
  ListAppend(list, assets);
  g_assetsPack = assets;
  g_assetsMulti = new CMultiFS(list, true);
  if ((err = FileMount(kAssetsPrefix, g_assetsMulti, 0))) {
    Problem(std::string("assets.pak: cannot mount it at assets/: ") + err);
    delete g_assetsMulti;
    g_assetsMulti = nullptr;
    for (CPackFS* patch : g_patchPacks) delete patch;
    g_patchPacks.clear();
    delete g_assetsPack;
    g_assetsPack = nullptr;
  }
}

uint32_t MountedPatchCount() { return static_cast<uint32_t>(g_patchPacks.size()); }

namespace {

// Follows an ini file line by line: blank lines, comments (';'), section
// headers "[name]" and keys; what the loader would drop or misread (control
// bytes, text before the first header, a header cut off) makes it no ini file.
class IniShapeCheck {
 public:
  bool Feed(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      if (!Byte(bytes[i])) return false;
    return true;
  }
  // At the end of the file: the last line, and at least one section.
  bool Finish() { return EndLine() && m_sections > 0; }

 private:
  bool Byte(uint8_t c) {
    if (c == '\r' || c == '\n') return EndLine();
    if (c < 0x20 && c != '\t') return false;  // NUL and other control bytes: not text
    if (m_comment) return true;
    if (c == ';') {
      m_comment = true;
    } else if (c != ' ' && c != '\t') {
      if (!m_first) m_first = c;
      m_last = c;
    }
    return true;
  }
  bool EndLine() {
    const uint8_t first = m_first, last = m_last;
    m_first = m_last = 0;
    m_comment = false;
    if (!first) return true;  // blank or comment only
    if (first == '[') {
      if (last != ']') return false;  // a header cut off
      ++m_sections;
      return true;
    }
    return m_sections > 0;  // a key before the first header
  }
  uint8_t m_first = 0, m_last = 0;  // first and last non-blank byte before ';'
  bool m_comment = false;
  uint32_t m_sections = 0;
};

}  // namespace

const char* CheckIniFile(const char* path) {
  const char* err = ERR_FILE;  // stays when no mount serves the path
  CFile* file = FileOpen(path, FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
  if (!file) return err;
  IniShapeCheck check;
  uint8_t buffer[4096];
  bool ok = true;
  err = nullptr;
  for (;;) {
    uint32_t n = 0;
    err = file->Read(buffer, sizeof buffer, &n);
    if (err == ERR_EOF) err = nullptr;  // a short read at the end
    if (err || n == 0 || n > sizeof buffer || !(ok = check.Feed(buffer, n))) break;
  }
  delete file;
  if (err) return err;
  return ok && check.Finish() ? nullptr : ERR_INVALIDFORMAT;
}

namespace {

// The value of a number key: optional sign, decimal or "0x" hexadecimal
// (its 32 bits as they are), blanks around. The reason it is none, or null.
const char* ParseConfigNumber(const char* text, int32_t* out) {
  const char* p = text;
  const char* end = text + StrLength(text);
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int64_t base = 10;
  if (end - p >= 2 && p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  }
  if (p == end) return "not a number";
  int64_t v = 0;
  bool large = false;
  for (; p < end; ++p) {
    int64_t d = -1;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    if (d < 0) return "not a number";
    v = v * base + d;
    if (v > (int64_t{1} << 32)) {
      large = true;
      v = int64_t{1} << 32;
    }
  }
  if (base == 16) {
    if (large || v > int64_t{UINT32_MAX}) return "a number of more than 32 bits";
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (negative) *out = static_cast<int32_t>(0u - static_cast<uint32_t>(*out));
    return nullptr;
  }
  v = negative ? -v : v;
  if (large || v < INT32_MIN || v > INT32_MAX) return "a number of more than 32 bits";
  *out = static_cast<int32_t>(v);
  return nullptr;
}

// Keys of Config.ini that nothing reads, checked so that an odd value is
// not taken for a setting that works: [Sound] Volume (the player's options
// set the volumes).
void CheckUnreadKeys(CHashIni* ini) {
  const char* volume = ini->GetString("Sound", "Volume");
  int32_t v = 0;
  if (volume && (ParseConfigNumber(volume, &v) || v < 0 || v > 100)) {
    ShellStartupLine("Config.ini [Sound] Volume=" + CutName(volume) +
                     ": not read by the game, whose volumes are the player's options; nothing is changed");
  }
}

}  // namespace

void ReadConfigInt(CHashIni* ini, const char* file, const char* section, const char* key, int32_t min, int32_t max,
                   int32_t* value) {
  const char* text = ini ? ini->GetString(section, key) : nullptr;
  if (!text) return;  // absent: the default stays
  int32_t v = 0;
  std::string why;
  if (const char* notANumber = ParseConfigNumber(text, &v)) {
    why = notANumber;
  } else if (v < min || v > max) {
    why = "outside " + std::to_string(min) + " to " + std::to_string(max);
  } else {
    *value = v;
    return;
  }
  ShellStartupLine(std::string(file) + " [" + section + "] " + key + "=" + CutName(text) + ": " + why + "; " +
                   std::to_string(*value) + " is used");
}

const char* ReadConfigIni(const char* path) {
  CHashIni ini(32, 128, nullptr, false);
  const char* err = CheckIniFile(path);
  if (!err) err = ini.Load(path);
  if (err) {
    // The fixed caption and first line, then where the program looked and why.
    std::string text = "Error reading Config.ini file";
    text += "\nFolder: " + os::CurrentDir();
    text += std::string("\nReason: ") + err;
    if (err == ERR_FILENOTFOUND) text += " (there is no Config.ini in this folder)";
    if (err == ERR_INVALIDFORMAT) text += " (not an ini file: empty, cut off or damaged)";
    ShellShowMessageBox("Fatal Error", text.c_str(), 0);
    return err;
  }
  if (!ini.FindSection("system")) {
    ShellStartupLine(std::string("Config.ini has no [system] section: every [system] setting keeps its default") +
                     " (MainMenu 0: data/settings.xml is started)");
  }
  MountPacks(&ini);
  MountLines(&ini);
  ReadSystemKeys(&ini);
  ReadProfileKeys(&ini);
  g_config.aiEnabled = 0;
  ReadSwitch(&ini, "AIEnabled", &g_config.aiEnabled);
  CheckUnreadKeys(&ini);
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
