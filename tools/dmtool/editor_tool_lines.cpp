// The map tool lines of dmtool's editor event files (editor_tool_lines.h).
#include "editor_tool_lines.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "editor/tools/area_geometry.h"
#include "editor/tools/area_tools.h"
#include "editor/tools/default_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/tool_wnd.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tools/wall_place_tool.h"
#include "editor/tree_browser.h"
#include <zlib.h>
#include "game/hud/action_shortcuts.h"
#include "game/hud/small_controls.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/objects/area.h"
#include "game/objects/map_obj.h"
#include "game/view/view.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "game_area_lines.h"
#include "input_lines.h"
#include "settlement_lines.h"
#include "tool_args.h"
#include "ui/combo_box.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"

namespace {

// CRC-32 of a grid's cells by rows, `bytes` little-endian bytes a cell.
template <class Grid>
uint32_t GridCrc(const Grid& g, int bytes) {
  // Zlib's starting value is 0 and each cell's result feeds the next call, so the sum covers the
  // whole grid as one byte stream. A grid without data leaves it at 0 and prints as 00000000.
  uint32_t crc = 0;
  if (g.HasData())
    for (uint32_t cy = 0; cy < g.CellsY(); ++cy)
      for (uint32_t cx = 0; cx < g.CellsX(); ++cx) {
        const uint32_t v = g.Get(cx, cy);
        uint8_t cell[4];
        // Takes the low byte first whatever the host's byte order: 0x1234 with two bytes gives 34
        // 12. The buffer holds four bytes, so `bytes` must not exceed 4.
        for (int b = 0; b < bytes; ++b) cell[b] = static_cast<uint8_t>(v >> (8 * b));
        crc = static_cast<uint32_t>(crc32(crc, cell, static_cast<uInt>(bytes)));
      }
  return crc;
}

// Prints one line per row of an inclusive cell rectangle. The whole range is checked before the
// first printf, so a false result means nothing was printed. Negative starts are not tested here;
// the caller's parsing limits them to 0 and up.
template <class Grid>
bool PrintCells(const Grid& g, const std::string& name, int64_t cx0, int64_t cy0, int64_t cx1, int64_t cy1) {
  if (!g.HasData() || cx0 > cx1 || cy0 > cy1 || cx1 >= g.CellsX() || cy1 >= g.CellsY()) return false;
  for (int64_t cy = cy0; cy <= cy1; ++cy) {
    std::printf("cells %s %d:", name.c_str(), int(cy));
    for (int64_t cx = cx0; cx <= cx1; ++cx) std::printf(" %u", g.Get(uint32_t(cx), uint32_t(cy)));
    std::printf("\n");
  }
  return true;
}

const char* ToolClassName() {
  CZNToolWnd* tool = GetCurrentMapTool();
  return tool ? tool->GetClassName() : "none";
}

// Joins handles with commas, as in "3,7". An empty list becomes "-", so the summary line still has
// a value after its label.
std::string HandleList(const std::vector<uint16_t>& handles) {
  std::string out;
  for (uint16_t h : handles) out += (out.empty() ? "" : ",") + std::to_string(h);
  return out.empty() ? "-" : out;
}

// Three tool classes carry an object feedback, and each is tried in turn. With another tool, null
// tells the summary to leave its preview list empty.
CZNObjectFeedback* CurrentFeedback() {
  CZNToolWnd* tool = GetCurrentMapTool();
  if (auto* t = KindOf<CZNDefaultToolWnd>(tool)) return &t->Feedback();
  if (auto* t = KindOf<CZNObjPlaceTool>(tool)) return &t->Feedback();
  if (auto* t = KindOf<CZNWallPlaceTool>(tool)) return &t->Feedback();
  return nullptr;
}

// Picks the handling by the control's class and leaves `error` set when it returns false. The
// comma expressions store the message first and then yield false as the return value.
bool SetControl(CWindow* w, const std::string& value, std::string* error) {
  int64_t index = 0;
  if (auto* combo = KindOf<CUIComboBox>(w)) {
    if (!ParseToolInteger(value, -1, 1000, &index)) return *error = "not an index: " + value, false;
    combo->SetCurSel(int32_t(index), true);
    return true;
  }
  if (auto* brush = KindOf<CZNUIBrushSize>(w)) {
    // The upper limit comes from the control itself: with 5 cells, 0 to 4 are accepted.
    if (!ParseToolInteger(value, 0, brush->CellCount() - 1, &index)) return *error = "not a brush size: " + value, false;
    brush->SetSelected(int32_t(index));
    // The combo box is asked to notify through its second argument; here the message is sent
    // explicitly, after the selection has changed.
    brush->NotifyTarget(kUiMsgNotify, brush->GetId(), uintptr_t(index));
    return true;
  }
  if (auto* text = KindOf<CUITextW>(w)) {
    text->SetText(value.c_str(), true);
    return true;
  }
  *error = "not a combo box, brush selector or text field";
  return false;
}

// Searches depth first, a child before its own children, and returns the first match if an id
// occurs twice. The root itself is not tested, and a null root gives null.
CWindow* FindIn(CWindow* root, uint32_t id) {
  for (CWindow* c = root ? root->FirstChild() : nullptr; c; c = c->Next()) {
    if (uint32_t(c->GetId()) == id) return c;
    if (CWindow* hit = FindIn(c, id)) return hit;
  }
  return nullptr;
}

// A mouse line at a map point: the desktop point whose view point (the
// tool's ClampToScreen) is the map point's screen point.
bool RunMouseMap(CUIHeadlessHost* host, std::istream& in, std::string* error) {
  ToolInputLine line;
  *error = ParseToolMouseLine(in, &line);
  if (!error->empty()) return false;
  if (!g_view) return *error = "no map view", false;
  const TPoint screen = MapToScreen(TPoint{line.x, line.y});
  const TRect& vp = g_view->GetViewport();
  // The viewport's edges count as inside. The check comes before any key is pressed, so a rejected
  // line leaves the keyboard state alone.
  if (screen.x < vp.left || screen.x > vp.right || screen.y < vp.top || screen.y > vp.bottom) {
    *error = "map point " + std::to_string(line.x) + "," + std::to_string(line.y) + " is outside the view";
    return false;
  }
  // Turns the screen point into an offset from the viewport's corner, with y moved down by 80.
  // With a corner at 100,200, screen point 150,260 becomes 50,140.
  line.x = screen.x - vp.left;
  line.y = screen.y - vp.top + 80;
  CSystem* system = host->System();
  // Remembers what was held before this line, so that only keys pressed here are released
  // afterwards.
  const bool wasShift = system->IsKeyDown(16), wasCtrl = system->IsKeyDown(17);
  // Shift and Ctrl reach the tools as key messages when they change.
  if (line.shift && !wasShift) host->KeyDown(16);
  if (line.ctrl && !wasCtrl) host->KeyDown(17);
  // Flushing between the key presses and the mouse event keeps them in that order; the next flush
  // comes before the releases, so the event is handled with the keys still down.
  host->Flush();
  DeliverToolInput(host, line);
  host->Flush();
  if (line.ctrl && !wasCtrl) host->KeyUp(17);
  if (line.shift && !wasShift) host->KeyUp(16);
  host->Flush();
  return true;
}

}  // namespace

// Maps the name to an action number and handles it by range. True means the number belongs to the
// tools, even if the current tool or an empty undo list left nothing to do.
bool RunEditorToolAction(const std::string& name) {
  const int32_t action = ParseActionName(name.c_str());
  CZNToolWnd* tool = GetCurrentMapTool();
  if (action == 20 || action == 21) {
    auto* selection = KindOf<CZNDefaultToolWnd>(tool);
    if (selection && action == 20) selection->DeleteSelection();
    return true;
  }
  if (action >= 1 && action <= 4) {
    CZNEditUndo* undo = GetEditUndo();
    auto* brush = dynamic_cast<CZNBrushToolWnd*>(tool);
    if (brush && (action == 3 || action == 4)) {
      // Action 3 makes the brush one step smaller and 4 one step larger, so size 3 becomes 2 or 4.
      // The outline is redrawn afterwards to match.
      brush->SetBrushSize(brush->GetBrushSize() + (action == 3 ? -1 : 1));
      brush->RedrawOutline();
    }
    // The tests run left to right: the undo happens whatever the tool is, but the brush is told
    // only when Undo reports success. Redo below works the same way.
    if (undo && action == 1 && undo->Undo(1) && brush) brush->OnUndone();
    if (undo && action == 2 && undo->Redo(1) && brush) brush->OnRedone();
    if (tool) tool->UpdateStatusText();
    return true;
  }
  if (action >= 5 && action <= 19) return ToolTreeAction(action);
  return false;
}

// RunEditorToolLine treats every verb but "mousemap" as "editor", so callers should check with
// this first.
bool IsEditorToolVerb(const std::string& verb) { return verb == "editor" || verb == "mousemap"; }

bool RunEditorToolLine(CUIHeadlessHost* host, uint32_t frame, const std::string& verb, std::istream& in,
                       std::string* error) {
  if (verb == "mousemap") return RunMouseMap(host, in, error);
  std::string what;
  in >> what;
  CZNMap* map = GetCurrentMap();
  if (what == "tool") {
    std::string path;
    // Reads the rest of the line, because captions may contain spaces. Only the one separating
    // space is removed.
    std::getline(in, path);
    if (!path.empty() && path[0] == ' ') path.erase(0, 1);
    if (!SelectToolByPath(path)) return *error = "no tool \"" + path + "\"", false;
    return true;
  }
  if (what == "set") {
    std::string idText, value;
    in >> idText;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    int64_t id = 0;
    if (!ParseToolInteger(idText, 0, INT32_MAX, &id)) return *error = "bad control id " + idText, false;
    CUIBrowseablePanel* panel = GetCurrentToolPanel();
    // A missing panel needs no check of its own: FindIn returns null for it, and the line fails
    // with the "no control" error.
    CWindow* w = FindIn(panel, uint32_t(id));
    if (!w) return *error = "no control " + idText + " in the tool panel", false;
    if (!SetControl(w, value, error)) return false;
    // Has the tool read the panel again once the control holds its new value.
    if (CZNToolWnd* tool = GetCurrentMapTool()) tool->ReadSettings(panel);
    return true;
  }
  if (what == "view") {
    std::string a, b;
    in >> a >> b;
    int64_t x = 0, y = 0;
    if (!ParseToolInteger(a, 0, 40000, &x) || !ParseToolInteger(b, -2000, 40000, &y))
      return *error = "bad view point", false;
    if (!g_view) return *error = "no map view", false;
    const TRect old = g_view->GetViewport();
    // Moves the corner but keeps the size: a view from 100 to 900 moved to x 50 ends at 850.
    g_view->SetViewport(TRect{int32_t(x), int32_t(y), int32_t(x) + old.right - old.left, int32_t(y) + old.bottom - old.top},
                        nullptr);
    // The editor's next frame moves the tool's pointer with the view.
    const TRect now = g_view->GetViewport();
    // Prints the viewport as read back, which can differ from the requested point when the view
    // limits scrolling.
    std::printf("view %d,%d,%d,%d\n", int(now.left), int(now.top), int(now.right), int(now.bottom));
    return true;
  }
  if (what == "grids") {
    if (!map || !map->terrain) return *error = "no map", false;
    std::printf("grids %u types %08x heights %08x light %08x decor %08x pass %08x\n", frame,
                GridCrc(map->terrain->types, 1), GridCrc(map->terrain->heights, 1), GridCrc(map->terrain->light, 1),
                GridCrc(map->decor, 2), GridCrc(map->pass, 1));
    return true;
  }
  if (what == "cells") {
    std::string grid, t[4];
    in >> grid >> t[0] >> t[1] >> t[2] >> t[3];
    int64_t v[4] = {};
    // The lower limit of 0 supplies the check PrintCells leaves out; its upper limits depend on
    // the chosen grid and are tested there.
    for (int i = 0; i < 4; ++i)
      if (!ParseToolInteger(t[i], 0, 32767, &v[i])) return *error = "bad cell range", false;
    if (!map || !map->terrain) return *error = "no map", false;
    bool ok = false;
    if (grid == "types") ok = PrintCells(map->terrain->types, grid, v[0], v[1], v[2], v[3]);
    else if (grid == "heights") ok = PrintCells(map->terrain->heights, grid, v[0], v[1], v[2], v[3]);
    else if (grid == "light") ok = PrintCells(map->terrain->light, grid, v[0], v[1], v[2], v[3]);
    else if (grid == "decor") ok = PrintCells(map->decor, grid, v[0], v[1], v[2], v[3]);
    else if (grid == "pass") ok = PrintCells(map->pass, grid, v[0], v[1], v[2], v[3]);
    else return *error = "unknown grid " + grid, false;
    if (!ok) return *error = "cells outside the grid", false;
    return true;
  }
  if (what == "status") {
    // Refreshes the text first, so the line shows the tool's present state.
    if (CZNToolWnd* tool = GetCurrentMapTool()) tool->UpdateStatusText();
    std::printf("status %u tool %s text \"%s\" size \"%s\"\n", frame, ToolClassName(), GetToolStatusText().c_str(),
                GetBrushStatusText().c_str());
    return true;
  }
  *error = "unknown editor line \"" + what + "\"";
  return false;
}

void PrintEditorToolSummary() {
  std::printf("tool %s\n", ToolClassName());
  if (CZNEditUndo* undo = GetEditUndo())
    std::printf("undo records %d undone %d memory %d\n", int(undo->GetRecordCount()), int(undo->GetUndoneCount()),
                int(undo->GetMemoryInUse()));
  // Both lists stay empty, and print as "-", unless the current tool provides them.
  std::vector<uint16_t> selection, previews;
  if (auto* t = KindOf<CZNDefaultToolWnd>(GetCurrentMapTool()))
    selection.assign(t->Selection().handles.begin(), t->Selection().handles.end());
  if (CZNObjectFeedback* fb = CurrentFeedback())
    for (CZNMapObj* o : fb->Previews()) previews.push_back(static_cast<uint16_t>(o->handle));
  std::printf("selection %s\n", HandleList(selection).c_str());
  std::printf("previews %s\n", HandleList(previews).c_str());
  std::fputs(SettlementLines().c_str(), stdout);
  PrintAreaLines();
  // The area tool can exist without being current; its line is printed only while it is the
  // current tool.
  if (CZNEditAreaToolWnd* edit = GetEditAreaTool(); edit && GetCurrentMapTool() == edit) {
    const auto handleOf = [](const CZNArea* a) { return a ? std::to_string(a->handle) : std::string("-"); };
    std::printf("areatool hovered %s selected %s handles %d\n", handleOf(edit->State().Hovered()).c_str(),
                handleOf(edit->State().Selected()).c_str(), int(edit->State().Handles().size()));
  }
}
