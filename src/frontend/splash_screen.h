// The splash screen: before the main menu and after the last game the
// program plays a splash script, a numbered sequence of full-screen pictures
// read from an ini section ("first", "last", "basepath" and one key per
// item: "image,SECONDS|click,FILE" or "movie,FILE").
//
// CSplashScreenWnd is a child of the desktop that shows one item at a time,
// centred on the desktop. A picture with seconds advances when its timer
// (message 0x8040001 tagged with the item number; a late timer of an item
// already left is ignored) runs out; any picture advances on a mouse
// release, Enter or Space; Esc ends the whole script. Items are the keys
// present in the section, in number order, from "first" up to "last" (a
// number without a key is skipped, and a "last" of 2147483647 costs no more
// than the keys there are). There is no video decoder: a movie item is
// skipped like one that cannot be opened, and PlayMovieFile answers false.
//
// RunSplashScreen runs the window's loop over the message pump. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/window.h"

class CBitmap;
class CDesktop;
class CHashIni;

constexpr uint32_t kSplashMsgNext = 0x8040001;  // p1: the item current when posted
constexpr uint32_t kSplashMsgPoll = 0x8040002;  // every 100 ms while the script runs
constexpr int32_t kSplashDefaultMs = 5000;      // a picture without a number part
constexpr int32_t kSplashClick = -1;            // a picture shown until input

struct SplashItem {
  enum Kind : uint8_t { Image, Movie } kind = Image;
  int32_t ms = kSplashDefaultMs;  // kSplashClick: until input
  std::string file;               // without the base path
};

// Parses an item value; false for one that is skipped (unknown word, no
// comma after it, a picture without its file part). The words compare
// without regard to case on their first five characters.
bool ParseSplashItem(const char* value, SplashItem* out);

// What the window does, for tools and tests: "item N image PATH for MS",
// "item N image PATH click", "item N image PATH not loaded", "item N movie
// not played", "end".
using SplashObserver = std::function<void(const std::string& line)>;
void SetSplashObserver(SplashObserver observer);

class CSplashScreenWnd : public CWindow {
 public:
  // A child of `parent` (the desktop) playing `section` of the ini at
  // `iniPath`; the first item is shown at once (a script without items,
  // without "last" or without its file ends at the first message).
  CSplashScreenWnd(CWindow* parent, const char* iniPath, const char* section);
  ~CSplashScreenWnd() override;

  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  CWindow* GetCursorAt(TShortPoint point, CCursor** cursor) override;

  // Shows the next item; false when the script has none left.
  bool NextItem();
  int32_t Current() const { return m_current; }
  CBitmap* Picture() const { return m_picture; }

 private:
  void PostNext(uint32_t delay);
  void End();
  bool ShowPicture(int32_t number, const SplashItem& item);
  void TakeInput();

  CHashIni* m_ini = nullptr;
  std::string m_section, m_basePath;
  std::vector<int32_t> m_numbers;  // keys present, first..last, in order
  size_t m_next = 0;
  int32_t m_first = 0, m_last = -1, m_current = -1;
  bool m_skipAll = false;
  CBitmap* m_picture = nullptr;
};

// The window while a script runs (null otherwise).
CSplashScreenWnd* CurrentSplash();
bool SplashRunning();

// Hides the cursor, runs the script on `desktop` (the front end's when null)
// until it ends or the pump reports the program closing, shows the cursor.
void RunSplashScreen(const char* iniPath, const char* section, CDesktop* desktop = nullptr);
// Plays one movie: always false here (no video decoder); "Movie %s not
// played" is logged once per file.
bool PlayMovieFile(const char* path);

// Fills the shell's splash hook and the script function Splash's.
void InstallSplash();
