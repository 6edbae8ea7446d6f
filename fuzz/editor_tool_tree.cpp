// Fuzz entry: the map tools tree built from arbitrary class attributes and
// decorations. The input is text, one entry a line:
//   c EDITTREE_POS|WALL_SET     a class with those attributes (either may be
//                               empty; "-" leaves it unset)
//   d GROUP|SUBGROUP|NAME       a decoration of the catalogue
//   s PATH                      selects the tool at PATH (captions joined
//                               by ">") once the tree is built
// The tree must keep its fixed top level ("Terrains", "Height",
// "Decorations" first, "Area" and "Edit objects" last), no decoration item
// may list more than 80 ids, and every path the tree answers must select an
// item. Everything is freed again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "editor/tools/tool_items.h"
#include "editor/tools/tool_wnd.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/view/decor_types.h"
#include "gfx/bitmap.h"
#include "ui/headless_host.h"
#include "text/font.h"

namespace {

// SetUpFolder fills this before it registers RemoveFolder, so the exit handler has a real path to
// delete.
std::filesystem::path g_folder;

// Steps out to the temp directory first, because the process is still working inside the folder.
// The error_code overloads keep a failed removal from throwing during exit.
void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_folder, ec);
}

// The body runs for the first input only; later inputs reuse the folder, the mount and the
// loaders. The process id in the name keeps fuzzers running side by side out of each other's
// files, and the change of directory lets the rest use relative paths.
void SetUpFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_tool_tree_" + std::to_string(::getpid()));
  fs::create_directories(dir / "EditorRes");
  fs::create_directories(dir / "classes");
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  CBitmap arrows;
  if (arrows.Create(18, 9, PIXEL_TYPE_555, nullptr, 1, 0) || SaveBitmapFile("EditorRes/TreeArrows.bmp", &arrows, -1))
    std::abort();
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      // The cast matters where char is signed: byte 0xC3 would be -61, count as below 0x20 and
      // turn into a space.
      default: out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  return out;
}

// Yields exactly the requested number of pieces, so callers index without checking. The last piece
// keeps any further separators: "a|b|c|d" in 3 gives "a", "b", "c|d", while "a" in 3 gives "a" and
// two empty strings.
std::vector<std::string> Split(const std::string& text, char sep, size_t parts) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < parts) {
    const size_t next = text.find(sep, at);
    if (next == std::string::npos) break;
    out.push_back(text.substr(at, next - at));
    at = next + 1;
  }
  out.push_back(text.substr(at));
  while (out.size() < parts) out.emplace_back();
  return out;
}

const char* Caption(CBrowseable* item) {
  auto* t = dynamic_cast<CZNToolItem*>(item);
  return t ? t->EnglishCaption().c_str() : "";
}

// Siblings go by loop and children by recursion, so a call on a first child covers that level and
// everything below it.
void CheckDecorations(CBrowseable* item) {
  for (; item; item = item->GetNextSibling()) {
    if (auto* list = dynamic_cast<CZNIdListItem*>(item); list && list->Ids().size() > CZNIdListItem::kMaxIds)
      __builtin_trap();
    CheckDecorations(item->GetFirstChild());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 6000) return 0;
  SetUpFolder();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> selects;
  g_scRegistry = new CZNSCRegistry();
  g_decorTypes = DecorTypeTables();
  int classes = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[1] != ' ') continue;
    const std::string rest = line.substr(2);
    if (line[0] == 'c' && classes < 64) {
      const std::vector<std::string> p = Split(rest, '|', 2);
      std::string props;
      // An empty field still writes the attribute: "c -|" leaves edittree_pos out and writes
      // wall_set=''.
      if (p[0] != "-") props += " edittree_pos='" + Escaped(p[0]) + "'";
      if (p[1] != "-") props += " wall_set='" + Escaped(p[1]) + "'";
      const std::string path = "classes/c" + std::to_string(classes) + ".sc.xml";
      // The temporary stream closes at the end of this statement, so the file is complete before
      // AddClass is given its path.
      std::ofstream(path) << "<class id='C" << classes << "' cpp_class='CZNScriptObj'><properties" << props
                          << "/></class>";
      g_scRegistry->AddClass(path.c_str());
      ++classes;
    } else if (line[0] == 'd' && g_decorTypes.listCount < 255) {
      const std::vector<std::string> p = Split(rest, '|', 3);
      // Ids run one ahead of the list index: the first decoration is id 1 in list[0], and the
      // limit of 255 makes id 255 in list[254] the last.
      const int32_t id = g_decorTypes.listCount + 1;
      g_decorTypes.list[g_decorTypes.listCount++] = id;
      g_decorTypes.groups[id] = p[0];
      g_decorTypes.subgroups[id] = p[1];
      g_decorTypes.names[id] = p[2];
    } else if (line[0] == 's' && selects.size() < 16) {
      // Held back because the tree does not exist until every class and decoration has been read.
      selects.push_back(rest);
    }
  }
  {
    CUIHeadlessHost host(640, 480);
    SetAppDesktop(host.Desktop());
    if (!CreateMapToolsDlg()) __builtin_trap();
    CBrowseable* root = GetToolTreeRoot();
    std::vector<std::string> top;
    for (CBrowseable* c = root->GetFirstChild(); c; c = c->GetNextSibling()) top.push_back(Caption(c));
    // The size test comes first, so top[top.size() - 2] stays in range and the five fixed captions
    // are five different items.
    if (top.size() < 5 || top[0] != "Terrains" || top[1] != "Height" || top[2] != "Decorations" ||
        top[top.size() - 2] != "Area" || top.back() != "Edit objects")
      __builtin_trap();
    CheckDecorations(root->GetFirstChild());
    // A path that finds nothing is fine; only a reported success must leave an item selected.
    for (const std::string& path : selects)
      if (SelectToolByPath(path) && !GetToolTree()->GetSelectedItem()) __builtin_trap();
    UpdateToolStatus();
    // The dialog, the tree items and the desktop pointer go while the host is still alive, as it
    // is destroyed at the end of this block.
    CloseToolsDialog();
    DeleteEditorTreeItems();
    SetAppDesktop(nullptr);
  }
  delete g_scRegistry;
  g_scRegistry = nullptr;
  g_decorTypes = DecorTypeTables();
  std::error_code ec;
  // Class numbering restarts at 0 with each input, so the old files are cleared and the empty
  // folder put back for the next one.
  std::filesystem::remove_all("classes", ec);
  std::filesystem::create_directories("classes", ec);
  return 0;
}
