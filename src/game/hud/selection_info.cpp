// The selection's name and health controls (see the header).
#include "game/hud/selection_info.h"

#include <cstdio>

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/gameplay/selection.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/user_input.h"
#include "game/objects/hero.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_class.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/template_reader.h"

const char CZNUISelectionName::s_className[] = "CZNUISelectionName";
const char CZNUISelectionHealthText::s_className[] = "CZNUISelectionHealthText";
const char CZNUISelectionHealth::s_className[] = "CZNUISelectionHealth";

namespace {

// Both messages rebuild the texts from the live selection. The second, when its param1 is 0, also
// makes the name and the health bar store a new count, name or total.
constexpr uint32_t kSelectionInfoPanelUpdate = 0x17050001;
constexpr uint32_t kSelectionInfoPanelSelection = 0x17050002;
constexpr uint32_t kHeroFlag = kMapObjHero;

// When set, it replaces the CZNHero path of HudArmyOf entirely; the hero flag is still tested
// first.
HudArmyLookup g_armyLookup = nullptr;

// The language's table; an empty one (texts as they are) without it.
CTranslationTable* Table() {
  static CTranslationTable empty;
  return g_gameTranslation ? g_gameTranslation : &empty;
}

// Null when the handle does not lead to a script object; the sums below skip such handles.
CZNScriptObj* SelectionInfoObjectOf(uint16_t handle) { return KindOf<CZNScriptObj>(GetObjectByHandle(handle)); }

CZNScriptObj* FirstSelected() {
  UserInput* input = GetUserInput();
  return input ? KindOf<CZNScriptObj>(input->GetFirstSelected()) : nullptr;
}

int32_t SelectionCount() {
  UserInput* input = GetUserInput();
  return input ? input->GetSelectionCount() : 0;
}

// The army of a hero who leads one (empty otherwise).
std::vector<uint16_t> LedArmy(const CZNScriptObj* object) {
  std::vector<uint16_t> army;
  // Cleared on failure because an installed lookup may have written to the list before returning
  // false.
  if (!HudArmyOf(object, &army)) army.clear();
  return army;
}

}  // namespace

void SetHudArmyLookup(HudArmyLookup lookup) { g_armyLookup = lookup; }

// True with an empty list is possible: a hero whose army has no members. Callers that ask whether
// an army is led must therefore test the list, as LedArmy's callers do.
bool HudArmyOf(const CZNScriptObj* object, std::vector<uint16_t>* army) {
  if (!object || !(object->dwFlags & kHeroFlag)) return false;
  if (g_armyLookup) return g_armyLookup(object, army);
  const auto* hero = KindOf<CZNHero>(const_cast<CZNScriptObj*>(object));
  if (!hero) return false;
  army->assign(hero->army.handles.begin(), hero->army.handles.end());
  return true;
}

// ---- CZNUISelectionName ----

CZNUISelectionName::CZNUISelectionName(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUITextW(parent, rect, style, id, 0) {
  const uint32_t white = 0xFFFFFF;
  SetColors(&white, nullptr, nullptr);
}

// Freezes the count and the group's name at the moment of selection; BuildText later sets the live
// count against them. The name is left alone for a count of 0 or 1, where BuildText does not need
// it.
void CZNUISelectionName::StoreSelection() {
  UserInput* input = GetUserInput();
  if (!input) return;
  const CZNSelection& s = input->GetSelection();
  m_count = s.Count();
  if (m_count <= 1) return;
  // A single class is used directly; only a mixed group asks for a common class, which may be
  // null.
  const CZNScriptClass* common = s.classes.size() == 1 ? s.classes[0] : s.CommonClass();
  // A class file without "display_name_plural" leaves the property unset;
  // its marker text is no name to show, so such a group is named as one
  // without a common class.
  std::string plural = common ? common->GetText(kClassPropDisplayNamePlural) : std::string();
  if (plural == CZNScriptClass::kUnsetText) plural.clear();
  if (!plural.empty()) {
    m_name = plural;
  } else {
    m_name = Table()->Translate(s.kind == CZNSelection::kKindUnits ? "Units" : "Buildings", "selection");
  }
}

std::string CZNUISelectionName::BuildText() const {
  const int32_t current = SelectionCount();
  CZNScriptObj* first = FirstSelected();
  if (current == 0 || !first) return std::string();
  char text[512];
  // Tests the stored count, not the live one: a group of 5 that has shrunk to one object still
  // reads "1/5" and the group's name, not the name of the object left.
  if (m_count == 1) {
    const std::vector<uint16_t> army = LedArmy(first);
    if (!army.empty()) {
      const std::string name = first->GetUserName();
      const int32_t size = static_cast<int32_t>(army.size());
      return Table()->Format(text, sizeof text, "%s1/%d2 %s3", name.c_str(), size, size > 1 ? "Units" : "Unit");
    }
    return Table()->Translate(first->GetUserName().c_str());
  }
  // Live count over stored count: 12 objects selected and 9 still in the selection give "9/12"
  // before the name.
  std::snprintf(text, sizeof text, "%d/%d %s", current, m_count, Table()->Translate(m_name.c_str()).c_str());
  return text;
}

int32_t CZNUISelectionName::OnMessage(HeapMessage* msg) {
  const bool changed = msg->id == kSelectionInfoPanelSelection && msg->param1 == 0;
  // Must come before BuildText, which reads the count and name stored here.
  if (changed) StoreSelection();
  if (changed || msg->id == kSelectionInfoPanelUpdate) SetText(BuildText().c_str(), true);
  return CUITextW::OnMessage(msg);
}

void CZNUISelectionName::Paint(CDC* dc, const TShortRect& clip) {
  // The condition is tested at each paint while messages keep the text up to date, so the control
  // shows current text as soon as the condition holds again.
  if (m_condition.Test()) CUITextW::Paint(dc, clip);
}

// ---- CZNUISelectionHealthText ----

CZNUISelectionHealthText::CZNUISelectionHealthText(CWindow* parent, const TShortRect* rect, uint32_t style,
                                                   uint32_t id)
    : CUITextW(parent, rect, style, id, 0) {
  const uint32_t white = 0xFFFFFF;
  SetColors(&white, nullptr, nullptr);
}

std::string CZNUISelectionHealthText::BuildText() {
  CZNScriptObj* first = FirstSelected();
  // Uses the live count, unlike the name control, so a group reduced to one object shows that
  // object's health at the next update. A hero leading an army shows no numbers here.
  if (SelectionCount() != 1 || !first || !LedArmy(first).empty()) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", first->health, first->maxhealth);
  return text;
}

int32_t CZNUISelectionHealthText::OnMessage(HeapMessage* msg) {
  if (msg->id == kSelectionInfoPanelUpdate || (msg->id == kSelectionInfoPanelSelection && msg->param1 == 0)) {
    m_count = SelectionCount();
    SetText(BuildText().c_str(), true);
  }
  return CUITextW::OnMessage(msg);
}

void CZNUISelectionHealthText::Paint(CDC* dc, const TShortRect& clip) {
  if (m_condition.Test()) CUITextW::Paint(dc, clip);
}

// ---- CZNUISelectionHealth ----

CZNUISelectionHealth::CZNUISelectionHealth(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style, id, 0, nullptr) {}

CZNUISelectionHealth::~CZNUISelectionHealth() {
  RunRelease();
  // Setting null gives back the bitmap and the font that the bar still holds.
  SetGradient(nullptr);
  SetFont(nullptr);
}

// The bar takes over the bitmap and gives back the one it held. Setting the same pointer again
// gives nothing back, otherwise the bar would go on using a bitmap it had already returned.
void CZNUISelectionHealth::SetGradient(CBitmap* gradient) {
  if (gradient != m_gradient) HudLoaderGiveBack(RES_TYPE_BITMAP, m_gradient);
  m_gradient = gradient;
}

void CZNUISelectionHealth::SetFont(CWideFont* font) {
  if (font != m_font) HudLoaderGiveBack(RES_TYPE_WIDE_FONT, m_font);
  m_font = font;
}

// Summed afresh from the handles at each call, so damage shows at the next paint and objects that
// are gone add nothing. In army mode only the handles in the army list count.
uint32_t CZNUISelectionHealth::Current() const {
  uint32_t sum = 0;
  if (m_armyMode) {
    for (uint16_t h : LedArmy(FirstSelected()))
      if (const CZNScriptObj* o = SelectionInfoObjectOf(h)) sum += static_cast<uint32_t>(o->health);
    return sum;
  }
  if (UserInput* input = GetUserInput())
    for (uint16_t h : input->GetSelection().handles)
      if (const CZNScriptObj* o = SelectionInfoObjectOf(h)) sum += static_cast<uint32_t>(o->health);
  return sum;
}

// Unlike Current, this sum is stored. Three units of 100 give 300; when one dies the bar stands at
// 200 of 300 rather than shrinking its own scale.
void CZNUISelectionHealth::ResetTotal() {
  m_total = 0;
  if (m_armyMode) {
    for (uint16_t h : LedArmy(FirstSelected()))
      if (const CZNScriptObj* o = SelectionInfoObjectOf(h)) m_total += static_cast<uint32_t>(o->maxhealth);
    return;
  }
  if (UserInput* input = GetUserInput())
    for (uint16_t h : input->GetSelection().handles)
      if (const CZNScriptObj* o = SelectionInfoObjectOf(h)) m_total += static_cast<uint32_t>(o->maxhealth);
}

// Gives the left edge of the gradient, whose middle sits on the health level. For a rect from 10
// to 109, health 50 of 200 and a gradient 8 wide: 50 * 100 / 200 = 25, and 10 + 25 - 4 = 31.
int32_t CZNUISelectionHealth::LevelX(const TShortRect& rect, uint32_t current, uint32_t total, int32_t gradientWidth) {
  // Avoids a division by zero. With no health either, as for an army bar without an army, the
  // level falls on the left edge.
  const uint64_t t = total ? total : 1;
  const uint64_t width = static_cast<uint64_t>(rect.right - rect.left + 1);
  // The product needs 64 bits: 30,000,000 health on a bar 200 wide is already 6,000,000,000.
  const int64_t level = static_cast<int64_t>(static_cast<uint64_t>(current) * width / t);
  // A level far past the right edge is clipped; keep it in range of int32.
  const int64_t x = rect.left + (level > 0x3FFFFFFF ? 0x3FFFFFFF : level) - gradientWidth / 2;
  return static_cast<int32_t>(x);
}

// Keeps m_total in step with the selection and army; the current health is not stored, so a
// repaint is enough to refresh it.
int32_t CZNUISelectionHealth::OnMessage(HeapMessage* msg) {
  CZNScriptObj* first = FirstSelected();
  const bool hero = first && (first->dwFlags & kHeroFlag);
  switch (msg->id) {
    case kSelectionInfoPanelSelection:
      if (msg->param1 != 0) break;
      // An army bar has nothing to measure unless the first selected object is a hero.
      if (m_armyMode && !hero) {
        m_total = 0;
        break;
      }
      ResetTotal();
      Invalidate(nullptr, true);
      break;
    // Adds to the total instead of calling ResetTotal, which would forget earlier losses. At 200
    // of 300, a full unit of 80 joining gives 280 of 380, not 280 of 280.
    case kHudMsgArmyJoined:
      if (!m_armyMode) break;
      if (const CZNScriptObj* unit = SelectionInfoObjectOf(static_cast<uint16_t>(msg->param1)))
        m_total += static_cast<uint32_t>(unit->maxhealth);
      Invalidate(nullptr, true);
      break;
    case kHudMsgArmyLeft:
      if (!hero) return 0;  // dropped
      if (!m_armyMode) break;
      // Once the army is empty the total goes straight to zero. This also clears shares that were
      // never subtracted, since a leaving unit whose handle no longer resolves takes nothing off
      // below.
      if (LedArmy(first).empty()) {
        m_total = 0;
      } else if (const CZNScriptObj* unit = SelectionInfoObjectOf(static_cast<uint16_t>(msg->param1))) {
        m_total -= static_cast<uint32_t>(unit->maxhealth);
      }
      Invalidate(nullptr, true);
      break;
    case kSelectionInfoPanelUpdate:
      Invalidate(nullptr, true);
      break;
    default:
      break;
  }
  return CUIControl::OnMessage(msg);
}

void CZNUISelectionHealth::Paint(CDC* dc, const TShortRect&) {
  if (!dc || !m_gradient || !m_condition.Test()) return;
  const TShortRect& r = Rect();
  const int32_t gw = m_gradient->GetWidth(), gh = m_gradient->GetHeight();
  const int32_t y0 = (r.top + r.bottom) / 2 - gh / 2;
  const int32_t x = LevelX(r, Current(), m_total, gw);
  TShortRect saved;
  dc->GetClipRect(&saved);
  // Intersects the caller's clip with the control, so a gradient reaching past either end is cut
  // at the edge. The return for an empty result comes before the clip is changed, so there is
  // nothing to restore.
  TShortRect clip = r;
  if (saved.left > clip.left) clip.left = saved.left;
  if (saved.top > clip.top) clip.top = saved.top;
  if (saved.right < clip.right) clip.right = saved.right;
  if (saved.bottom < clip.bottom) clip.bottom = saved.bottom;
  if (clip.left > clip.right || clip.top > clip.bottom) return;
  dc->SetClipRect(clip);
  auto fill = [&](int32_t from, int32_t to, int32_t sx) {
    // Clamped to the control: the clip cuts the rest anyway, and the tile
    // corners must fit in 16 bits.
    if (from < r.left) from = r.left;
    if (to > r.right) to = r.right;
    if (from > to) return;
    // Corners are inclusive, so this is one pixel of the gradient's top row, repeated over the
    // whole strip.
    const TShortRect one{static_cast<int16_t>(sx), 0, static_cast<int16_t>(sx), 0};
    dc->TileBlit(TShortPoint{static_cast<int16_t>(from), static_cast<int16_t>(y0)},
                 TShortPoint{static_cast<int16_t>(to), static_cast<int16_t>(y0 + gh - 1)}, m_gradient, one, -1,
                 nullptr, 0, 0);
  };
  // The first column colours the filled part and the last column the empty part. With x = 31, a
  // gradient 8 wide and a rect from 10 to 109, the strips are 10 to 30 and 39 to 109, with the
  // gradient between them.
  fill(r.left, x - 1, 0);
  if (x + gw <= r.right) fill(x + gw, r.right, gw - 1);
  if (x <= r.right && x + gw > r.left) dc->Blit(m_gradient, x, y0, gw, gh, 0, 0, -1, nullptr);
  // The clip belongs to the caller; any new exit after it was narrowed must restore it too.
  dc->SetClipRect(saved);
}

// ---- loaders ----

const char* UILoadSelectionName(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  CZNUISelectionName* name = HudLoaderControl<CZNUISelectionName>(control, parent, 0x33);
  if (!*control) return ERR_BADPARAMS;
  // The typed pointer can be null while *control is set; the condition is then skipped and the
  // plain text loader still runs.
  if (name) ReadHudCondition(reader, &name->Condition());
  return UILoadTextW(control, parent, reader);
}

const char* UILoadSelectionHealthText(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  CZNUISelectionHealthText* text = HudLoaderControl<CZNUISelectionHealthText>(control, parent, 0x33);
  if (!*control) return ERR_BADPARAMS;
  if (text) ReadHudCondition(reader, &text->Condition());
  return UILoadTextW(control, parent, reader);
}

const char* UILoadSelectionHealth(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  CZNUISelectionHealth* bar = HudLoaderControl<CZNUISelectionHealth>(control, parent, kUiVisible);
  if (!*control) return ERR_BADPARAMS;
  if (bar) {
    ReadHudCondition(reader, &bar->Condition());
    int16_t x, y;
    CBitmap* gradient = reader->GetImage("GradientImage", &x, &y);
    if (!gradient)
      return HudLoaderMissing("'GradientImage' key not found or has invalid value while loading a 'SelectionHealth' control!");
    // Handed over at once, so if a later key is missing the bar already holds the bitmap and its
    // destructor gives it back.
    bar->SetGradient(gradient);
    int32_t army;
    if (!reader->GetInt("ArmyHealthBar", &army)) return HudLoaderMissing("'ArmyHealthBar' key not found while loading a 'SelectionHealth' control!");
    bar->SetArmyMode(army != 0);
    CObject* fontObject = reader->GetResource("Font", RES_TYPE_WIDE_FONT);
    CWideFont* font = dynamic_cast<CWideFont*>(fontObject);
    if (!font) {
      // The resource may exist without being a wide font; the bar never takes it then, so it is
      // given back here.
      HudLoaderGiveBack(RES_TYPE_WIDE_FONT, fontObject);
      return HudLoaderMissing("'Font' key not found while loading a 'SelectionHealth' control!");
    }
    bar->SetFont(font);
  }
  return UILoadControl(control, parent, reader);
}
