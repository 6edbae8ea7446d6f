// Translating file service: each path is rebuilt as target prefix + path in
// a bounded buffer and handed to the target service.
#include "foundation/trans_fs.h"

#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CTransFS)

namespace {
const uint32_t kPathBuffer = 512;
}

// An overlong prefix is not shortened: the flag is set, m_prefix stays empty, and Translate then
// refuses every path. The longest prefix that fits is 255 characters plus the terminator.
CTransFS::CTransFS(const char* targetPrefix, CFileService* target) : m_target(target) {
  if (!targetPrefix) targetPrefix = "";
  m_prefixTooLong = StrLength(targetPrefix) >= sizeof(m_prefix);
  m_prefix[0] = 0;
  if (!m_prefixTooLong) StrCopy(m_prefix, targetPrefix);
}

// Returns null on success, otherwise the error text. It also checks m_target, so callers may use
// the target once this succeeds. The parts are joined as they are, with no separator added.
const char* CTransFS::Translate(const char* path, char* out) const {
  if (!m_target) return ERR_BADPARAMS;
  if (!path) path = "";
  uint32_t prefixLength = StrLength(m_prefix);
  // The >= leaves room for the terminator: a 6-character prefix accepts a path of 505 characters
  // and refuses one of 506.
  if (m_prefixTooLong || prefixLength + StrLength(path) >= kPathBuffer) return ERR_BUFFERTOOSMALL;
  StrCopy(out, m_prefix);
  StrCopy(out + prefixLength, path);
  return nullptr;
}

CFile* CTransFS::Open(const char* path, uint16_t mode, const char** errorOut) {
  char full[kPathBuffer];
  // On a translation error the target is never called, so the error is reported here; errorOut may
  // be null.
  if (const char* err = Translate(path, full)) {
    if (errorOut) *errorOut = err;
    return nullptr;
  }
  return m_target->Open(full, mode, errorOut);
}

// A path that cannot be translated reads as not existing, since there is no way to report the
// error.
bool CTransFS::Exists(const char* path) {
  char full[kPathBuffer];
  return !Translate(path, full) && m_target->Exists(full);
}

const char* CTransFS::Delete(const char* path) {
  char full[kPathBuffer];
  if (const char* err = Translate(path, full)) return err;
  return m_target->Delete(full);
}

// Both paths are translated before the target is called, so an error in either leaves the files
// untouched.
const char* CTransFS::Rename(const char* oldPath, const char* newPath) {
  char fullOld[kPathBuffer];
  char fullNew[kPathBuffer];
  if (const char* err = Translate(oldPath, fullOld)) return err;
  if (const char* err = Translate(newPath, fullNew)) return err;
  return m_target->Rename(fullOld, fullNew);
}

// Only the directory path gets the prefix; name is passed on as given.
const char* CTransFS::MakeDir(const char* dirPath, const char* name) {
  char full[kPathBuffer];
  if (const char* err = Translate(dirPath, full)) return err;
  return m_target->MakeDir(full, name);
}

const char* CTransFS::RemoveDir(const char* dirPath, const char* name) {
  char full[kPathBuffer];
  if (const char* err = Translate(dirPath, full)) return err;
  return m_target->RemoveDir(full, name);
}

// The prefix applies to the directory searched, and the target fills the caller's record directly.
const char* CTransFS::FindFirst(FileFindData* record, const char* dirPath) {
  char full[kPathBuffer];
  if (const char* err = Translate(dirPath, full)) return err;
  return m_target->FindFirst(record, full);
}

// There is no path to translate, so the target is checked here instead of in Translate.
const char* CTransFS::FindNext(FileFindData* record) {
  return m_target ? m_target->FindNext(record) : ERR_BADPARAMS;
}

const char* CTransFS::FindClose(FileFindData* record) {
  return m_target ? m_target->FindClose(record) : ERR_BADPARAMS;
}

const char* CTransFS::GetInfo(const char* path, uint32_t id, void* output) {
  char full[kPathBuffer];
  if (const char* err = Translate(path, full)) return err;
  return m_target->GetInfo(full, id, output);
}

const char* CTransFS::SetInfo(const char* path, uint32_t id, const void* input) {
  char full[kPathBuffer];
  if (const char* err = Translate(path, full)) return err;
  return m_target->SetInfo(full, id, input);
}
