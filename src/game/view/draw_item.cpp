// Z-bin table reading and draw-item linking (see draw_item.h).
#include "game/view/draw_item.h"

#include <algorithm>
#include <strings.h>

#include "foundation/call_context.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "game/view/view.h"
#include "game/view/visible.h"

// Stays null until LoadZBins. Views work on their own copies, so freeing this table does not touch
// their bins.
ZBinTable* g_zbinTable = nullptr;

namespace {

// Inserts each "zbin" element with both "startz" and "sort" (neither -1)
// before the first row whose start depth is not less than its own, so an
// equal start depth goes in front of the row already there.
struct ZBinReader final : CXmlHandler {
  // Borrowed from the caller; LoadZBinTable sets it before reading starts.
  ZBinTable* table = nullptr;

  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    if (strcasecmp(element->name, "zbin") != 0) return 0;
    const char* startText = element->FindAttribute("startz");
    const char* sortText = element->FindAttribute("sort");
    if (!startText || !sortText) return 0;
    int32_t start = 0, sort = 0;
    if (XmlParseInt(XmlUnescape(startText).c_str(), &start) ||
        XmlParseInt(XmlUnescape(sortText).c_str(), &sort))
      return 0;
    // A row with -1 for either value is dropped like one with a missing attribute.
    if (start == -1 || sort == -1) return 0;
    // With starts 0 and 100 present, another 100 goes to index 1, before the old one. FindBin
    // takes the last of equal starts, so the row read first keeps receiving the items.
    auto at = std::lower_bound(table->startDepths.begin(), table->startDepths.end(), start);
    // Taken before the insert, which invalidates the iterator. Using the same index for both
    // vectors keeps each sort flag beside its start depth.
    const auto index = at - table->startDepths.begin();
    table->startDepths.insert(at, start);
    table->sortFlags.insert(table->sortFlags.begin() + index, sort ? 1 : 0);
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
};

}  // namespace

const char* LoadZBinTable(const char* path, ZBinTable* table) {
  table->startDepths.clear();
  table->sortFlags.clear();
  ZBinReader handler;
  handler.table = table;
  CXmlReader reader(&handler, CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 2048);
  // Rows read before an error are thrown away as well. A readable file without usable rows gets
  // the same single bin, but the result is then null.
  if (err || table->startDepths.empty()) {
    // One bin that takes every depth, sorted.
    table->startDepths.assign(1, 0);
    table->sortFlags.assign(1, 1);
  }
  return err;
}

const char* LoadZBins() {
  CallContextScope scope("LoadZBins");
  if (!g_zbinTable) g_zbinTable = new ZBinTable;
  return LoadZBinTable("data/zbins.xml", g_zbinTable);
}

void FreeZBins() {
  delete g_zbinTable;
  g_zbinTable = nullptr;
}

// Items must be unlinked first, because the old heads are deleted here.
void ZBinSet::CopyFrom(const ZBinTable& table) {
  Free();
  startDepths = table.startDepths;
  sortFlags = table.sortFlags;
  // At least one bin must exist, or the index from FindBin would point at nothing.
  if (startDepths.empty()) {
    startDepths.assign(1, 0);
    sortFlags.assign(1, 1);
  }
  heads.resize(startDepths.size());
  for (auto& head : heads) head = new ZBinHead;
}

// An item still linked would keep a pointer to a deleted head and write through it when unlinked.
void ZBinSet::Free() {
  for (ZBinHead* head : heads) delete head;
  heads.clear();
  startDepths.clear();
  sortFlags.clear();
}

// Needs ascending start depths. With 0, 100 and 200, depth 150 finds position 2 and so gives bin
// 1; depth -5 finds position 0, and the resulting -1 is raised to 0. An empty set also gives 0, so
// callers check Count first.
int32_t ZBinSet::FindBin(int32_t depth) const {
  const auto at = std::upper_bound(startDepths.begin(), startDepths.end(), depth);
  const auto index = static_cast<int32_t>(at - startDepths.begin()) - 1;
  return std::max(index, 0);
}

int32_t ZBinSet::IndexOf(const ZBinHead* head) const {
  for (size_t i = 0; i < heads.size(); ++i)
    if (heads[i] == head) return static_cast<int32_t>(i);
  return -1;
}

void CZNDrawItem::Insert(ZBinSet* bins, CZNVisible* owner, int32_t depth, int32_t layerIndex) {
  // Done before the check for bins, so a call without any leaves the item unlinked.
  Unlink();
  if (!bins || bins->Count() == 0) return;
  const int32_t index = bins->FindBin(depth);
  ZBinHead* head = bins->heads[index];
  // Negating INT32_MIN would overflow; such a depth stays unsorted anyway.
  key = bins->sortFlags[index] ? depth : (depth == INT32_MIN ? depth : -depth);
  next = head->first;
  previous = nullptr;
  if (head->first)
    head->first->previous = this;
  else
    head->last = this;
  head->first = this;
  // Must be set before Resort, which does nothing for an item without a bin.
  bin = head;
  visible = owner;
  layer = layerIndex;
  // The position is copied, so when the visible moves, x and y must be updated before Resort is
  // called.
  x = owner ? owner->GetX() : 0;
  y = owner ? owner->GetY() : 0;
  Resort();
}

void CZNDrawItem::Insert(CZNVisible* owner, int32_t depth, int32_t layerIndex) {
  if (g_view) Insert(g_view->GetBins(), owner, depth, layerIndex);
}

void CZNDrawItem::Unlink() {
  // Makes repeated calls harmless; both the destructor and Insert rely on this.
  if (!bin) return;
  if (previous)
    previous->next = next;
  else
    bin->first = next;
  if (next)
    next->previous = previous;
  else
    bin->last = previous;
  next = previous = nullptr;
  bin = nullptr;
}

// Smaller key first, then smaller y, then larger x: at equal key and y, an item at x = 20 comes
// before one at x = 10. Full equality gives false here and in Follows, so equal items never pass
// each other.
bool CZNDrawItem::Precedes(const CZNDrawItem* o) const {
  if (o->key != key) return o->key < key;
  if (o->y != y) return o->y < y;
  return o->x > x;
}

bool CZNDrawItem::Follows(const CZNDrawItem* o) const {
  if (o->key != key) return o->key > key;
  if (o->y != y) return o->y > y;
  return o->x < x;
}

// Moves the item within its bin; a null predecessor means the front.
void CZNDrawItem::LinkAfter(CZNDrawItem* predecessor) {
  ZBinHead* head = bin;
  // Unlink without forgetting the bin.
  if (previous)
    previous->next = next;
  else
    head->first = next;
  if (next)
    next->previous = previous;
  else
    head->last = previous;
  previous = predecessor;
  // Read only after the old neighbours have been joined, so it cannot be a stale link to this
  // item.
  next = predecessor ? predecessor->next : head->first;
  if (predecessor)
    predecessor->next = this;
  else
    head->first = this;
  if (next)
    next->previous = this;
  else
    head->last = this;
}

// Relies on the other items being in order already, so one walk in one direction finds the place.
void CZNDrawItem::Resort() {
  if (!bin || key < 0) return;
  CZNDrawItem* predecessor = previous;
  bool passed = false;
  // A new item with key 25 in front of 10, 20 and 30 passes the first two and stops at 30, so it
  // is linked after 20.
  for (CZNDrawItem* it = next; it && Precedes(it); it = it->next) {
    predecessor = it;
    passed = true;
  }
  // The backward walk runs only if nothing was passed going forward; it may end at null, which
  // means the front.
  if (!passed) {
    predecessor = previous;
    while (predecessor && Follows(predecessor)) predecessor = predecessor->previous;
  }
  // Already in place, so the links are left untouched.
  if (predecessor == previous) return;
  LinkAfter(predecessor);
}
