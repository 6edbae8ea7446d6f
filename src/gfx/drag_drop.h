// Drag and drop between windows, and clipboard text.
//
// A window that can give something up mixes in CDragSource and answers
// RouteToChildAt with itself; a window that can take something mixes in
// CDropTarget and answers BroadcastToChildrenAt with itself (window.h). A
// CDDObject carries what is dragged. One program-wide CDragTracker, created
// by CreateDragTracker, watches the mouse events that main windows send to
// their desktops as a filter of the window message queue: it never consumes
// an event. A left press becomes a drag once the pointer moved 5 pixels in
// either direction or 2 seconds passed (times are the events' due times, in
// milliseconds of the platform clock); the drag follows the pointer over the
// drop targets and ends at the left release with Drop, then OnDropDone or
// OnDropCancelled on the source.
//
// The pointer's cursor does not change while dragging: the dragged picture
// (CDDObject::image) is drawn by the game's desktop. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/message_heap.h"
#include "foundation/object.h"

class CCursor;
class CDragSource;
class CDropTarget;

// What is being dragged. Created by a source's CreateDrag with `new`; the
// tracker deletes it when the drag ends (or when its source is destroyed).
class CDDObject : public virtual CObject {
  DM_DECLARE_CLASS(CDDObject, CObject)

 public:
  // `type` is a static text compared by pointer (for instance "Item");
  // data1 and data2 are the source's values (pointer-sized).
  CDDObject(const char* type, uintptr_t data1, uintptr_t data2)
      : type(type), data1(data1), data2(data2) {}

  virtual const char* GetType() { return type; }
  virtual uintptr_t GetData1() { return data1; }
  virtual uintptr_t GetData2() { return data2; }

  const char* type;
  uintptr_t data1;
  uintptr_t data2;
  CDragSource* source = nullptr;  // set by the tracker
  CDropTarget* target = nullptr;  // the drop target under the pointer, or null
  bool accepted = false;          // the current target's last DragOver answer
  TShortPoint startPoint;         // desktop coordinates
  TShortPoint currentPoint;
  CCursor* cursorNoTarget = nullptr;  // chosen by the source (not owned)
  CCursor* cursorAccept = nullptr;
  CCursor* cursorRefuse = nullptr;
  CCursor* targetCursor = nullptr;  // a target may set it in DragOver; cleared before
  CCursor* image = nullptr;         // the picture following the pointer (not owned)
};

// Mixed into windows that can give something up.
class CDragSource {
 public:
  CDragSource() = default;
  // A running drag created by this source is deleted and the tracker goes
  // back to idle.
  virtual ~CDragSource();
  CDragSource(const CDragSource&) = delete;
  CDragSource& operator=(const CDragSource&) = delete;

  // A new drag object for a press at `pressPoint` (desktop coordinates), or
  // null when nothing can be dragged from there.
  virtual CDDObject* CreateDrag(TShortPoint pressPoint);
  // The target took the object.
  virtual void OnDropDone(CDDObject* object);
  // The drop failed or had no target.
  virtual void OnDropCancelled(CDDObject* object);
};

// Mixed into windows that can take something.
class CDropTarget {
 public:
  CDropTarget() = default;
  // The running drag forgets this target.
  virtual ~CDropTarget();
  CDropTarget(const CDropTarget&) = delete;
  CDropTarget& operator=(const CDropTarget&) = delete;

  // Non-zero when the drop is taken.
  virtual int32_t Drop(CDDObject* object);
  virtual void DragEnter(CDDObject* object);
  // Non-zero when the object would be accepted at object->currentPoint.
  virtual int32_t DragOver(CDDObject* object);
  virtual void DragLeave(CDDObject* object);
};

// Button states of the tracker.
enum : int16_t { kDragIdle = 0, kDragLeftPressed = 1, kDragRightPressed = 2 };

class CDragTracker {
 public:
  static constexpr uint32_t kThresholdTime = 2000;  // ms
  static constexpr int16_t kThresholdX = 5;          // pixels
  static constexpr int16_t kThresholdY = 5;

  CDragTracker() = default;
  // Deletes a running drag object without telling its source.
  ~CDragTracker();
  CDragTracker(const CDragTracker&) = delete;
  CDragTracker& operator=(const CDragTracker&) = delete;

  // Starts a drag when none runs, a source is given and `button` is the
  // left one: the source's CreateDrag decides.
  void BeginDrag(CDragSource* source, TShortPoint pressPoint, int16_t button);
  // Moves the running drag over `target` (null: none): DragLeave on the old
  // target, DragEnter on a new one, then DragOver. Answers the accepted flag.
  bool UpdateDrag(CDropTarget* target, TShortPoint point);
  // One mouse event (code 0x101 move, 0x111/0x112 left down/up, 0x121/0x122
  // right down/up) at `point` (desktop coordinates) and `time` (ms).
  void OnMouse(CDragSource* source, CDropTarget* target, uint32_t code, TShortPoint point,
               uint32_t time);

  CDDObject* GetDragObject() const { return m_drag; }
  int16_t GetButtonState() const { return m_button; }
  TShortPoint GetPressPoint() const { return m_pressPoint; }
  uint32_t GetPressTime() const { return m_pressTime; }
  void SetButtonState(int16_t state) { m_button = state; }

  // Called by the destructors of sources and targets.
  void ForgetSource(CDragSource* source);
  void ForgetTarget(CDropTarget* target);

 private:
  void FinishDrop();

  CDDObject* m_drag = nullptr;
  int16_t m_button = kDragIdle;
  uint32_t m_pressTime = 0;
  TShortPoint m_pressPoint;
  // The object being dropped, between letting go of it and deleting it, so
  // that sources and targets destroyed by the drop callbacks are forgotten.
  CDDObject* m_dropping = nullptr;
};

// Creates the tracker and installs DragTrackerFilter in `queue` with
// priority 0. A second call while a tracker exists does nothing. Null on
// success; the queue's error name when the filter cannot be installed (no
// tracker is created then).
const char* CreateDragTracker(CMessageHeap* queue);
// Deletes the tracker; the filter stays installed and passes everything on.
void DestroyDragTracker();
// The tracker, or null.
CDragTracker* GetDragTracker();
// The queue filter: always answers non-zero (the message goes on).
int32_t DragTrackerFilter(HeapMessage* msg, int32_t* result);

// Puts the zero-terminated UTF-16 text on the clipboard; true when the
// clipboard holds it afterwards.
bool CopyTextToClipboard(const char16_t* text);
// Reads the clipboard's text into `buffer`: at most capacity - 1 units and a
// terminator (a surrogate pair is never cut in two). True when text was
// found. buffer[0] is 0 whenever it fails; capacity 0 fails at once.
bool PasteTextFromClipboard(char16_t* buffer, uint32_t capacity);
