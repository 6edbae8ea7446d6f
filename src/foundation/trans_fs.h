// Translating file service: forwards every operation to one target service
// with a fixed text put in front of the path ("CurrentLang/" onto the chosen
// language's folder under "local/", for instance).
#pragma once

#include "foundation/file_service.h"

class CTransFS : public CFileService {
  DM_DECLARE_CLASS(CTransFS, CFileService)

 public:
  // Copies the target prefix (null counts as empty). The target service is
  // not owned. A prefix longer than 255 characters makes every operation fail
  // with "BUFFERTOOSMALL"; so does a forwarded path longer than 511.
  CTransFS(const char* targetPrefix, CFileService* target);

  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override;
  bool Exists(const char* path) override;
  const char* Delete(const char* path) override;
  const char* Rename(const char* oldPath, const char* newPath) override;
  const char* MakeDir(const char* dirPath, const char* name) override;
  const char* RemoveDir(const char* dirPath, const char* name) override;
  // The target's FindFirst sets the record's service, so later FindNext and
  // FindClose calls usually go to the target directly.
  const char* FindFirst(FileFindData* record, const char* dirPath) override;
  const char* FindNext(FileFindData* record) override;
  const char* FindClose(FileFindData* record) override;
  const char* GetInfo(const char* path, uint32_t id, void* output) override;
  const char* SetInfo(const char* path, uint32_t id, const void* input) override;

  const char* GetTargetPrefix() const { return m_prefix; }
  CFileService* GetTarget() const { return m_target; }
  // Without a target every operation fails with "BADPARAMS".
  void SetTarget(CFileService* target) { m_target = target; }

 private:
  // Target prefix + path into out (512 bytes).
  const char* Translate(const char* path, char* out) const;

  char m_prefix[256];
  bool m_prefixTooLong;
  CFileService* m_target;
};
