// The in-game panel base: update fan-out, fade and help (see the header).
#include "game/hud/interface_wnd.h"

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "gfx/window_internal.h"
#include "game/hud/console.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/help.h"
#include "ui/control.h"

const char CZNInterfaceWnd::s_className[] = "CZNInterfaceWnd";

namespace {
inline uint16_t MulHigh16(uint16_t a, uint16_t b) {
  return static_cast<uint16_t>((static_cast<uint32_t>(a) * b) >> 16);
}
}  // namespace

// Function cloning needs the x86-64 loader's indirect functions, and clang
// refuses it on a member declared before without it; elsewhere the fade is
// built once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define DM_FADE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DM_FADE_CLONES
#endif

// Built twice, for AVX2 and for the base instruction set, the loader
// picking the one the processor runs: the fade is three multiplies per
// pixel where the dark frame's halving is a shift, and the wider lanes
// keep a bar's fade within half the dark frame's speed.
DM_FADE_CLONES
void FadeRect555(CBitmap* bitmap, const TShortRect& rect, int32_t level) {
  // The masks below work on 16-bit pixels, so a bitmap of another depth is left unchanged.
  if (!bitmap || bitmap->GetBitsPerPixel() != 16) return;
  const TShortRect r = wnd::Intersect(rect, bitmap->GetRect());
  if (r.IsEmpty()) return;
  if (level < 0) level = 0;
  if (level > 256) level = 256;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return;
  // Rectangle edges are inclusive, hence the plus one: left 10 and right 10 is one pixel wide.
  const int32_t width = r.right - r.left + 1;
  // A field in place times the level, shifted right by 8, is the high half
  // of the field times (level << 8): one 16-bit high multiply per field,
  // which the compiler vectorises. Level 256 only clears bit 15.
  const uint16_t scale = static_cast<uint16_t>(level >= 256 ? 0 : level << 8);
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    auto* row = static_cast<uint16_t*>(bitmap->PixelAddress(r.left, y));
    // Full level has its own loop because 256 << 8 does not fit the 16-bit scale.
    if (level >= 256) {
      for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint16_t>(row[x] & 0x7FFF);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t p = row[x];
      const uint16_t red = MulHigh16(static_cast<uint16_t>(p & 0x001F), scale);
      const uint16_t green = MulHigh16(static_cast<uint16_t>(p & 0x03E0), scale);
      const uint16_t blue = MulHigh16(static_cast<uint16_t>(p & 0x7C00), scale);
      // Each mask drops the fraction bits that the multiply pushed into the field below. At level
      // 128 the scale is 0x8000: a middle field of 0x03E0 becomes 0x01F0, and the mask leaves
      // 0x01E0, so 31 fades to 15.
      row[x] = static_cast<uint16_t>((red & 0x001F) | (green & 0x03E0) | (blue & 0x7C00));
    }
  }
}

CZNInterfaceWnd::CZNInterfaceWnd(CWindow* parent, const char* templateFile)
    : CUITemplateDlg(parent) {
  if (CDesktop* d = Desktop()) m_lastFadePass = d->GetPaintPass();
  if (templateFile && *templateFile) {
    if (const char* err = LoadLayout(templateFile, nullptr, nullptr, GameControlRegistry))
      GetLog()->Error("Panel %s: %s", templateFile, err);
  }
}

CZNInterfaceWnd::~CZNInterfaceWnd() = default;

uint32_t CZNInterfaceWnd::Now() const {
  CDesktop* d = Desktop();
  return d ? d->GetTime() : 0;
}

// Deliberately empty in effect: the base class's painting does not run, and the panel's look comes
// from its controls.
void CZNInterfaceWnd::Paint(CDC*, const TShortRect&) {}

void CZNInterfaceWnd::PaintChildren(CDC* dc, const TShortRect& clip) {
  CWindow::PaintChildren(dc, clip);
}

// The next sibling is read before the message goes out, so a control may remove itself while
// handling it.
void CZNInterfaceWnd::SendToControls(uint32_t code, uintptr_t p1, uintptr_t p2) {
  CWindow* c = FirstChild();
  while (c) {
    CWindow* next = c->Next();
    UISendMessage(this, c, code, p1, p2);
    c = next;
  }
}

void CZNInterfaceWnd::SetControlsVisible(bool visible, bool refresh) {
  for (CWindow* c = FirstChild(); c; c = c->Next())
    c->ModifyStyle(visible ? kUiVisible : 0, visible ? 0 : kUiVisible, true);
  if (refresh) SendToControls(kPanelMsgUpdate, 0, 0);
}

void CZNInterfaceWnd::OnCreate() {
  // Drops an update still queued for this window. Every update posts its successor, so a leftover
  // one would start a second chain and double the update rate for good.
  if (CDesktop* d = Desktop())
    if (CMessageHeap* q = d->GetQueue())
      q->CancelByHandler(reinterpret_cast<uintptr_t>(static_cast<CWindow*>(this)), kPanelMsgUpdate);
  CUITemplateDlg::OnCreate();
  SetControlsVisible(m_shown != 0, false);
  ModifyStyle(m_shown ? kUiVisible : 0, m_shown ? 0 : kUiVisible, true);
  PostWindowMessage(this, kPanelMsgUpdate, 0, 0, m_updatePeriod);
}

int32_t CZNInterfaceWnd::OnMessage(HeapMessage* msg) {
  if (msg->id == kPanelMsgUpdate) {
    if (m_shown) SendToControls(kPanelMsgUpdate, 0, 0);
    // Reposted even while the panel is hidden; otherwise the chain would end and the controls
    // would get no periodic updates after the next Show.
    PostWindowMessage(this, kPanelMsgUpdate, 0, 0, m_updatePeriod);
    return 0;
  }
  if (msg->id >= kPanelMsgFirst && msg->id <= kPanelMsgLast) {
    SendToControls(msg->id, msg->param1, msg->param2);
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNInterfaceWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // Passes on just the codes from kUiKeyDown to kNotifyFocusLost, both included, and drops the
  // rest without calling the base class.
  if (code < kUiKeyDown || code > kNotifyFocusLost) return;
  CWindow* c = FirstChild();
  while (c) {
    CWindow* next = c->Next();
    c->OnNotify(code, value1, value2);
    c = next;
  }
}

void CZNInterfaceWnd::OnMouseNotify(uint32_t code, TShortPoint point) {
  CZNTextLine* help = GetGameHelpLine();
  switch (code) {
    case kMouseEnter:
      m_lastEnterTime = Now();
      return;
    // An enter passed on from a control restarts the help delay and shows that control's help
    // text; a control without text clears the line.
    case kMouseEnter + kUiPassedOn: {
      m_lastEnterTime = Now();
      CUIControl* c = KindOf<CUIControl>(ChildFromPoint(point));
      if (help && c) {
        const char* text = c->GetHelpText();
        help->SetText(text ? text : "");
      }
      return;
    }
    case kMouseLeave + kUiPassedOn:
      if (help) help->SetText("");
      return;
    case kPanelMouseRDown: {
      const char* topic = g_constIni ? g_constIni->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
      if (topic && IsHelpReady()) OpenHelp(topic);
      return;
    }
    default:
      return;
  }
}

void CZNInterfaceWnd::SetInputDisabled(int32_t) {}

void CZNInterfaceWnd::Show() {
  if (m_shown) return;
  m_shown = 1;
  m_fadeStartTime = Now();
  // The fade starts from the current level, so reversing a half-finished Hide does not jump in
  // brightness.
  m_fadeStartLevel = m_fadeLevel;
  m_fading = 1;
  // Above level 0 the controls are still visible, because a hiding fade turns them off only on
  // reaching 0.
  if (m_fadeLevel == 0) SetControlsVisible(true, true);
  Invalidate(nullptr, true);
}

void CZNInterfaceWnd::Hide() {
  // A panel without the kUiInactive style ignores the request. The controls stay visible here, as
  // they must be drawn while fading; PaintOverlay turns them off at the end.
  if (!m_shown || !(GetStyle() & kUiInactive)) return;
  m_shown = 0;
  m_fadeStartTime = Now();
  m_fadeStartLevel = m_fadeLevel;
  m_fading = 1;
  Invalidate(nullptr, true);
}

bool CZNInterfaceWnd::IsHelpReady() const {
  // Unsigned subtraction stays right when the clock wraps: entered at 0xFFFFFF00 and asked at
  // 0x00000100 gives 512 ms.
  return static_cast<uint32_t>(Now() - m_lastEnterTime) > kHelpDelayMs;
}

void CZNInterfaceWnd::RefreshHoverHelp(CUIControl* control) {
  CDesktop* d = Desktop();
  CZNTextLine* help = GetGameHelpLine();
  // Controls that are not under the pointer must not overwrite the help of the one that is.
  if (!d || !help || !control || d->GetHoverWindow() != control) return;
  const char* text = control->GetHelpText();
  help->SetText(text ? text : "");
}

void CZNInterfaceWnd::PaintOverlay(CDC* dc, const TShortRect& clip) {
  if (!m_fading) return;
  CDesktop* d = Desktop();
  const uint32_t pass = d ? d->GetPaintPass() : 0;
  int32_t level = m_fadeLevel;
  // The level advances once per paint pass, so several clip rectangles painted in one pass get the
  // same brightness and no seams appear between them.
  if (pass != m_lastFadePass) {
    // One level per clock unit. From a start level of 100, 50 units later the level is 150 when
    // showing and 50 when hiding. The clamps below keep it between 0 and kFullLevel.
    int32_t elapsed = static_cast<int32_t>(Now() - m_fadeStartTime);
    if (m_shown) {
      if (elapsed < 0) elapsed = 0;
      if (elapsed > kFullLevel - m_fadeStartLevel) elapsed = kFullLevel - m_fadeStartLevel;
      level = m_fadeStartLevel + elapsed;
    } else {
      if (elapsed < 0) elapsed = 0;
      if (elapsed > m_fadeStartLevel) elapsed = m_fadeStartLevel;
      level = m_fadeStartLevel - elapsed;
    }
    m_lastFadePass = pass;
  }
  if (level > 0 && level < kFullLevel) {
    m_fadeLevel = level;
    if (CBitmap* target = dc ? dc->GetBitmap() : nullptr) {
      TShortPoint origin;
      dc->GetOrigin(&origin);
      // The clip is limited to the panel and then moved by the drawing origin, since FadeRect555
      // works in the bitmap's own coordinates.
      FadeRect555(target, wnd::Offset(wnd::Intersect(clip, Rect()), origin.x, origin.y), level);
    }
  } else if (level <= 0 && !m_shown) {
    // Fully faded out: the controls are turned off, and clearing m_fading makes later calls return
    // at the top.
    SetControlsVisible(false, false);
    m_fadeLevel = 0;
    m_fading = 0;
  } else if (level >= kFullLevel && m_shown) {
    m_fadeLevel = kFullLevel;
    m_fading = 0;
  }
  // Asks for another frame, which drives the fade. The call that ends the fade also gets here,
  // giving one last repaint in the final state.
  Invalidate(nullptr, true);
}
