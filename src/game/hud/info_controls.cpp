// The selection info controls of the upper bar (see the header).
#include "game/hud/info_controls.h"

#include "foundation/message_heap.h"
#include "game/gameplay/selection.h"
#include "game/hud/help.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/objects/unit.h"
#include "game/shell/editor_hooks.h"
#include "game/scriptapi/script_class.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "script/compiled_script_run.h"
#include "script/script_arg.h"
#include "sprites/zn_image.h"

// Draws the parts of the upper bar that describe the selection: a fixed icon, a value's icon and
// text, and the selection's picture over a back in the owner's colour. The value controls and the
// thumbnail take a fresh HudView in Paint and work from it, so they keep no copy of the selection
// that could go stale. OnMessage hands each message to HudInvalidateOnUpdate before the base
// class, which is how a changed selection leads to a new paint. Help for a value goes from
// OnMouseNotify through HudOpenValueHelp to OpenHelpIfReady, which has the last word on whether a
// topic opens.
const char CZNUIIcon::s_className[] = "CZNUIIcon";
const char CZNUIInfobarIcon::s_className[] = "CZNUIInfobarIcon";
const char CZNUIInfobarText::s_className[] = "CZNUIInfobarText";
const char CZNUIThumbnail::s_className[] = "CZNUIThumbnail";

namespace {

// Draws a bitmap whole at the control's top-left corner.
void DrawAtCorner(CDC* dc, CWindow* control, CBitmap* bitmap, int32_t transparent) {
  if (!dc || !bitmap) return;
  const TShortRect& r = control->Rect();
  // The control's rectangle gives just the corner; the size comes from the bitmap, so the picture
  // is neither scaled nor cut to the control here.
  dc->Blit(bitmap, r.left, r.top, bitmap->GetWidth(), bitmap->GetHeight(), 0, 0, transparent, nullptr);
}

// Opens `topic` when the control's parent is a panel whose help is ready.
void OpenHelpIfReady(CUIControl* control, const std::string& topic) {
  // KindOf gives null for a parent of another kind, so a control placed outside such a panel opens
  // nothing. An empty topic is dropped as well.
  auto* panel = KindOf<CZNInterfaceWnd>(control->Parent());
  if (panel && panel->IsHelpReady() && !topic.empty()) OpenHelp(topic.c_str());
}

}  // namespace

// HudValueClass picks the class that holds the entry for this index. When it gives null there is
// no entry to ask, and the call ends before the index is used.
void HudOpenValueHelp(CUIControl* control, const HudCondition& condition) {
  const HudView view = CurrentHudView();
  const CZNScriptClass* c = HudValueClass(view.barClass, condition.valueIndex);
  if (!c) return;
  OpenHelpIfReady(control, c->GetValueDisplay(static_cast<uint32_t>(condition.valueIndex)).help);
}

// ---- CZNUIIcon ----

CZNUIIcon::CZNUIIcon(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style, id, 0, nullptr) {}

// The image is not deleted here: the release gives it back to the resource cache.
CZNUIIcon::~CZNUIIcon() { RunRelease(); }

void CZNUIIcon::Paint(CDC* dc, const TShortRect&) {
  if (Shows()) DrawAtCorner(dc, this, m_image, m_transparent);
}

bool CZNUIIcon::HitTest(TShortPoint point) {
  if (!Shows() || !CUIControl::HitTest(point) || !m_image) return false;
  // Turns the point into bitmap coordinates: with the control at (10,20), point (14,25) reads
  // pixel (4,5). A result of -1 counts as a miss even when no transparent colour is set.
  const int32_t x = point.x - Rect().left, y = point.y - Rect().top;
  const int32_t pixel = m_image->GetPixel(x, y);
  return pixel != -1 && pixel != m_transparent;
}

int32_t CZNUIIcon::OnMessage(HeapMessage* msg) {
  HudInvalidateOnUpdate(this, msg);
  return CUIControl::OnMessage(msg);
}

// ---- CZNUIInfobarIcon ----

CZNUIInfobarIcon::CZNUIInfobarIcon(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style, id, 0, nullptr) {}

void CZNUIInfobarIcon::Paint(CDC* dc, const TShortRect&) {
  const HudView view = CurrentHudView();
  // An index outside 0..3 names no entry: nothing to draw.
  if (m_condition.valueIndex < 0 || m_condition.valueIndex > 3 || !m_condition.TestWith(view)) return;
  // The range check above has to come first, since a negative index would become a huge number in
  // this cast.
  const SharedBitmap* icon = view.barClass->GetValueDisplay(static_cast<uint32_t>(m_condition.valueIndex)).icon;
  if (icon) DrawAtCorner(dc, this, icon->bitmap, -1);
}

bool CZNUIInfobarIcon::HitTest(TShortPoint point) {
  return m_condition.Test() && CUIControl::HitTest(point);
}

int32_t CZNUIInfobarIcon::OnMessage(HeapMessage* msg) {
  HudInvalidateOnUpdate(this, msg);
  return CUIControl::OnMessage(msg);
}

void CZNUIInfobarIcon::OnMouseNotify(uint32_t code, TShortPoint point) {
  // Help is an addition to the normal handling: the base class still gets every code, this one
  // included.
  if (code == kPanelMouseRUp) HudOpenValueHelp(this, m_condition);
  CUIControl::OnMouseNotify(code, point);
}

// ---- CZNUIInfobarText ----

CZNUIInfobarText::CZNUIInfobarText(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUITextW(parent, rect, style, id, 0) {
  m_condition.valueIndex = 0;
}

// Finds the entry's class, runs its script on the first selected object and takes the first result
// as the text. A missing class, a missing script, a failed run and an empty result list all end in
// an empty string, so the caller needs no error path.
std::string CZNUIInfobarText::RunValueScript(const HudView& view, int32_t index) {
  const CZNScriptClass* c = HudValueClass(view.barClass, index);
  if (!c) return std::string();
  const ClassValueDisplay& v = c->GetValueDisplay(static_cast<uint32_t>(index));
  if (!v.script) return std::string();
  // With no first object the script still runs and gets the handle 0xFFFF, so a value script has
  // to cope with that.
  const ScriptRef self{view.first ? view.first->handle : static_cast<uint16_t>(0xFFFF), 0};
  // A nonzero return from RunScriptForResults means failure, and it is tested before the values
  // are looked at.
  ScriptRunResult result;
  // "str OUT, Obj this": the text comes back as the script's result.
  if (RunScriptForResults(v.script, {ScriptArg::Ref(self)}, &result) ||
      result.values.empty())
    return std::string();
  std::string text = result.values[0];
  if (text.size() > kInfobarTextMax) text.resize(kInfobarTextMax);
  return text;
}

void CZNUIInfobarText::Paint(CDC* dc, const TShortRect& clip) {
  // The editor shows the map without the selection's values.
  if (IsEditorModeActive()) return;
  // The same view serves the condition and the script, so both judge the same selection. The
  // script runs only once the condition holds.
  const HudView view = CurrentHudView();
  if (!m_condition.TestWith(view)) return;
  SetText(RunValueScript(view, m_condition.valueIndex).c_str(), false);
  CUITextW::Paint(dc, clip);
}

bool CZNUIInfobarText::HitTest(TShortPoint point) {
  return m_condition.Test() && CUIControl::HitTest(point);
}

int32_t CZNUIInfobarText::OnMessage(HeapMessage* msg) {
  HudInvalidateOnUpdate(this, msg);
  return CUITextW::OnMessage(msg);
}

void CZNUIInfobarText::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kPanelMouseRUp) HudOpenValueHelp(this, m_condition);
  CUITextW::OnMouseNotify(code, point);
}

// ---- CZNUIThumbnail ----

CZNUIThumbnail::CZNUIThumbnail(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CUIControl(parent, rect, style, id, 0, nullptr) {}

CZNUIThumbnail::~CZNUIThumbnail() {
  RunRelease();
  delete m_back;
}

void CZNUIThumbnail::SetBackImage(CZNImage* image) {
  // Setting the image already held must not delete it, or m_back would be left pointing at freed
  // memory. Passing null drops the old image.
  if (image != m_back) delete m_back;
  m_back = image;
}

// The first owner found sets the colour and a different one ends the search: owners 2, 2 give 2,
// and owners 2, 3 give 15. Handles that lead to no script object are skipped, and if that leaves
// none the result is 15 too.
int32_t CZNUIThumbnail::OwnerColour(const UserInput* input) {
  if (!input || input->current.Count() == 0) return 15;
  int32_t colour = -1;
  for (uint16_t h : input->current.handles) {
    const auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o) continue;
    const int32_t owner = o->GetPlayerNumber();
    if (colour == -1) colour = owner;
    else if (owner != colour) return 15;
  }
  return colour < 0 ? 15 : colour;
}

const CZNScriptClass* CZNUIThumbnail::PictureClass(const HudView& view) {
  if (!view.input) return view.barClass;
  const CZNSelection& s = view.input->current;
  // A single object is settled before the class list is consulted; if the view has no first
  // object, the bar class stands in for it.
  if (s.Count() == 1) return view.first ? view.first->GetScriptClass() : view.barClass;
  if (s.classes.size() == 1 && view.first) return view.first->GetScriptClass();
  return view.barClass;
}

void CZNUIThumbnail::Paint(CDC* dc, const TShortRect&) {
  const HudView view = CurrentHudView();
  if (!dc || !m_condition.TestWith(view)) return;
  const TShortRect& r = Rect();
  if (m_back) {
    ImageDrawParams params;
    // The ramp number is the owner colour plus one, so owner 0 uses 1 and a mixed or empty
    // selection uses 16. The back is drawn first so that the picture lands on top of it.
    params.ops.Add(SHADER_OP_PLAYER_RAMP, OwnerColour(view.input) + 1);
    m_back->BlitFrame(dc, r.left, r.top, &params);
  }
  CBitmap* picture = nullptr;
  // A single unit may carry its own icon, which wins over its class's icon. Any gap in that chain
  // leaves picture null, and the class icon below is used instead.
  if (view.input && view.input->current.Count() == 1) {
    const auto* unit = KindOf<CZNUnit>(view.first);
    if (unit && unit->icon && unit->icon->bitmap) picture = unit->icon->bitmap->bitmap;
  }
  if (!picture) {
    const CZNScriptClass* c = PictureClass(view);
    if (c && c->GetIcon()) picture = c->GetIcon()->bitmap;
  }
  // The picture's top-left pixel defines its transparent colour, so that corner has to be
  // background in the artwork.
  if (picture) DrawAtCorner(dc, this, picture, picture->GetPixel(0, 0));
}

bool CZNUIThumbnail::HitTest(TShortPoint point) { return CUIControl::HitTest(point); }

int32_t CZNUIThumbnail::OnMessage(HeapMessage* msg) {
  HudInvalidateOnUpdate(this, msg);
  return CUIControl::OnMessage(msg);
}

void CZNUIThumbnail::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kPanelMouseRUp) {
    const HudView view = CurrentHudView();
    const CZNScriptClass* c = view.barClass;
    // Tests the number of classes, not of objects: five units of one class open that class's help,
    // while a mixed or empty selection keeps the bar class.
    if (view.input && view.input->current.classes.size() == 1 && view.first) c = view.first->GetScriptClass();
    if (c) OpenHelpIfReady(this, c->GetText(kClassPropHelp));
  }
  CUIControl::OnMouseNotify(code, point);
}
