/*
 * Lays a chain of towers joined by wall or gate pieces. Until the first left release the tool only
 * previews a tower under the pointer; that release fixes the anchor, and from then on each move
 * picks the piece whose free end comes closest to the pointer. Each further release keeps the
 * shown piece and end tower and moves the anchor to that end, until a right release ends the
 * chain. Previews go through the feedback object: m_tower and m_segment are the tool's own, while
 * m_snapped is a tower already on the map that is only borrowed.
 */
#include "editor/tools/wall_place_tool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "editor/tools/obj_place_tool.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "foundation/int_math.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/building.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "game/view/passability.h"
#include "game/view/view.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

DM_DEFINE_CLASS(CZNWallPlaceTool)

int32_t CZNWallPlaceTool::s_gateMode = 0;

namespace {

// Sends the placement check to the tool, which applies its own rules. The tool owns this object,
// so the plain back pointer stays valid.
class WallFeedback : public CZNObjectFeedback {
 public:
  explicit WallFeedback(CZNWallPlaceTool* tool) : m_tool(tool) {}
  int32_t CheckPlacement(CZNMapObj* o) override { return m_tool->CheckPlacement(o); }
  // Names the base class explicitly; a virtual call would go back to the tool, which calls this,
  // and never end.
  int32_t BaseCheck(CZNMapObj* o) { return CZNObjectFeedback::CheckPlacement(o); }

 private:
  CZNWallPlaceTool* m_tool;
};

int64_t SquaredDistance(TPoint a, TPoint b) {
  // The squares are computed in 64 bits: a difference of 50000 already gives 2500000000, more than
  // int32_t holds.
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

int32_t Distance(TPoint a, TPoint b) {
  // IntSqrt takes 32 bits, so larger squares are cut to the maximum. Distances beyond roughly
  // 65535 therefore all compare as equal.
  const int64_t sq = SquaredDistance(a, b);
  return static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(std::min<int64_t>(sq, 0xFFFFFFFFll))));
}

TPoint Add(TPoint a, TPoint b) { return TPoint{a.x + b.x, a.y + b.y}; }
TPoint Sub(TPoint a, TPoint b) { return TPoint{a.x - b.x, a.y - b.y}; }

// Whether an object of a class derived from `base` stands within 35 units.
CZNMapObj* FindNear(const TPoint& p, const char* base, CZNMapObj* except) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  MapObjList found;
  map->ForEachObjInCircle(&found, p, 35, 0xFFFFFFFFu, nullptr, 0, 0);
  for (MapSlotObj* s : found) {
    auto* o = dynamic_cast<CZNMapObj*>(s);
    // The query gives candidates, and the exact test is on their positions, with the limit
    // included: an offset of (21, 28) gives 441 + 784 = 1225 and counts, (25, 25) gives 1250 and
    // does not.
    if (o && o != except && IsOfClass(o->GetScriptClass(), base) && SquaredDistance(o->GetPos(), p) <= 35 * 35)
      return o;
  }
  return nullptr;
}

// Same test as FindNear, but keeps every hit in query order. The tool's own tower preview can be
// among them, so callers compare with m_tower.
std::vector<CZNMapObj*> FindAllNear(const TPoint& p, const char* base) {
  std::vector<CZNMapObj*> out;
  const CZNMap* map = GetCurrentMap();
  if (!map) return out;
  MapObjList found;
  map->ForEachObjInCircle(&found, p, 35, 0xFFFFFFFFu, nullptr, 0, 0);
  for (MapSlotObj* s : found)
    if (auto* o = dynamic_cast<CZNMapObj*>(s); o && IsOfClass(o->GetScriptClass(), base) &&
                                               SquaredDistance(o->GetPos(), p) <= 35 * 35)
      out.push_back(o);
  return out;
}

}  // namespace

// Reads the joints of a piece from its entity's points, as offsets from the object's position.
// Without a class or entity the offsets keep their defaults.
WallSegment MakeWallSegment(CZNScriptClass* cls) {
  WallSegment s;
  s.cls = cls;
  CZNEntity* e = cls ? cls->GetEntity() : nullptr;
  if (!e) return s;
  int32_t ends = 0;
  for (int32_t i = 0; i < e->pointCount && i < CZNEntity::kMaxPoints; ++i) {
    const TZNEntityPoint& p = e->points[i];
    // The first point of type 7 becomes a, the second b, and further ones are ignored. For type 8
    // the last one counts.
    if (p.type == 7 && ends < 2) (ends++ == 0 ? s.a : s.b) = TPoint{p.x, p.y};
    else if (p.type == 8) s.mark = TPoint{p.x, p.y};
  }
  return s;
}

CZNWallPlaceTool::CZNWallPlaceTool(const char* wallSet, CWindow* parent)
    : CZNToolWnd(parent), m_feedback(std::make_unique<WallFeedback>(this)), m_wallSet(wallSet ? wallSet : "") {
  // The gate flag is static and would outlive the previous tool, so each new tool starts with
  // walls. Shift is instead read from the key's present state.
  s_gateMode = 0;
  m_shift = ToolKeyDown(16) ? 1 : 0;
  if (!g_scRegistry) return;
  std::vector<std::pair<std::string, CZNScriptClass*>> entries;
  for (const auto& [name, cls] : g_scRegistry->Classes())
    if (cls && cls->GetId() == name && cls->GetText(kClassPropWallSet) != CZNScriptClass::kUnsetText)
      entries.emplace_back(cls->GetText(kClassPropWallSet), cls);
  // The stable sort keeps registry order within a set. That order decides the first tower and the
  // order of the choices in the panel.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [set, cls] : entries) {
    if (set != m_wallSet) continue;
    if (IsOfClass(cls, "Tower")) m_towers.push_back(cls);
    else if (IsOfClass(cls, "Wall")) m_walls.push_back(MakeWallSegment(cls));
    else if (IsOfClass(cls, "Gate")) m_gates.push_back(MakeWallSegment(cls));
  }
}

CZNWallPlaceTool::~CZNWallPlaceTool() {
  // The snapped tower belongs to the map, so it only leaves the feedback. The feedback is then
  // destroyed here, while the tool members its check reads still exist.
  if (m_snapped) m_feedback->RemovePreview(m_snapped, 0);
  m_snapped = nullptr;
  m_feedback.reset();
}

// Entry 0 is Auto and entry n stands for m_towers[n - 1]; ChooseTower relies on this order.
std::vector<std::string> CZNWallPlaceTool::TowerChoices() const {
  std::vector<std::string> out{ToolTranslate("Auto", "editor")};
  for (CZNScriptClass* c : m_towers) {
    const std::string& name = c->GetId();
    const std::string& alt = c->GetAltId();
    std::string known;
    for (const std::string& n : {name, alt})
      if (n == "GTower01" || n == "GTower02" || n == "RTower01" || n == "RTower02") known = n;
    if (known.empty()) {
      out.push_back(name);
      continue;
    }
    // RTower02, for example, becomes the translated words for "Tower" and "Roman" followed by "
    // 02".
    out.push_back(ToolTranslate("Tower", "editor") + " " + ToolTranslate(known[0] == 'G' ? "Gaul" : "Roman", "editor") +
                  (known.back() == '1' ? " 01" : " 02"));
  }
  return out;
}

void CZNWallPlaceTool::ChooseTower(int32_t index) {
  // Index 0, a negative index or one past the end means automatic choice; index 2 means
  // m_towers[1].
  CZNScriptClass* chosen = index >= 1 && static_cast<size_t>(index) <= m_towers.size() ? m_towers[index - 1] : nullptr;
  if (chosen != m_chosenTower && chosen && m_tower) {
    CZNMapObj* old = m_tower;
    // The replacement is created first because it takes its position from the old preview. Going
    // back to automatic leaves the preview alone until the next tower update.
    m_tower = m_feedback->CreatePreview(old->GetPos(), chosen, m_player);
    m_feedback->RemovePreview(old, 1);
  }
  m_chosenTower = chosen;
}

void CZNWallPlaceTool::Activate() {
  m_feedback->StartPreviewRefresh();
  CZNToolWnd::Activate();
  CUIBrowseablePanel* panel = GetCurrentToolPanel();
  if (auto* combo = panel ? KindOf<CUIComboBox>(panel->CWindow::FindChild(0xA0004)) : nullptr) {
    if (CUISList* list = combo->GetList()) {
      // The list owns the copies of its texts.
      list->SetFreeCallback([](CUISList*, UIListItem* item) {
        // The texts come from strdup, so they are released with free. The pointer is cleared so
        // the item does not keep a freed text.
        std::free(const_cast<char*>(item->text));
        item->text = nullptr;
      });
      list->DeleteItems(0, list->GetCount(), true);
      for (const std::string& text : TowerChoices()) {
        char* copy = strdup(text.c_str());
        // A nonzero result is taken as a failed insert; the list then does not own the copy, so it
        // is freed here.
        if (list->InsertItem(copy, nullptr, 0, 0, list->GetCount(), true)) free(copy);
      }
    }
    combo->SetCurSel(0, true);
  }
  WriteSettings(panel);
}

// Polled at the end of every pointer move, so a new choice in the combo box takes effect on the
// next move. Without the box the last choice stays.
void CZNWallPlaceTool::ReadSettings(CUIBrowseablePanel* panel) {
  auto* combo = panel ? KindOf<CUIComboBox>(panel->CWindow::FindChild(0xA0004)) : nullptr;
  if (combo) ChooseTower(combo->GetCurSel());
}

void CZNWallPlaceTool::WriteSettings(CUIBrowseablePanel* panel) {
  auto* text = panel ? KindOf<CUITextW>(panel->CWindow::FindChild(0xB001)) : nullptr;
  if (!text) return;
  if (m_feedback->AllPreviewsValid()) {
    // An adopted player of -1 means there is none and keeps the present one. Numbers start at 0
    // but are shown from 1, so player 0 reads as 1.
    if (m_feedback->GetAdoptedPlayer() != -1) m_player = m_feedback->GetAdoptedPlayer();
    const std::string pattern = ToolTranslate("Player %d1", "editor");
    std::string shown = pattern;
    const size_t at = shown.find("%d1");
    if (at != std::string::npos) shown.replace(at, 3, std::to_string(m_player + 1));
    // This runs on every pointer move, so the text is set only when it has changed.
    if (text->GetTextUtf8() != shown) text->SetText(shown.c_str(), true);
  } else {
    const std::string refused = ToolTranslate("Can't place", "editor");
    if (text->GetTextUtf8() != refused) text->SetText(refused.c_str(), true);
  }
}

void CZNWallPlaceTool::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (!IsToolKeyCode(code)) return;
  const uint32_t key = static_cast<uint32_t>(value1);
  // Key 16 drives m_shift and key 17 the gate mode, each only while held. The last pointer
  // position is then replayed, so the preview changes without a mouse movement.
  if (key == 16 || key == 17) {
    int32_t& flag = key == 16 ? m_shift : s_gateMode;
    if (code == 0x201) flag = 1;
    else if (code == 0x202) flag = 0;
    else return;
    OnMouseMove(m_pointerX, m_pointerY);
    return;
  }
  CZNToolWnd::OnNotify(code, value1, value2);
}

CZNScriptClass* CZNWallPlaceTool::AutoTower(const TPoint& p) const {
  if (m_towers.empty()) return nullptr;
  if (!m_settlement) return m_towers.front();
  const TPoint town = m_settlement->GetPos();
  CZNScriptClass* best = nullptr;
  int32_t bestD = 200000000;
  for (CZNScriptClass* c : m_towers) {
    // Compares where each tower's mark would land. With the town at (0, 0) and p at (1000, 0),
    // marks of (20, 0) and (-20, 0) give 1020 and 980, so the second tower is taken; on a tie the
    // earlier one stays.
    const WallSegment marks = MakeWallSegment(c);
    const int32_t d = Distance(Add(p, marks.mark), town);
    if (d < bestD) {
      best = c;
      bestD = d;
    }
  }
  return best ? best : m_towers.front();
}

void CZNWallPlaceTool::ForgetSnapped() {
  if (m_snapped) m_feedback->RemovePreview(m_snapped, 0);
  m_snapped = nullptr;
}

void CZNWallPlaceTool::PlaceTowerPreview(const TPoint& p) {
  const std::vector<CZNMapObj*> towers = FindAllNear(p, "Tower");
  // Before a settlement is known, the one adopted by the feedback is used, which also steers
  // AutoTower.
  if (!m_settlement) m_settlement = m_feedback->GetAdoptedSettlement();
  // The spot counts as free when nothing is there or when the only tower found is the tool's own
  // preview.
  if (towers.empty() || (towers.size() == 1 && towers.front() == m_tower)) {
    ForgetSnapped();
    CZNScriptClass* cls = m_chosenTower ? m_chosenTower : AutoTower(p);
    if (!cls) return;
    if (m_tower && m_tower->GetScriptClass() == cls) {
      m_feedback->MovePreview(m_tower, p);
      return;
    }
    if (m_tower) m_feedback->RemovePreview(m_tower, 1);
    m_tower = m_feedback->CreatePreview(p, cls, m_player);
    return;
  }
  // The own preview may be listed first, and then the second hit is the real tower. That tower
  // replaces the preview, so no second tower is built on top of it.
  CZNMapObj* found = towers.front() == m_tower && towers.size() > 1 ? towers[1] : towers.front();
  if (m_tower) m_feedback->RemovePreview(m_tower, 1);
  m_tower = nullptr;
  if (found != m_snapped) {
    ForgetSnapped();
    m_feedback->AddPreview(found);
    m_snapped = found;
  }
}

void CZNWallPlaceTool::DropSegment() {
  if (!m_segment) return;
  m_segment->UpdateVisualPos();
  m_feedback->RemovePreview(m_segment, 1);
  m_segment = nullptr;
}

// The raw position is stored for replays and only a copy is clamped to the view. The panel text is
// written before the previews move, so it reflects their state up to now; the tower choice is read
// last, when the preview is already in place.
void CZNWallPlaceTool::OnMouseMove(int32_t x, int32_t y) {
  m_pointerX = x;
  m_pointerY = y;
  TPoint v{x, y};
  if (g_view) v.ClampToRect(g_view->GetViewport());
  WriteSettings(GetCurrentToolPanel());
  const TPoint m = ScreenToMap(v);
  if (!m_anchored) {
    PlaceTowerPreview(m);
  } else {
    Step();
  }
  ReadSettings(GetCurrentToolPanel());
}

// One pointer step while anchored: the best segment and its end tower.
void CZNWallPlaceTool::Step() {
  TPoint v{m_pointerX, m_pointerY};
  if (g_view) v.ClampToRect(g_view->GetViewport());
  const TPoint m = ScreenToMap(v);
  const CZNMap* map = GetCurrentMap();
  const TPoint anchor{m_anchorX, m_anchorY};
  const std::vector<WallSegment>& list = s_gateMode ? m_gates : m_walls;
  const WallSegment* best = nullptr;
  int32_t bestEnd = 0, bestD = 2000000000;
  int64_t bestTie = 2000000000;
  for (const WallSegment& s : list) {
    // A piece can join the anchor with either end. With a = (-30, 0), b = (30, 0) and the anchor
    // at (500, 500), the free ends are (560, 500) and (440, 500); a pointer at (600, 500) is 40
    // and 160 away, so end 0 wins.
    const TPoint f0 = Add(anchor, Sub(s.b, s.a)), f1 = Add(anchor, Sub(s.a, s.b));
    const int32_t d0 = Distance(f0, m), d1 = Distance(f1, m);
    const int32_t end = d0 < d1 ? 0 : 1;
    const TPoint f = end == 0 ? f0 : f1;
    // A piece whose free end would lie outside the map is not offered.
    if (!map || f.x < map->rect.left || f.x > map->rect.right || f.y < map->rect.top || f.y > map->rect.bottom) continue;
    const int32_t d = end == 0 ? d0 : d1;
    int64_t tie = 2000000000;
    // Pieces that end equally close are told apart by how near their mark is to the settlement.
    // Shift negates the value and so prefers the far side: of 900 and 2500, the second wins as
    // -2500.
    if (m_settlement) tie = SquaredDistance(Add(f, s.mark), m_settlement->GetPos());
    if (m_shift) tie = -tie;
    if (d < bestD || (d == bestD && tie < bestTie)) {
      best = &s;
      bestEnd = end;
      bestD = d;
      bestTie = tie;
    }
  }
  // If no piece fits, the earlier choice stays. m_chosen points into m_walls or m_gates, so those
  // lists must not change after the constructor.
  if (best) {
    m_chosen = best;
    m_end = bestEnd;
  }
  if (!m_chosen) return;
  if (m_segment && m_segment->GetScriptClass() == m_chosen->cls) {
    // The previews follow a change of orientation too: the click builds
    // what is shown.
    const TPoint at = Sub(anchor, m_end == 0 ? m_chosen->a : m_chosen->b);
    // The same class can be turned round the anchor, which shows only in its position, so a
    // changed position also needs a new preview.
    if (m_segment->GetPos().x != at.x || m_segment->GetPos().y != at.y) DropSegment();
    else {
      PlaceTowerPreview(Add(anchor, m_end == 0 ? Sub(m_chosen->b, m_chosen->a) : Sub(m_chosen->a, m_chosen->b)));
      return;
    }
  }
  DropSegment();
  const TPoint at = Sub(anchor, m_end == 0 ? m_chosen->a : m_chosen->b);
  // Where a wall already stands, no piece is previewed and only the tower moves on. The old
  // preview has to be dropped before this search, or it could be found itself.
  if (!FindNear(at, "Wall", nullptr)) m_segment = m_feedback->CreatePreview(at, m_chosen->cls, m_player);
  PlaceTowerPreview(Add(anchor, m_end == 0 ? Sub(m_chosen->b, m_chosen->a) : Sub(m_chosen->a, m_chosen->b)));
}

int32_t CZNWallPlaceTool::CheckPlacement(CZNMapObj* o) {
  auto* fb = static_cast<WallFeedback*>(m_feedback.get());
  // The ordinary check applies only to a new tower before the anchor is set. Wall pieces, the
  // snapped tower and everything later in the chain are accepted and take the settlement's player.
  if (o && o != m_snapped && !IsOfClass(o->GetScriptClass(), "Wall") && !m_anchored) return fb->BaseCheck(o);
  if (m_settlement && o)
    if (auto* so = KindOf<CZNScriptObj>(o)) so->SetPlayer(m_settlement->GetPlayerNumber());
  return 1;
}

void CZNWallPlaceTool::OnLeftUp(int32_t x, int32_t y) {
  if (!m_tower && !m_snapped) return;
  if (!m_feedback->AllPreviewsValid()) return;
  TPoint v{x, y};
  if (g_view) v.ClampToRect(g_view->GetViewport());
  // A snapped tower gives its exact position, so the chain starts from the tower and not from the
  // pointer.
  const TPoint p = m_snapped ? m_snapped->GetPos() : ScreenToMap(v);
  if (!m_anchored) {
    CZNMapObj* town = m_feedback->FindSettlementBuildingNear(m_snapped ? m_snapped : m_tower);
    auto* tb = KindOf<CZNBuilding>(town);
    m_settlement = tb ? tb->GetSettlement() : nullptr;
    m_anchorX = p.x;
    m_anchorY = p.y;
    m_anchored = 1;
  } else if (m_chosen) {
    // The same offset that Step uses for the end tower, so the anchor lands on it: from (500, 500)
    // with an offset of (60, 0) it moves to (560, 500). It moves on even when an existing wall
    // left no piece to place.
    const TPoint d = m_end == 0 ? Sub(m_chosen->b, m_chosen->a) : Sub(m_chosen->a, m_chosen->b);
    m_anchorX += d.x;
    m_anchorY += d.y;
    if (m_segment) {
      GetObjectMapRect(m_segment);
      if (auto* b = KindOf<CZNBuilding>(m_segment); b && m_settlement) b->AddToSettlement(m_settlement->id);
      // The 0 takes the piece out of the feedback but leaves it on the map; discarded previews are
      // removed with 1.
      m_feedback->RemovePreview(m_segment, 0);
      m_segment = nullptr;
    }
  }
  CZNMapObj* tower = m_snapped ? m_snapped : m_tower;
  // A snapped tower may already belong to the settlement and is then not added again.
  if (auto* b = KindOf<CZNBuilding>(tower); b && m_settlement && b->GetSettlement() != m_settlement)
    b->AddToSettlement(m_settlement->id);
  m_feedback->RemovePreview(tower, 0);
  GetObjectMapRect(tower);
  // Both are cleared because the tower is now a map object; the next move starts with a fresh
  // preview.
  m_snapped = nullptr;
  m_tower = nullptr;
  SetEditorModified();
}

void CZNWallPlaceTool::OnRightUp(int32_t x, int32_t y) {
  m_pointerX = x;
  m_pointerY = y;
  m_anchored = 0;
  m_settlement = nullptr;
  ForgetSnapped();
  // With a piece on show the click only ends the chain, and without one it leaves the tool.
  // UpdateToolStatus makes another tool current, so no member may be touched after it.
  if (m_segment) DropSegment();
  else UpdateToolStatus();
}
