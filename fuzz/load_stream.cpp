// Fuzz entry point: the binary load stream over any bytes, with two test
// classes registered, followed by the handle lists when bytes remain. Every
// object created is destroyed through the stream, whether the load succeeded
// or not; a successful load is saved again and must reload to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/geometry.h"
#include "storage/hpfs_test_file.h"
#include "persist/class_registry.h"
#include "fresh_handles.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/persistent.h"

namespace {

class FuzzNode : public CHandleObject {
  DM_DECLARE_CLASS(FuzzNode, CHandleObject)

 public:
  ~FuzzNode() override { delete[] text; }
  void Persist(CZNPersistStream* stream) override {
    TPersistSection section(stream, "node");
    CHandleObject::Persist(stream);
    stream->PersistLong(&value, "value");
    stream->PersistString(&name, "name");
    stream->PersistCString(&text, "text");
    stream->PersistPoint(&pos, "pos");
    stream->PersistMemory(mem, sizeof mem, "mem");
    stream->PersistFloat(&f, "f");
    a = stream->PersistObject(a, "a");
    uint32_t count = static_cast<uint32_t>(items.size());
    stream->PersistDword(&count, "count");
    stream->CheckCount(count, 2);
    items.resize(count);
    for (CZNPersistent*& item : items) item = stream->PersistObject(item, "item");
  }

  int32_t value = 0;
  std::string name;
  char* text = nullptr;
  TPoint pos;
  uint8_t mem[4] = {};
  float f = 0;
  CZNPersistent* a = nullptr;  // not owned: the stream destroys everything
  std::vector<CZNPersistent*> items;
};
DM_DEFINE_CLASS(FuzzNode)

class FuzzLeaf : public CZNPersistent {
  DM_DECLARE_CLASS(FuzzLeaf, CZNPersistent)

 public:
  void Persist(CZNPersistStream* stream) override {
    stream->PersistChar(&c, "c");
    stream->PersistByte(&b, "b");
    stream->PersistWord(&w, "w");
    stream->PersistHandle(&h, "h");
    stream->PersistInt(&i, "i");
  }
  int8_t c = 0;
  uint8_t b = 0;
  uint16_t w = 0;
  uint16_t h = 0;
  int32_t i = 0;
};
DM_DEFINE_CLASS(FuzzLeaf)

CZNPersistent* NewFuzzNode() { return new FuzzNode(); }
CZNPersistent* NewFuzzLeaf() { return new FuzzLeaf(); }

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPersistentClasses();
  g_classRegistry->Register(1000, FuzzNode::s_className, NewFuzzNode);
  g_classRegistry->Register(1001, FuzzLeaf::s_className, NewFuzzLeaf);
}

// Loads a root object and, when bytes remain, the handle lists. The saved
// form of a successful load goes to *resaved.
const char* LoadAndResave(const uint8_t* data, uint32_t size, std::string* resaved) {
  auto* in = new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size));
  CZNPersistStreamLoad load;
  load.Attach(in, true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  if (!error && load.GetRemainingBytes() > 0) {
    fuzz::g_handleListsLoaded = true;
    try {
      PersistHandles(&load);
    } catch (CZNPersistException e) {
      error = e.error;
    }
  }
  if (!error && resaved) {
    auto* out = new CTestMemFile();
    out->SaveOnClose(resaved);
    CZNPersistStreamSave save;
    save.Attach(out, true);
    try {
      save.PersistObject(root, "root");
      PersistHandles(&save);
      save.Close();
    } catch (CZNPersistException) {
      std::abort();  // what loaded must save again
    }
  }
  load.DestroyCreatedObjects();
  return error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Setup();
  fuzz::FreshHandles();
  std::string first;
  if (LoadAndResave(data, static_cast<uint32_t>(size), &first)) return 0;
  // The handle lists always follow a resaved object: the second pass must
  // load them and give the same bytes again. It starts from the table the
  // first pass left (its objects destroyed, its lists loaded or untouched),
  // which the second load replaces entirely; a handle still held there
  // would refuse its rebinding and change the bytes.
  std::string second;
  if (LoadAndResave(reinterpret_cast<const uint8_t*>(first.data()),
                    static_cast<uint32_t>(first.size()), &second)) {
    std::abort();
  }
  if (second != first) std::abort();
  return 0;
}
