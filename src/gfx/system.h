// The platform system object: the program's one connection to the window
// system.
//
// `CSystem` defines every operation with a neutral default, so that logic and
// tests can run without a window system; `COSSystem` implements them over the
// os layer (src/os: SDL2 or the headless backend). The system object drives
// the message pump and the timed window message queue, owns the list of main
// windows (`CSystemWindow`, system_window.h), knows the modal main window,
// captures the mouse, moves the keyboard focus, sets the mouse cursor, reads
// key states, switches display modes and supplies the millisecond clock of
// every message time stamp.
//
// Display modes are numbered from 1 (mode m is the display's mode with the
// 0-based index m - 1); 0 means no mode. Their pixel types are the CBitmap
// codes: 8 bits -> 1, 16 -> 3, 24 and 32 -> 4, other depths -> 0 (the os layer
// reports every mode as 16-bit, the back buffer's depth).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/message_heap.h"
#include "foundation/object.h"

class CSystemWindow;
class CCursor;

namespace os {
class Cursor;
struct Event;
}

// The id of SetProperty that blocks the screen saver while its value is
// non-zero.
constexpr uint32_t kSysPropBlockScreenSaver = 0x2000A;

class CSystem : public CObject {
 public:
  // `queue` (the window message queue) is not owned and may be null.
  explicit CSystem(CMessageHeap* queue);
  // Destroys every main window of the list and cancels this object's
  // addresses in the queue.
  ~CSystem() override;
  CSystem(const CSystem&) = delete;
  CSystem& operator=(const CSystem&) = delete;

  // One pass of the message pump: 0 when the program must quit, 1 otherwise.
  // CSystem: the idle step only (every main window's Idle, then the queue's
  // due messages, at most 100).
  virtual int32_t Pump();
  // Sends an event from the system object (sender kind 8) to its event
  // target. With `record` given it is only filled; otherwise it goes through
  // the queue's FilterAndDispatch, whose result is returned (0 without queue).
  virtual int32_t SendEvent(uint32_t code, uintptr_t param1, uintptr_t param2,
                            HeapMessage* record);
  virtual void Quit();
  // A new main window linked into the list; null in CSystem.
  virtual CSystemWindow* CreateMainWindow();
  // Unlinks and destroys a main window of the list; others are left alone.
  virtual void DestroyMainWindow(CSystemWindow* window);
  virtual CSystemWindow* MainWindowAtPoint(TShortPoint screenPoint);
  // The main window under the pointer; the pointer's screen position is
  // written to `screenPoint`. Null in CSystem.
  virtual CSystemWindow* MainWindowUnderCursor(TShortPoint* screenPoint);
  virtual void ShowCursor();
  virtual void HideCursor();
  // Captures the mouse for the main window (null releases it). Answers the
  // main window that held the capture before.
  virtual CSystemWindow* SetCapture(CSystemWindow* window);
  virtual CCursor* GetCursor();
  // The cursor is not owned and must live while it is set.
  virtual void SetCursor(CCursor* cursor);
  virtual void SetModalWindow(CSystemWindow* window);
  // Virtual-key number in the low 16 bits.
  virtual bool IsKeyDown(uint32_t virtualKey);
  virtual CSystemWindow* GetFocusWindow();
  virtual void SetFocusWindow(CSystemWindow* window);
  virtual int32_t GetDisplayMode();
  virtual bool SetDisplayMode(int32_t mode);
  virtual int32_t NextDisplayMode(int32_t mode);
  virtual bool GetDisplayModeInfo(int32_t mode, int32_t* width, int32_t* height,
                                  int16_t* pixelType);
  // Milliseconds of the platform tick (0 in CSystem).
  virtual uint32_t GetTime();
  virtual void Beep();
  // COSSystem knows kSysPropBlockScreenSaver (answers the value); other ids
  // are ignored and answer 0.
  virtual intptr_t SetProperty(uint32_t id, intptr_t value);
  virtual void GetProperty(uint32_t id, intptr_t* value);

  CMessageHeap* GetQueue() const { return m_queue; }
  CSystemWindow* GetFirstMainWindow() const { return m_firstWindow; }
  CSystemWindow* GetModalWindow() const { return m_modalWindow; }
  TMsgAddress GetEventTarget() const { return m_eventTarget; }
  void SetEventTarget(TMsgAddress target) { m_eventTarget = target; }
  int32_t IsApplicationActive() const { return m_appActive; }
  void SetApplicationActive(int32_t active) { m_appActive = active; }

  // Links a new main window at the front of the list (its constructor does).
  void LinkMainWindow(CSystemWindow* window);
  // Removes a main window from the list without destroying it; false when it
  // is not in the list.
  bool UnlinkMainWindow(CSystemWindow* window);
  bool IsMainWindow(const CSystemWindow* window) const;
  // The next value of the event sequence counter that the system object and
  // the main windows share.
  static uint32_t NextEventSequence();
  // The main windows' idle step and the queue's due messages (the pump's
  // last step, taken when no event waits).
  void IdleStep();

 protected:
  CMessageHeap* m_queue;
  CSystemWindow* m_firstWindow = nullptr;
  TMsgAddress m_eventTarget{1, 0};
  CSystemWindow* m_modalWindow = nullptr;
  int32_t m_appActive = 1;
};

class COSSystem : public CSystem {
  DM_DECLARE_CLASS(COSSystem, CSystem)

 public:
  explicit COSSystem(CMessageHeap* queue);
  // Releases the cursor, then the CSystem destructor destroys the windows.
  ~COSSystem() override;

  int32_t Pump() override;
  void Quit() override;
  CSystemWindow* CreateMainWindow() override;
  CSystemWindow* MainWindowAtPoint(TShortPoint screenPoint) override;
  CSystemWindow* MainWindowUnderCursor(TShortPoint* screenPoint) override;
  void ShowCursor() override;
  void HideCursor() override;
  CSystemWindow* SetCapture(CSystemWindow* window) override;
  CCursor* GetCursor() override { return m_cursor; }
  void SetCursor(CCursor* cursor) override;
  void SetModalWindow(CSystemWindow* window) override;
  bool IsKeyDown(uint32_t virtualKey) override;
  CSystemWindow* GetFocusWindow() override;
  void SetFocusWindow(CSystemWindow* window) override;
  int32_t GetDisplayMode() override;
  bool SetDisplayMode(int32_t mode) override;
  int32_t NextDisplayMode(int32_t mode) override;
  bool GetDisplayModeInfo(int32_t mode, int32_t* width, int32_t* height,
                          int16_t* pixelType) override;
  uint32_t GetTime() override;
  void Beep() override;
  intptr_t SetProperty(uint32_t id, intptr_t value) override;

  // The main window of the list shown in this os window, or null (also for
  // null).
  CSystemWindow* FindMainWindow(uintptr_t handle);
  bool IsScreenSaverBlocked() const { return m_blockScreenSaver; }
  uint32_t GetStartTime() const { return m_startTime; }

 private:
  void DispatchOsEvent(const os::Event& ev);
  void UpdateApplicationActive();

  uint32_t m_startTime = 0;
  bool m_blockScreenSaver = false;
  CCursor* m_cursor = nullptr;
  os::Cursor* m_osCursor = nullptr;  // made from m_cursor; owned unless shared
  bool m_osCursorOwned = false;
  bool m_quitSeen = false;
};

// The system object over the os layer; null when it cannot be allocated.
CSystem* CreateWin32System(CMessageHeap* queue);

// The pixel type of a display depth (table above).
int16_t PixelTypeFromDepth(int32_t bitsPerPixel);
