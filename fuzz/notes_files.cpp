// Fuzz entry: arbitrary bytes as notes files. The first byte picks the
// form: even bytes read the rest in map form, odd ones in list form (and
// bit 1 reads it as game notes). What was read is written back from the
// same form and read again: the second read must succeed and give the same
// notes (ids, texts, icons, maps, places; list keys counting from 1), so
// the escape scheme and the written layout round-trip for any content.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/notes.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_notes_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_notes";
    fs::current_path(folder);
    FileMountTableInit(4);
    MountWin32FileService();
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

// A tab (from "&#9;") is written as it is, and an XML reader turns a tab
// in an attribute value into a blank: the one change a round trip makes.
std::string Blanked(std::string s) {
  for (char& c : s)
    if (c == '\t') c = ' ';
  return s;
}

// Whether `b`, read back from what `a` wrote, is `a` with its tabs blanked.
bool Same(const CZNNote& a, const CZNNote& b) {
  return Blanked(a.text) == b.text && Blanked(a.icon) == b.icon && Blanked(a.mapname) == b.mapname && a.x == b.x &&
         a.y == b.y && a.key == b.key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  const bool listForm = (data[0] & 1) != 0;
  const bool gameNotes = (data[0] & 2) != 0;
  {
    std::ofstream out("in.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  CZNNotes first;
  first.Load("in.xml", listForm, gameNotes);
  if (listForm) {
    int32_t key = 1;
    for (const CZNNamedNote& n : first.list)
      if (n.key != key++) std::abort();
  }
  // Values that hold a NUL cannot reach a file; the reader never gives one.
  if (first.WriteXml("out.xml", listForm) != nullptr) std::abort();
  CZNNotes second;
  if (second.Load("out.xml", listForm, gameNotes) != nullptr) std::abort();
  if (listForm) {
    if (second.list.size() != first.list.size()) std::abort();
    for (size_t i = 0; i < first.list.size(); ++i)
      if (second.list[i].id != Blanked(first.list[i].id) || !Same(first.list[i], second.list[i])) std::abort();
  } else {
    // Ids that differ only by tab and blank become one id.
    for (const auto& [id, note] : first.map)
      if (id.find('\t') != std::string::npos) return 0;
    if (second.map.size() != first.map.size()) std::abort();
    for (auto a = first.map.begin(), b = second.map.begin(); a != first.map.end(); ++a, ++b)
      if (Blanked(a->first) != b->first || !Same(a->second, b->second)) std::abort();
  }
  return 0;
}
