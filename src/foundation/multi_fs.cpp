// Multi file service.
//
// Path operations walk the children in list order and stop at the first
// success. A listing asks one child at a time: while a child's listing is
// open the record carries the multi service as its owner, and the owner the
// child had put there is kept aside and swapped back in around every call to
// the child. When a child runs out, the next child's listing of the same
// directory continues it; names already returned are skipped.
#include "foundation/multi_fs.h"

#include <new>
#include <string>
#include <unordered_set>

#include "foundation/mem_str.h"
#include "foundation/ptr_list.h"

namespace {
const uint32_t kMaxListPath = 255;
}

struct MultiListing {
  MultiListing* next = nullptr;
  const FileFindData* record = nullptr;
  CFileService* current = nullptr;  // child whose listing is open, or null at the end
  uint32_t currentIndex = 0;
  CFileService* savedOwner = nullptr;  // what the current child put in the record
  char path[kMaxListPath + 1] = {};
  std::unordered_set<std::string> names;
};

const char CMultiFS::s_className[] = "CMultiFS";

CMultiFS::CMultiFS(CPtrList* children, bool ownsList) : m_children(children), m_ownsList(ownsList) {
  if (!m_children) {
    m_children = new CPtrList(false);
    m_ownsList = true;
  }
}

CMultiFS::~CMultiFS() {
  while (m_listings) DropListing(m_listings);
  if (m_ownsList) delete m_children;
}

static CFileService* Child(const CPtrList::Node* node) {
  return static_cast<CFileService*>(node->item);
}

CFile* CMultiFS::Open(const char* path, uint16_t mode, const char** errorOut) {
  const CPtrList::Node* node = m_children->GetFirstNode();
  if (!node && errorOut) *errorOut = ERR_FILENOTFOUND;
  for (; node; node = node->next) {
    if (CFile* file = Child(node)->Open(path, mode, errorOut)) return file;
  }
  return nullptr;
}

bool CMultiFS::Exists(const char* path) {
  for (const CPtrList::Node* node = m_children->GetFirstNode(); node; node = node->next) {
    if (Child(node)->Exists(path)) return true;
  }
  return false;
}

// Asks each child in turn until one succeeds; the last child's error otherwise.
template <class Op>
static const char* FirstSuccess(CPtrList* children, const char* noChildError, Op op) {
  const char* err = noChildError;
  for (const CPtrList::Node* node = children->GetFirstNode(); node; node = node->next) {
    err = op(Child(node));
    if (!err) return nullptr;
  }
  return err;
}

const char* CMultiFS::Delete(const char* path) {
  return FirstSuccess(m_children, ERR_FILENOTFOUND,
                      [&](CFileService* c) { return c->Delete(path); });
}

const char* CMultiFS::Rename(const char* oldPath, const char* newPath) {
  return FirstSuccess(m_children, ERR_FILENOTFOUND,
                      [&](CFileService* c) { return c->Rename(oldPath, newPath); });
}

const char* CMultiFS::MakeDir(const char* dirPath, const char* name) {
  return FirstSuccess(m_children, ERR_PATHNOTFOUND,
                      [&](CFileService* c) { return c->MakeDir(dirPath, name); });
}

const char* CMultiFS::RemoveDir(const char* dirPath, const char* name) {
  return FirstSuccess(m_children, ERR_PATHNOTFOUND,
                      [&](CFileService* c) { return c->RemoveDir(dirPath, name); });
}

const char* CMultiFS::GetInfo(const char* path, uint32_t id, void* output) {
  return FirstSuccess(m_children, ERR_FILENOTFOUND,
                      [&](CFileService* c) { return c->GetInfo(path, id, output); });
}

const char* CMultiFS::SetInfo(const char* path, uint32_t id, const void* input) {
  return FirstSuccess(m_children, ERR_FILENOTFOUND,
                      [&](CFileService* c) { return c->SetInfo(path, id, input); });
}

void CMultiFS::ForgetChild(CFileService* child) {
  for (CPtrList::Node* node = m_children->GetFirstNode(); node;) {
    CPtrList::Node* next = node->next;
    if (node->item == child) m_children->RemoveNode(node);
    node = next;
  }
  for (MultiListing* l = m_listings; l; l = l->next) {
    if (l->current == child || l->savedOwner == child) {
      l->current = nullptr;
      l->savedOwner = nullptr;
      continue;
    }
    // The current child may have moved up the list.
    uint32_t index = 0;
    for (const CPtrList::Node* n = m_children->GetFirstNode(); n && n->item != l->current;
         n = n->next)
      ++index;
    l->currentIndex = index;
  }
}

CFileService* CMultiFS::FirstChild() { return static_cast<CFileService*>(ListFirst(m_children)); }
CFileService* CMultiFS::NextChild() { return static_cast<CFileService*>(ListNext(m_children)); }

MultiListing* CMultiFS::FindListing(const FileFindData* record) const {
  for (MultiListing* l = m_listings; l; l = l->next) {
    if (l->record == record) return l;
  }
  return nullptr;
}

void CMultiFS::DropListing(MultiListing* listing) {
  MultiListing** link = &m_listings;
  while (*link && *link != listing) link = &(*link)->next;
  if (*link) *link = listing->next;
  delete listing;
}

// Starts the listing of the first child from index `from` on that has the
// directory; the record then carries this service as its owner.
const char* CMultiFS::StartChild(FileFindData* record, MultiListing* listing, uint32_t from) {
  const char* err = ERR_NOMOREFILES;
  uint32_t index = 0;
  for (const CPtrList::Node* node = m_children->GetFirstNode(); node; node = node->next, ++index) {
    if (index < from) continue;
    record->service = nullptr;
    err = Child(node)->FindFirst(record, listing->path);
    if (!err) {
      listing->current = Child(node);
      listing->currentIndex = index;
      listing->savedOwner = record->service;
      record->service = this;
      return nullptr;
    }
  }
  return err;
}

bool CMultiFS::TakeName(const FileFindData* record, MultiListing* listing) {
  return listing->names.insert(record->name ? record->name : "").second;
}

const char* CMultiFS::FindFirst(FileFindData* record, const char* dirPath) {
  if (!record) return ERR_BADPARAMS;
  if (!dirPath) dirPath = "";
  if (StrLength(dirPath) > kMaxListPath) return ERR_BUFFERTOOSMALL;
  if (m_children->GetCount() == 0) return ERR_PATHNOTFOUND;
  // A record started again without FindClose forgets its old listing.
  if (MultiListing* old = FindListing(record)) DropListing(old);
  MultiListing* listing = new (std::nothrow) MultiListing;
  if (!listing) return ERR_ALLOCFAIL;
  listing->record = record;
  StrCopy(listing->path, dirPath);
  if (const char* err = StartChild(record, listing, 0)) {
    delete listing;
    return err;
  }
  TakeName(record, listing);
  listing->next = m_listings;
  m_listings = listing;
  return nullptr;
}

const char* CMultiFS::FindNext(FileFindData* record) {
  MultiListing* listing = record ? FindListing(record) : nullptr;
  if (!listing) return ERR_FILE;
  for (;;) {
    if (!listing->current) return ERR_NOMOREFILES;
    CFileService* owner = listing->savedOwner ? listing->savedOwner : listing->current;
    record->service = listing->savedOwner;
    if (!owner->FindNext(record)) {
      listing->savedOwner = record->service;
      record->service = this;
    } else {
      record->service = listing->savedOwner;
      owner->FindClose(record);
      if (StartChild(record, listing, listing->currentIndex + 1)) {
        listing->current = nullptr;
        listing->savedOwner = nullptr;
        record->service = this;
        return ERR_NOMOREFILES;
      }
    }
    if (TakeName(record, listing)) return nullptr;
  }
}

const char* CMultiFS::FindClose(FileFindData* record) {
  MultiListing* listing = record ? FindListing(record) : nullptr;
  if (!listing) return nullptr;
  const char* err = nullptr;
  if (listing->current) {
    CFileService* owner = listing->savedOwner ? listing->savedOwner : listing->current;
    record->service = listing->savedOwner;
    err = owner->FindClose(record);
  }
  record->service = nullptr;  // a second close is refused by the hook
  DropListing(listing);
  return err;
}
