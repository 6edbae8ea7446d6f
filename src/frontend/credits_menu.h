// The credits menu: scrolls the credits text upwards through a clip window
// over the text control's rectangle at [CreditsDescription] PixPerSec,
// pauses and resumes on a click, and shows a picture when the player types
// a word that names an "IMG_" section of "menuini/CreditsMenu.ini" (the
// menu's layout and its configuration) and presses Enter. Esc or the back
// button return to the main menu.
//
// The scroll is a chain of timed step messages numbered from 0: step n
// puts the text's top at clip bottom - pixels per step * n - 1; when the
// text has left the screen the chain starts again from below after 10
// seconds. A paused chain repeats its step number, so the next click goes
// on from the same place. The text's height is cut to what the window's
// 16-bit coordinates hold, so a very long text still leaves the screen.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu_frame.h"

class CBitmap;
class CHashIni;

enum CreditsMenuId : uint32_t { kCreditsBack = 4097, kCreditsText = 4099, kCreditsInput = 4100 };

constexpr uint32_t kCreditsMsgStep = 0x8010001;     // p1 step number
constexpr uint32_t kCreditsMsgFocus = 0x8010002;    // every 20 ms
constexpr uint32_t kCreditsMsgReset = 0x8010003;    // p1 key counter when posted
constexpr uint32_t kCreditsMsgPicture = 0x8010004;  // to the picture window; p1 picture counter
constexpr uint32_t kCreditsRestartMs = 10000;
constexpr uint32_t kCreditsPictureMs = 30000;
constexpr uint32_t kCreditsInputResetMs = 3000;

// The step interval (25 to 500 ms) and pixels a step (at least 1) of a
// PixPerSec value (clamped to 1 .. 800).
void CreditsTiming(int32_t pixPerSec, int32_t* intervalMs, int32_t* pixelsPerStep);

// The picture of a typed word: [IMG_word] File and Transparent ("x, y";
// absent: none, -1 -1). False without the section or its File, or with a
// malformed Transparent.
bool FindCreditsPicture(CHashIni* ini, const std::string& word, std::string* file, int16_t* tx, int16_t* ty);
// UTF-16LE bytes of a credits text as text (a byte-order mark dropped, an
// odd last byte ignored).
std::u16string CreditsUtf16Text(const std::string& bytes);

// The picture shown for a typed word, centred over the text's rectangle.
class CCreditsPictureWnd : public CWindow {
 public:
  CCreditsPictureWnd(CWindow* parent, const TShortRect& rect);
  ~CCreditsPictureWnd() override;
  // Takes `picture` (owned; null drops the current one) with its
  // transparent pixel (-1, -1: none); a picture starts a 30-second time-out.
  void Show(CBitmap* picture, int16_t tx, int16_t ty);
  CBitmap* Picture() const { return m_picture; }
  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  bool HitTest(TShortPoint) override { return false; }

 private:
  CBitmap* m_picture = nullptr;
  int16_t m_tx = -1, m_ty = -1;
  uint32_t m_counter = 0;
};

class CZNUICreditsMenu : public CZNUIMenu {
 public:
  DM_DECLARE_CLASS(CZNUICreditsMenu, CZNUIMenu)

  explicit CZNUICreditsMenu(CZNUIMenuFrame* frame = nullptr) : CZNUIMenu(frame) {}

  const char* LoadMenuLayout() override;
  // Sets the credits up and runs step 0; on failure returns to the main menu.
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // The set-up: null, or the error name that sends the player back.
  const char* SetupCredits();

  int32_t Interval() const { return m_interval; }
  int32_t PixelsPerStep() const { return m_pixelsPerStep; }
  bool Paused() const { return m_paused; }
  CWindow* Clip() const { return m_clip; }
  CWindow* TextControl() const { return m_text; }
  CCreditsPictureWnd* PictureWindow() const { return m_pictureWnd; }

 private:
  void ScrollStep(uint32_t n);
  // `height` of a text starting at `top`, cut so that both edges stay
  // within 16-bit coordinates for the whole scroll.
  int32_t CutHeight(int32_t top, int32_t height);
  void TypedKey(uint32_t key);
  void ShowWord(const std::string& word);
  void BackToMainMenu();

  int32_t m_interval = 40, m_pixPerSec = 1, m_pixelsPerStep = 0;
  int32_t m_textHeight = 1;  // lines times line height, cut
  CWindow* m_text = nullptr;
  CWindow* m_input = nullptr;
  CWindow* m_clip = nullptr;
  CCreditsPictureWnd* m_pictureWnd = nullptr;
  bool m_paused = false;
  uint32_t m_keys = 0;
};
