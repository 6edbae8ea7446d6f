// Fuzz entry: the stored forms of the conversation wait list ("WaitList")
// and of the talk markers' manager (its marker list, threads and the
// markers saved with it).
//
// A fresh save of each is made in code every run, so the seeds hold no
// stream bytes of their own and stay valid when a format changes. The first
// input byte picks the reader (even: wait list, odd: marker manager); the
// next two are a little-endian length to cut the save to (0: uncut); then
// each group of three bytes is a little-endian offset and a byte written
// there. The edited save is loaded. A load either fails with a persist
// error or gives an object that saves and reloads to the same bytes; a
// loaded manager lists only the markers it brought.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "fresh_handles.h"
#include "game/gameplay/conv_markers.h"
#include "game/gameplay/conv_wait_list.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "save_bytes.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  World() {
    SetGameThreadManagers(&sync, &local, &real);
    RegisterPersistentClasses();
    RegisterConvMarkerClasses();
  }
  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
  ThreadManager real{1000, 32};
};

std::string Edit(std::string bytes, const uint8_t* data, size_t size) {
  if (size >= 2) {
    const size_t cut = size_t(data[0]) | (size_t(data[1]) << 8);
    if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    data += 2;
    size -= 2;
  }
  for (; size >= 3 && !bytes.empty(); data += 3, size -= 3) {
    const size_t at = (size_t(data[0]) | (size_t(data[1]) << 8)) % bytes.size();
    bytes[at] = static_cast<char>(data[2]);
  }
  return bytes;
}

void WaitList(const uint8_t* data, size_t size) {
  static const std::string fresh = fuzz::SaveBytes([](CZNPersistStream* s) {
    CZNConvWaitList list;
    list.AddRequest(3, 9);
    list.AddRequest(0xFFFF, 12);
    list.AddRequest(3, 9);
    list.Persist(s);
  });
  CZNConvWaitList first;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(Edit(fresh, data, size)), true);
    try {
      first.Persist(&load);
    } catch (const CZNPersistException&) {
      if (!first.Entries().empty()) std::abort();  // a failed load adds nothing
      return;
    }
  }
  const std::string saved = fuzz::SaveBytes([&](CZNPersistStream* s) { first.Persist(s); });
  CZNConvWaitList again;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(saved), true);
  again.Persist(&load);
  if (fuzz::SaveBytes([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
}

// Loads a manager through the stream's object form, as the game does.
CZNCFBMan* LoadManager(const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    CZNPersistent* o = load.PersistObject(nullptr, "cfbman");
    auto* man = KindOf<CZNCFBMan>(o);
    if (o && !man) {
      delete o;
      return nullptr;
    }
    return man;
  } catch (const CZNPersistException&) {
    load.DestroyCreatedObjects();
    return nullptr;
  }
}

void Markers(const uint8_t* data, size_t size) {
  static World world;
  // Handles are handed out only once the table was reset.
  fuzz::FreshHandles();
  static const std::string fresh = fuzz::SaveBytes([](CZNPersistStream* s) {
    CZNCFBMan man(&world.local);
    man.Start();
    for (int i = 0; i < 3; ++i) {
      auto* m = new CZNConvFeedback(nullptr);
      m->following_unit = static_cast<uint16_t>(100 + i);
      m->x = 200 + i;
      m->y = 300;
      man.markers.handles.push_back(static_cast<uint16_t>(m->handle));
    }
    s->PersistObject(&man, "cfbman");
  });
  fuzz::FreshHandles();
  if (fresh.size() < 40) std::abort();  // the three markers are in it
  CZNCFBMan* first = LoadManager(Edit(fresh, data, size));
  if (!first) return;
  for (uint16_t h : first->markers.handles)
    if (!KindOf<CZNConvFeedback>(GetObjectByHandle(h))) std::abort();
  const std::string saved = fuzz::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(first, "cfbman"); });
  delete first;  // its markers go with it: their handles are free again
  CZNCFBMan* again = LoadManager(saved);
  if (!again) std::abort();
  if (fuzz::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(again, "cfbman"); }) != saved) std::abort();
  delete again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    WaitList(data + 1, size - 1);
  } else {
    Markers(data + 1, size - 1);
  }
  return 0;
}
