/*
 * Puts a game's pack file and one of its map folders behind the fixed prefixes "CurrentGame/" and
 * "CurrentMap/", so that other code can open files without knowing which game runs. The map prefix
 * is an alias into the game prefix, so the game is mounted first. Two file-wide strings keep the
 * last names that mounted successfully, and messages use them to turn prefixed paths back into
 * pack names. Functions return null for success and an error string otherwise.
 */
#include "game/shell/game_mount.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/xml_reader.h"
#include "game/map/game_paths.h"
#include "game/shell/startup_failure.h"
#include "storage/hpfs.h"
#include "storage/mount_lines.h"

namespace {

const char kCurrentGame[] = "CurrentGame/";
const char kCurrentMap[] = "CurrentMap/";

// The pack file last mounted as "CurrentGame/" and the map folder last
// mounted as "CurrentMap/": kept after they are unmounted, so that a message
// written after a failed start can still say which pack a file was in.
std::string g_lastPackFile;
std::string g_lastMapFolder;

// Reads "name" and "descr" of the "map" element.
class MapNameReader : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    if (StrICompare(element->name, "map") != 0) return 0;
    // An attribute that is absent leaves its string as it was, so empty here means not given.
    if (const char* n = element->FindAttribute("name")) name = XmlUnescape(n);
    if (const char* d = element->FindAttribute("descr")) descr = XmlUnescape(d);
    found = true;
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  std::string name, descr;
  bool found = false;
};

// The directory service of the game pack `f` (named `file`), which it takes.
// A file that does not start with "HPFS" is "Unknown error"; a pack that
// does not open gives the pack's own error (a damaged pack is not a lack of
// memory). Either way the pack is named for the message of a game that
// cannot start.
const char* OpenPackService(const std::string& file, CFile* f, CFileService** out) {
  *out = nullptr;
  char magic[4] = {};
  uint32_t got = 0;
  // A read error, a file shorter than four bytes and a wrong signature all end here. The seek back
  // to the start is part of the test because the check has moved the position by four bytes, and
  // the service is built from the same file object.
  if (f->Read(magic, 4, &got) || got != 4 || std::memcmp(magic, "HPFS", 4) != 0 || f->Seek(0, FILE_SEEK_SET)) {
    delete f;
    GetLog()->Error("%s is not a game pack", CutName(file).c_str());
    NoteFailedFile(CutName(file) + ": not a game pack", ERR_UNKNOWN);
    return ERR_UNKNOWN;
  }
  // From this call on the file belongs to the service code: it is not deleted here, even when the
  // call fails.
  const char* err = HpfsServiceFromFile(f, out);
  // Success without a service counts as a bad format, so callers may use the service whenever null
  // is returned.
  if (!err && !*out) err = ERR_INVALIDFORMAT;
  if (err) {
    *out = nullptr;
    GetLog()->Error("The game pack %s is damaged: %s", CutName(file).c_str(), err);
    NoteFailedFile(CutName(file) + ": the game pack is damaged", err);
  }
  return err;
}

}  // namespace

const char* MountCurrentGame(const char* path, bool* readOnly) {
  if (!path) return ERR_BADPARAMS;
  if (const char* err = CheckGamePath(path)) return err;
  const std::string file = std::string(path) + ".BFHP";
  const char* err = nullptr;
  bool ro = false;
  CFile* f = FileOpen(file.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_SHARE_READ, &err);
  if (!f) {
    // A read-only disk file or one refused for writing gets a second chance here; if this fails
    // too, the cause is dropped and the caller sees only that the file was not found.
    f = FileOpen(file.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
    ro = true;
  }
  if (!f) return ERR_FILENOTFOUND;
  // Written before the pack is checked, so it can be set although the mount then fails.
  if (readOnly) *readOnly = ro;
  CFileService* service = nullptr;
  if (const char* err = OpenPackService(file, f, &service)) return err;
  // The size of the array counts the ending zero: 12 characters and 1 make 13 bytes.
  char* prefix = static_cast<char*>(CMemAllocator::Get()->Alloc(sizeof kCurrentGame));
  if (!prefix) {
    delete service;
    return ERR_ALLOCFAIL;
  }
  StrCopy(prefix, kCurrentGame);
  // The service takes over the prefix buffer here, so the failure path below deletes the service
  // alone and must not free the buffer as well.
  static_cast<CHPFS*>(service)->TakePrefix(prefix);
  if (FileMount(prefix, service, 0)) {
    delete service;
    return ERR_ALLOCFAIL;
  }
  // Recorded only after a successful mount; a refused pack leaves the earlier name in place.
  g_lastPackFile = file;
  return nullptr;
}

namespace {

// Opens path + ".BFHP" read-only as a pack service (not mounted).
const char* OpenGamePack(const char* path, CFileService** out) {
  *out = nullptr;
  if (!path) return ERR_BADPARAMS;
  if (const char* err = CheckGamePath(path)) return err;
  const std::string file = std::string(path) + ".BFHP";
  CFile* f = FileOpen(file.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
  if (!f) return ERR_FILENOTFOUND;
  return OpenPackService(file, f, out);
}

// The name is pasted into longer paths, so it must stay a single path step: "m2" passes, while
// "a/b", an empty name and whatever CheckGamePath refuses do not.
bool IsFolderName(const char* name) {
  if (!name || !*name || CheckGamePath(name)) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') return false;
  return true;
}

}  // namespace

const char* CheckGameMap(const char* path, const char* mapName) {
  if (!IsFolderName(mapName)) return ERR_ACCESSDENIED;
  CFileService* service = nullptr;
  if (const char* err = OpenGamePack(path, &service)) return err;
  // The service is asked directly, not through the mount table, so the path starts inside the
  // pack, as in "Maps/m2/map.xml", without "CurrentGame/".
  const std::string map = std::string("Maps/") + mapName + "/map.xml";
  const bool found = service->Exists(map.c_str());
  delete service;
  return found ? nullptr : ERR_NOTFOUND;
}

const char* UnmountCurrentGame() {
  CFileService* service = FileUnmount(kCurrentGame);
  if (!service) return ERR_NOTFOUND;
  // "CurrentMap/" and other aliases forget the pack before it goes.
  FileDetachService(service);
  CHPFS* hpfs = KindOf<CHPFS>(service);
  // The pool is reached through the service, so the flush must come before the delete. A failed
  // flush does not stop the unmount; its error is only passed on.
  const char* err = hpfs ? hpfs->GetPool()->Flush() : nullptr;
  delete service;
  return err;
}

const char* MountMapFolder(const char* name) {
  if (!IsFolderName(name)) return ERR_ACCESSDENIED;
  // The old alias goes first, so a failed mount leaves no map folder mounted. A bad name returns
  // earlier and leaves the old alias alone.
  UnmountMapFolder();
  const std::string target = std::string("CurrentGame/Maps/") + name + "/";
  if (MountTranslated(kCurrentMap, target.c_str())) {
    GetLog()->Error("Game not found!");
    return ERR_UNKNOWN;
  }
  g_lastMapFolder = name;
  return nullptr;
}

std::string NameInGamePack(const std::string& path) {
  auto starts = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    return path.size() >= n && StrNICompare(path.c_str(), prefix, n) == 0;
  };
  if (g_lastPackFile.empty()) return path;
  const std::string pack = CutName(g_lastPackFile);
  // One less than the array size skips the prefix without its ending zero:
  // "CurrentGame/Maps/m2/map.xml" loses 12 characters and leaves "Maps/m2/map.xml".
  if (starts(kCurrentGame)) return pack + ": " + path.substr(sizeof kCurrentGame - 1);
  if (starts(kCurrentMap) && !g_lastMapFolder.empty())
    return pack + ": Maps/" + CutName(g_lastMapFolder) + "/" + path.substr(sizeof kCurrentMap - 1);
  return path;
}

void UnmountMapFolder() { FileUnmountLine(kCurrentMap, "Trans"); }

const char* ReadMapNameAndDescr(const char* path, std::string* name, std::string* descr) {
  MapNameReader reader;
  CXmlReader xml(&reader, CMemAllocator::Get());
  if (const char* err = xml.LoadFile(path, 2048)) return err;
  // The outputs are written only after the whole file has loaded, so an error leaves the caller's
  // strings untouched.
  if (name) *name = reader.name;
  if (descr) *descr = reader.descr;
  return nullptr;
}

const char* EnumerateMaps(const char* folder, MapList* maps) {
  if (!folder || !maps) return ERR_BADPARAMS;
  const size_t length = std::strlen(folder);
  if (length >= 1024) {
    GetLog()->Error("Path too long");
    return ERR_BADPARAMS;
  }
  FileFindData record;
  const char* err = FileFindFirst(&record, folder);
  // A folder that cannot be searched counts as having no maps, not as an error.
  if (err) {
    if (record.service) FileFindClose(&record);
    return nullptr;
  }
  const char* result = nullptr;
  do {
    if (!(record.attributes & FILE_ATTR_DIRECTORY) || !record.name) continue;
    const std::string entry = record.name;
    // The 9 is "/map.xml" with its ending zero. For the 17 characters of "CurrentGame/Maps/" an
    // entry of 998 just fits (1024) and one of 999 ends the listing; maps already added stay in
    // the list.
    if (length + entry.size() + 9 > 1024) {
      GetLog()->Error("Path too long");
      result = ERR_BADPARAMS;
      break;
    }
    std::string mapName;
    const std::string mapFile = std::string(folder) + entry + "/map.xml";
    if (const char* mapError = ReadMapNameAndDescr(mapFile.c_str(), &mapName)) {
      GetLog()->Error("Error in map enumeration: %s: %s", NameInGamePack(mapFile).c_str(), mapError);
      // In this loop form continue still runs the condition below, so the search moves on to the
      // next entry.
      continue;
    }
    (*maps)[entry] = mapName;
  } while (!FileFindNext(&record));
  FileFindClose(&record);
  return result;
}
