// The lines of a [mount] section: each mounts a pack, a block-file directory,
// a translating or a multi service under a prefix of the mount table.
#include "storage/mount_lines.h"

#include <new>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/mem_str.h"
#include "foundation/multi_fs.h"
#include "foundation/ptr_list.h"
#include "foundation/trans_fs.h"
#include "storage/hpfs.h"
#include "storage/pack_fs.h"

namespace {

enum MountType { kMountNone, kMountPack, kMountHpfs, kMountTrans, kMountMulti };

const uint32_t kMaxPiece = 255;

const char* SkipBlanks(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return s;
}

// "Type, argument": the type is the word up to a blank, tab or comma,
// recognised by its first letters; *argument is the text after the word, the
// blanks and one optional comma.
MountType ParseMountValue(const char* value, const char** argument) {
  static const struct {
    const char* word;
    MountType type;
  } kTypes[] = {
      {"Pack", kMountPack}, {"HPFS", kMountHpfs}, {"Trans", kMountTrans}, {"Multi", kMountMulti}};
  const char* word = SkipBlanks(value);
  const char* p = word;
  while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
  MountType type = kMountNone;
  for (const auto& t : kTypes) {
    uint32_t length = StrLength(t.word);
    if (uint32_t(p - word) >= length && StrNICompare(word, t.word, length) == 0) {
      type = t.type;
      break;
    }
  }
  p = SkipBlanks(p);
  if (*p == ',') p = SkipBlanks(p + 1);
  *argument = p;
  return type;
}

// A pack file opened for shared reading and mounted under key; MountPack
// copies the prefix and takes the file (a failed open gives its error).
const char* MountPackLine(const char* key, const char* path) {
  const char* err = nullptr;
  CFile* pack = FileOpen(path, 0x41, &err);
  if (!pack) return err ? err : ERR_FILENOTFOUND;
  return MountPack(pack, key);
}

const char* UnmountPackLine(const char* key) {
  UnmountPack(key);
  return nullptr;
}

// A block or pool file with a block-file directory service over it, mounted
// under key; content of another kind mounts nothing.
const char* MountHpfsLine(const char* key, const char* path) { return MountHpfsFile(key, path); }

const char* MountTransLine(const char* key, const char* target) {
  CFileService* service = FileRouteService(&target);
  if (!service) return ERR_NOTFOUND;
  if (StrLength(target) > kMaxPiece) return ERR_BUFFERTOOSMALL;
  return FileMountCopy(key, new (std::nothrow) CTransFS(target, service));
}

// Each comma-separated piece is routed and its service appended; blanks after
// a comma stay part of the next piece. A piece that routes nowhere ends the
// list, and the services collected so far are mounted.
const char* MountMultiLine(const char* key, const char* pieces) {
  CPtrList* list = new (std::nothrow) CPtrList(false);
  if (!list) return ERR_ALLOCFAIL;
  const char* err = nullptr;
  for (const char* p = pieces; *p && !err;) {
    const char* end = StrChr(p, ',');
    uint32_t length = end ? uint32_t(end - p) : StrLength(p);
    if (length > kMaxPiece) {
      err = ERR_BUFFERTOOSMALL;
      break;
    }
    if (length > 0) {
      char piece[kMaxPiece + 1];
      MemCopy(piece, p, length);
      piece[length] = 0;
      const char* rest = piece;
      CFileService* service = FileRouteService(&rest);
      if (!service) {
        err = ERR_NOTFOUND;
      } else if (!ListAppend(list, service)) {
        delete list;
        return ERR_ALLOCFAIL;
      }
    }
    p += length + (end ? 1 : 0);
  }
  CMultiFS* multi = new (std::nothrow) CMultiFS(list, true);
  if (!multi) {
    delete list;
    return ERR_ALLOCFAIL;
  }
  const char* mountErr = FileMountCopy(key, multi);
  return mountErr ? mountErr : err;
}

}  // namespace

const char* FileMountLine(const char* key, const char* value) {
  if (!key || !*key) return nullptr;
  const char* argument = nullptr;
  switch (ParseMountValue(value ? value : "", &argument)) {
    case kMountPack:
      return MountPackLine(key, argument);
    case kMountHpfs:
      return MountHpfsLine(key, argument);
    case kMountTrans:
      return MountTransLine(key, argument);
    case kMountMulti:
      return MountMultiLine(key, argument);
    case kMountNone:
      break;
  }
  return nullptr;
}

const char* FileUnmountLine(const char* key, const char* value) {
  if (!key || !*key) return nullptr;
  if (StrNICompare(SkipBlanks(value ? value : ""), "Pack", 4) == 0) return UnmountPackLine(key);
  CFileService* service = FileUnmount(key);
  if (!service) return ERR_NOTFOUND;
  // Mounted multi and translating services drop their references to the
  // service first, so that they never reach a deleted object.
  FileDetachService(service);
  delete service;
  return nullptr;
}

const char* FileMountFromIni(CHashIni* ini, const char* section) {
  if (!ini || !section) return ERR_BADPARAMS;
  const char* last = nullptr;
  for (IniKey* key = ini->FirstKeyOf(section); key; key = ini->Next(key)) {
    if (const char* err = FileMountLine(ini->KeyName(key), ini->KeyValue(key))) last = err;
  }
  return last;
}

const char* FileUnmountFromIni(CHashIni* ini, const char* section) {
  if (!ini || !section) return ERR_BADPARAMS;
  const char* last = nullptr;
  for (IniKey* key = ini->FirstKeyOf(section); key; key = ini->Next(key)) {
    if (const char* err = FileUnmountLine(ini->KeyName(key), ini->KeyValue(key))) last = err;
  }
  return last;
}

const char* MountTranslated(const char* prefix, const char* target) {
  if (!prefix || !target) return ERR_BADPARAMS;
  return MountTransLine(prefix, target);
}

