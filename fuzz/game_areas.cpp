// Fuzz entry: areas from outside data. The first byte chooses:
//   0: the rest is an attribute list ("name\0value\0...", as the map
//     objects file hands it over) read by an area's LoadProperties;
//   1: the same for an adventure exit (its next map and target area too);
//   any other: the rest is a binary load stream whose root may be any
//     persistent class (areas and exits among them).
// An area that comes out of either is asked what it contains (the walk over
// the map's slot cells for holders included) and for a random point, then
// saved, and must load again as its own class. Every object created is
// destroyed again. With DM_FUZZ_WRITE_SEEDS=FOLDER the first call writes the
// seed corpus (one file a form) into FOLDER instead.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fresh_handles.h"
#include "game/objects/area.h"
#include "game/scriptapi/obj_list.h"
#include "object_entry.h"
#include "persist/persist_stream_binary.h"

namespace {

fuzz::ObjectWorld* g_world = nullptr;

// The questions every area must answer without fault.
void Ask(CZNArea* a) {
  const TRect b = a->GetBoundingRect();
  volatile bool inside = a->ContainsPoint(b.left, b.top) && a->ContainsPoint(b.right, b.bottom);
  (void)inside;
  const TPoint c = a->GetCenter();
  if (a->IsCircular() && a->Circle().radius >= 0 && !a->ContainsPoint(c.x, c.y)) __builtin_trap();
  (void)a->CollectHolders();
  ObjList out;
  std::deque<uint16_t> handles{a->handle, 0, 0xFFFF};
  a->CollectInside(handles, 3, &out);
  (void)a->RandomPassablePoint(3);
}

void LoadProperties(bool exit, const uint8_t* data, size_t size) {
  const PropertyList list = fuzz::ReadPropertyList(data, size);
  CZNArea* a = exit ? new CZNAdvArea(nullptr) : new CZNArea(nullptr);
  a->LoadProperties(list);
  Ask(a);
  fuzz::PropertiesRoundTrip(a, list);
}

void LoadStream(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  if (!error && root) {
    if (CZNArea* a = KindOf<CZNArea>(root)) Ask(a);
    fuzz::SaveAgain(root);
  }
  load.DestroyCreatedObjects();
}

void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::string& bytes) { fuzz::WriteSeed(folder, name, bytes); };
  write("area_circle", fuzz::AttributeSeed('\0', {{"type", "1"}, {"ptx", "1000"}, {"pty", "900"}, {"r", "300"}}));
  write("area_rect", fuzz::AttributeSeed('\0', {{"type", "0"}, {"left", "20"}, {"top", "30"}, {"right", "4000"},
                                                {"bottom", "9000"}, {"player", "3"}}));
  write("area_huge_radius", fuzz::AttributeSeed('\0', {{"type", "7"}, {"ptx", "-2147483648"}, {"r", "2147483647"}}));
  write("area_no_type", fuzz::AttributeSeed('\0', {{"ptx", "5"}, {"r", "5"}}));
  write("exit_properties", fuzz::AttributeSeed('\x01', {{"nextmap", "b"}, {"targetarea", "FromA"}, {"type", "1"},
                                                       {"ptx", "2000"}, {"pty", "2000"}, {"r", "200"}}));
  write("exit_inverted_rect", fuzz::AttributeSeed('\x01', {{"type", "0"}, {"left", "900"}, {"right", "100"},
                                                          {"NEXTMAP", ""}}));
  auto* ring = new CZNArea(nullptr);
  ring->SetCircle(700, 800, 90);
  std::string bytes = fuzz::SaveRoot(ring);
  fuzz::DestroyObject(ring);
  fuzz::CheckSeedLoads("stream_area_circle", bytes);
  write("stream_area_circle", std::string(1, '\x10') + bytes);
  fuzz::FreshHandles();
  auto* exit = new CZNAdvArea(nullptr);
  TRect r;
  r.Set(100, 200, 300, 400);
  exit->SetRect(r);
  exit->SetExit("b", "Arrival");
  bytes = fuzz::SaveRoot(exit);
  fuzz::DestroyObject(exit);
  fuzz::CheckSeedLoads("stream_exit_rect", bytes);
  write("stream_exit_rect", std::string(1, '\x10') + bytes);
  fuzz::FreshHandles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ObjectWorld* world = new fuzz::ObjectWorld({RegisterAreaClass});
  g_world = world;
  if (const char* folder = std::getenv("DM_FUZZ_WRITE_SEEDS")) {
    static bool written = false;
    fuzz::FreshHandles();
    if (!written) WriteSeeds(folder);
    written = true;
    return 0;
  }
  if (size < 1 || size > 8192) return 0;
  fuzz::FreshHandles();
  if (data[0] <= 1) {
    LoadProperties(data[0] == 1, data + 1, size - 1);
  } else {
    LoadStream(data + 1, size - 1);
  }
  fuzz::FreshHandles();
  return 0;
}
