// Multi file service: an ordered list of services presented as one. A path
// is tried on each child in turn; a directory listing merges the children's
// listings in list order, each name (compared byte for byte) once. The
// "assets/" mount is one over the patch packs followed by the main pack, so
// a patch overrides a file of the same name.
//
// The multi service answers GetClassName with "CFileService" (KindOf<CMultiFS>
// still recognises it). Each open
// listing keeps its own state (keyed by the find record), so several
// listings may be open at once, for instance while walking a tree.
#pragma once

#include "foundation/file_service.h"

class CPtrList;
struct MultiListing;

class CMultiFS : public CFileService {
 public:
  // Its own identity for KindOf; it answers its base's class name.
  DM_DECLARE_KIND(CMultiFS, CFileService)

  // children: CFileService pointers in search order; a null list is replaced
  // by a new, owned, unsorted one. The list is deleted with the service when
  // owned; the child services never are.
  CMultiFS(CPtrList* children, bool ownsList);
  ~CMultiFS() override;

  // Without children: Open/Delete/Rename/GetInfo/SetInfo give
  // "FILENOTFOUND", FindFirst/MakeDir/RemoveDir "PATHNOTFOUND".
  // The first child that opens the file wins; otherwise null with the last
  // child's error in *errorOut.
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override;
  bool Exists(const char* path) override;
  // The first child that succeeds ends the walk; otherwise the last error.
  const char* Delete(const char* path) override;
  const char* Rename(const char* oldPath, const char* newPath) override;
  const char* MakeDir(const char* dirPath, const char* name) override;
  const char* RemoveDir(const char* dirPath, const char* name) override;
  // dirPath longer than 255 characters gives "BUFFERTOOSMALL". On success
  // record->service is this service.
  const char* FindFirst(FileFindData* record, const char* dirPath) override;
  const char* FindNext(FileFindData* record) override;
  const char* FindClose(FileFindData* record) override;
  const char* GetInfo(const char* path, uint32_t id, void* output) override;
  const char* SetInfo(const char* path, uint32_t id, const void* input) override;

  // Iteration over the children (shares the list's iteration cursor).
  virtual CFileService* FirstChild();
  virtual CFileService* NextChild();

  CPtrList* GetChildren() const { return m_children; }
  // Removes every occurrence of a child that is about to be deleted; an open
  // listing that was reading from it ends.
  void ForgetChild(CFileService* child);

 private:
  MultiListing* FindListing(const FileFindData* record) const;
  void DropListing(MultiListing* listing);
  const char* StartChild(FileFindData* record, MultiListing* listing, uint32_t from);
  // Remembers the record's current name; false when it was returned before.
  bool TakeName(const FileFindData* record, MultiListing* listing);

  CPtrList* m_children;
  bool m_ownsList;
  MultiListing* m_listings = nullptr;
};
