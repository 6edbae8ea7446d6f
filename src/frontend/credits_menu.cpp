/*
 * Scrolls the credits upwards inside a clipped area and shows a picture when a known word is
 * typed. SetupCredits puts the text control under a CCreditsClip, just below its visible part;
 * OnCreate then runs the first ScrollStep, and each step posts the message for the next. A press
 * inside the area toggles m_paused, and Enter in the input field leads through TypedKey and
 * ShowWord to the picture window. The delayed messages that clear the input or the picture carry a
 * counter, so that only the latest one acts.
 */
#include "frontend/credits_menu.h"

#include <algorithm>
#include <string>

#include "foundation/hash_ini.h"
#include "frontend/frontend_internal.h"
#include "frontend/main_menu.h"
#include "game/hud/game_control_registry.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/wide_font.h"
#include "ui/control.h"
#include "ui/text_w.h"

const char CZNUICreditsMenu::s_className[] = "CZNUICreditsMenu";

namespace {

const char kCreditsIni[] = "menuini/CreditsMenu.ini";

// Saturates instead of wrapping, so a coordinate out of range stays on its own side of the screen.
int16_t Short(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Holds the text control so that it is drawn only inside its rectangle;
// presses inside it go to the menu as a child's press.
class CCreditsClip : public CWindow {
 public:
  CCreditsClip(CWindow* parent, const TShortRect& rect) : CWindow(parent, &rect, kWsVisible | kWsTransparent) {}
  const char* GetClassName() const override { return "CWindow"; }
  void OnMouseNotify(uint32_t code, TShortPoint point) override {
    // Accepts both forms, as a press may land on the clip itself or come up from the text control
    // in it. The menu's pause check reacts to the passed-on form alone.
    if ((code == kUiLDown || code == kUiLDown + kUiPassedOn) && Parent())
      Parent()->OnMouseNotify(kUiLDown + kUiPassedOn, point);
  }
};

bool Inside(const TShortRect& r, TShortPoint p) {
  // Right and bottom edges belong to the rectangle, matching the right - left + 1 widths used
  // elsewhere.
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Pixels from one line of the text control to the next: its font's height
// and spacing, as the control lays its lines out.
int32_t LineHeight(CUITextW* text) {
  // Zeroed, so that without a font the result is the minimum of 1 rather than garbage.
  float metrics[14] = {};
  if (CWideFont* font = text->GetFont()) font->GetMetrics(metrics);
  return std::max(1, int32_t(metrics[0] + metrics[4]));
}

}  // namespace

std::u16string CreditsUtf16Text(const std::string& bytes) {
  std::u16string text;
  // Pairs bytes low byte first and drops an odd last byte. FF FE 41 00 becomes U+FEFF and "A", and
  // the leading mark is then removed. The uint8_t casts prevent sign extension.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  return text;
}

void CreditsTiming(int32_t pixPerSec, int32_t* intervalMs, int32_t* pixelsPerStep) {
  // The lower bound keeps the division valid. 40 pixels per second give 25 ms and 1 pixel; 800
  // give 25 ms and 20 pixels. Whole pixels make some speeds inexact: 100 gives 25 ms and 2 pixels,
  // which is 80 per second.
  const int32_t pps = std::clamp(pixPerSec, 1, 800);
  *intervalMs = std::clamp(1000 / pps, 25, 500);
  *pixelsPerStep = std::max(1, pps * *intervalMs / 1000);
}

CCreditsPictureWnd::CCreditsPictureWnd(CWindow* parent, const TShortRect& rect)
    : CWindow(parent, &rect, kWsVisible | kWsTransparent) {}

CCreditsPictureWnd::~CCreditsPictureWnd() { delete m_picture; }

// Takes ownership of the picture and deletes the one held before, so the picture already on show
// must not be passed in again. Null clears the window and posts no time-out.
void CCreditsPictureWnd::Show(CBitmap* picture, int16_t tx, int16_t ty) {
  const bool redraw = m_picture || picture;
  delete m_picture;
  m_picture = picture;
  m_tx = picture ? tx : -1;
  m_ty = picture ? ty : -1;
  // A new counter makes the time-out of an older picture do nothing.
  ++m_counter;
  if (picture) PostWindowMessage(this, kCreditsMsgPicture, m_counter, 0, kCreditsPictureMs);
  if (redraw) Invalidate(nullptr, true);
}

void CCreditsPictureWnd::Paint(CDC* dc, const TShortRect&) {
  if (!m_picture) return;
  const TShortRect& r = Rect();
  const int32_t w = m_picture->GetWidth(), h = m_picture->GetHeight();
  // Centres within inclusive edges: in an area from 0 to 99 a picture 40 wide starts at (100 - 40)
  // / 2 = 30.
  const int32_t x = r.left + (r.right - r.left + 1 - w) / 2, y = r.top + (r.bottom - r.top + 1 - h) / 2;
  int32_t transparent = -1;
  // The transparent colour is whatever the picture has at this position; a position outside the
  // picture leaves it at -1.
  if (m_tx >= 0 && m_ty >= 0 && m_tx < w && m_ty < h) transparent = m_picture->GetPixel(m_tx, m_ty);
  dc->Blit(m_picture, x, y, w, h, 0, 0, transparent, nullptr);
}

int32_t CCreditsPictureWnd::OnMessage(HeapMessage* msg) {
  if (msg->id == kCreditsMsgPicture) {
    if (uint32_t(msg->param1) == m_counter && m_picture) {
      delete m_picture;
      m_picture = nullptr;
      m_tx = m_ty = -1;
      Invalidate(nullptr, true);
    }
    return 0;
  }
  return CWindow::OnMessage(msg);
}

const char* CZNUICreditsMenu::LoadMenuLayout() { return LoadLayout(kCreditsIni, nullptr, nullptr, GameControlRegistry); }

// The text control is required, the input field optional. A returned error makes OnCreate go back
// to the main menu.
const char* CZNUICreditsMenu::SetupCredits() {
  auto* text = FindChildAs<CUITextW>(kCreditsText);
  auto* input = FindChildAs<CUITextW>(kCreditsInput);
  if (!text) return ERR_UNKNOWN;
  m_text = text;
  m_input = input;
  if (input) {
    PostWindowMessage(this, kCreditsMsgFocus, 0, 0, 20);
    if (CDesktop* d = Desktop()) d->SetFocus(input);
  }
  // Copied before the text control changes parents; the picture window, the clip and the text's
  // left and right edges all use it.
  const TShortRect area = text->Rect();
  m_pictureWnd = new CCreditsPictureWnd(this, area);
  m_clip = new CCreditsClip(this, area);
  text->SetParent(m_clip, false);
  CHashIni ini(16, 64, nullptr, false);
  if (const char* err = ini.Load(kCreditsIni)) return err;
  const char* file = ini.GetString("CreditsDescription", "Text");
  int32_t unicode = 0;
  ini.GetInt("CreditsDescription", "UniCode", &unicode);
  m_pixPerSec = 1;
  ini.GetInt("CreditsDescription", "PixPerSec", &m_pixPerSec);
  CreditsTiming(m_pixPerSec, &m_interval, &m_pixelsPerStep);
  std::string bytes;
  if (!file || !frontend::ReadGameFile(file, &bytes)) return ERR_FILENOTFOUND;
  const char* err = unicode ? text->SetTextW(CreditsUtf16Text(bytes).c_str(), false) : text->SetText(bytes.c_str(), false);
  if (err) return err;
  // Just below the visible area. Window coordinates are 16-bit: the height
  // is cut so that the bottom edge stays within them, here with room for
  // the frame centring the menu afterwards, and again at every step.
  const int32_t top = m_clip->Rect().bottom - 1;
  m_textHeight = CutHeight(top, text->GetLineCount() * LineHeight(text));
  text->SetRect(TShortRect{area.left, Short(top), area.right, Short(top + m_textHeight - 1)}, true, true);
  return nullptr;
}

int32_t CZNUICreditsMenu::CutHeight(int32_t top, int32_t height) {
  // From `top` down to the last step above the screen (a top of 1 - height
  // less a step), with room for the frame to move the menu by a desktop's
  // size; rows past the cut are not shown.
  const int32_t room = Desktop() ? Desktop()->Rect().bottom - Desktop()->Rect().top + 1 : 0;
  // With a desktop 768 high and top 767, the first term is 32767 - 768 - 767 = 31232 and the
  // second 31768, so the text is cut at 31232 pixels.
  const int32_t most = std::min(INT16_MAX - room - top, -INT16_MIN - 1000);
  return std::clamp(height, 1, std::max(1, most));
}

void CZNUICreditsMenu::BackToMainMenu() {
  if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
}

void CZNUICreditsMenu::OnCreate() {
  if (const char* err = SetupCredits()) {
    frontend::Log("Credits not shown: %s", err);
    BackToMainMenu();
  } else {
    // Starts the chain of step messages. Each step posts exactly one successor, so a further call
    // from elsewhere would start a second chain beside it.
    ScrollStep(0);
  }
  CUITemplateDlg::OnCreate();
}

void CZNUICreditsMenu::ScrollStep(uint32_t n) {
  if (!m_text || !m_clip) return;
  TShortRect r = m_text->Rect();
  if (!m_paused) {
    // The position is computed from the step number, not from the last position, so it also
    // follows a clip that has been moved. With clip bottom 500 and 2 pixels a step, step 10 puts
    // the top at 479.
    const int32_t top = std::max<int32_t>(m_clip->Rect().bottom - m_pixelsPerStep * int32_t(n) - 1, INT16_MIN);
    r = TShortRect{r.left, Short(top), r.right, Short(top + m_textHeight - 1)};
    m_text->SetRect(r, true, true);
    m_clip->Invalidate(nullptr, true);
  }
  // Once the bottom row is above the screen the text starts over at step 1 after a pause. While
  // paused the same n is posted again, so scrolling resumes where it stopped.
  if (r.bottom < 1) PostWindowMessage(this, kCreditsMsgStep, 1, 0, kCreditsRestartMs);
  else PostWindowMessage(this, kCreditsMsgStep, m_paused ? n : n + 1, 0, n == 0 ? 100 : uint32_t(m_interval));
}

bool FindCreditsPicture(CHashIni* ini, const std::string& word, std::string* file, int16_t* tx, int16_t* ty) {
  const std::string section = "IMG_" + word;
  int16_t pos[2] = {-1, -1};
  const char* err = ini->GetShortPair(section.c_str(), "Transparent", pos);
  // A section without "Transparent" is fine and gives -1, -1; any other error rejects the picture.
  // The outputs are written only on success.
  if (err && err != ERR_NOTFOUND) return false;
  if (err) pos[0] = pos[1] = -1;
  const char* name = ini->GetString(section.c_str(), "File");
  if (!name) return false;
  *file = name;
  *tx = pos[0], *ty = pos[1];
  return true;
}

void CZNUICreditsMenu::ShowWord(const std::string& word) {
  if (!m_pictureWnd) return;
  // Clears the old picture first, so a word without a picture leaves the area without one.
  m_pictureWnd->Show(nullptr, -1, -1);
  CHashIni ini(16, 64, nullptr, false);
  if (ini.Load(kCreditsIni)) return;
  std::string file;
  int16_t tx = -1, ty = -1;
  if (!FindCreditsPicture(&ini, word, &file, &tx, &ty)) return;
  const char* err = nullptr;
  if (CBitmap* picture = LoadBitmapFile(file.c_str(), &err, false)) m_pictureWnd->Show(picture, tx, ty);
}

void CZNUICreditsMenu::TypedKey(uint32_t key) {
  // Each key outdates the reset posted by the one before, so the input is emptied only after
  // kCreditsInputResetMs without typing.
  ++m_keys;
  PostWindowMessage(this, kCreditsMsgReset, m_keys, 0, kCreditsInputResetMs);
  auto* input = KindOf<CUITextW>(m_input);
  // 13 is Enter and 27 Escape. The word is read before the field is cleared for the next one.
  if (key == 13 && input) {
    std::string word = input->GetTextUtf8();
    if (word.size() > 517) word.resize(517);
    input->SetText("", true);
    ShowWord(word);
  } else if (key == 27) {
    BackToMainMenu();
  }
}

int32_t CZNUICreditsMenu::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case kCreditsMsgStep:
      ScrollStep(uint32_t(msg->param1));
      return 0;
    case kCreditsMsgFocus:
      if (auto* input = KindOf<CUITextW>(m_input)) {
        // Posts itself again every 20 ms, which keeps the focus on the input for as long as the
        // field exists. Text is cleared only when the focus had to be fetched back.
        PostWindowMessage(this, kCreditsMsgFocus, 0, 0, 20);
        CDesktop* d = Desktop();
        if (d && d->GetFocus() != input) {
          d->SetFocus(input);
          input->SetText("", true);
        }
      }
      return 0;
    case kCreditsMsgReset:
      if (auto* input = KindOf<CUITextW>(m_input); input && uint32_t(msg->param1) == m_keys) input->SetText("", true);
      return 0;
    case kUiMsgNotify:
      if (msg->param1 == kCreditsBack) BackToMainMenu();
      break;
    default:
      break;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUICreditsMenu::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // Keys arrive here passed on from a child; the low 16 bits hold the key code.
  if (code == kUiKeyDown + kUiPassedOn) TypedKey(uint32_t(value1 & 0xFFFF));
  CUITemplateDlg::OnNotify(code, value1, value2);
}

void CZNUICreditsMenu::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kUiLDown + kUiPassedOn && m_clip && Inside(m_clip->Rect(), point)) {
    // Only the flag changes here; the step message already under way sees it and keeps the chain
    // alive.
    m_paused = !m_paused;
    if (auto* input = KindOf<CUITextW>(m_input)) input->SetText("", true);
  }
  CUITemplateDlg::OnMouseNotify(code, point);
}
