// The selection tool ("Edit objects"), the editor's default map tool.
//
// A click selects the object under the pointer, Shift adds or removes, a
// rubber band on empty ground selects what it spans, a double click every
// object of the picked class in view. Dragging a selected object moves the
// selection (Ctrl drags copies); a drop where any of them may not stand puts
// a move back and deletes copies. The right button turns the selection (or
// opens the properties of a selected object); the delete key deletes it,
// asking before a town hall takes its settlement along.
//
// Buildings and item holders are exclusive: picked one at a time and
// dropped when other objects are picked with them. Objects picked during a
// press collect in the pending set and join the selection at the release.
// Selection and pending set hold handles, so an object deleted meanwhile
// simply drops out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/tools/tool_wnd.h"
#include "game/scriptapi/obj_list.h"

class CZNMapObj;
class CZNObjectFeedback;

class CZNDefaultToolWnd : public CZNToolWnd {
  DM_DECLARE_CLASS(CZNDefaultToolWnd, CZNToolWnd)

 public:
  explicit CZNDefaultToolWnd(CWindow* parent = nullptr);
  // A move under way is put back; highlights are cleared.
  ~CZNDefaultToolWnd() override;

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void DrawOnMap(CDC*) override {}
  void UpdateStatusText() override;
  void ReadSettings(CUIBrowseablePanel*) override {}
  void WriteSettings(CUIBrowseablePanel*) override {}
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t x, int32_t y) override;
  void OnLeftUp(int32_t x, int32_t y) override;
  void OnRightDown(int32_t x, int32_t y) override;
  void OnRightDrag(int32_t, int32_t) override {}
  void OnRightUp(int32_t, int32_t) override {}
  void OnLeftDoubleClick(int32_t x, int32_t y) override;
  void OnRightDoubleClick(int32_t, int32_t) override {}

  // --- What the explorer panels call ---
  void SelectObject(CZNMapObj* object);
  void MergePendingSelection();
  void CenterOnSelection();
  static void ClearObjectHighlights(ObjList* list);
  static void HighlightObjects(ObjList* list);
  // The delete rule; without `ask` town halls and caves go without the
  // question (copies refused at their drop).
  void DeleteSelection(bool ask = true);
  void MoveSelection(int32_t x, int32_t y);
  void SelectInRect(const TRect& viewRect);
  // Drops the object from the selection and the pending set (it is being
  // deleted).
  void ForgetObject(const CZNMapObj* object);

  ObjList& Selection() { return m_selection; }
  ObjList& Pending() { return m_pending; }
  CZNObjectFeedback& Feedback() { return *m_feedback; }
  bool IsMoving() const { return m_moving != 0; }
  bool IsDragging() const { return m_dragging != 0; }

 private:
  CZNMapObj* ObjectAt(int32_t x, int32_t y) const;
  void Highlight(CZNMapObj* o, bool on);
  void ClearList(ObjList* list);  // unhighlights and empties
  void HighlightSelection();
  void ReleaseFromFeedback();
  void StartMove(CZNMapObj* grabbed, int32_t x, int32_t y);
  void OpenSelectionProperties();
  void SelectClassInView(CZNMapObj* picked);

  int32_t m_grabX = 0, m_grabY = 0;
  int32_t m_bandX = -1, m_bandY = -1;
  int32_t m_clickX = 0, m_clickY = 0;
  ObjList m_selection;
  ObjList m_pending;
  int32_t m_pendingExclusive = 0;
  int32_t m_shift = 0;
  int32_t m_dragging = 0;
  int32_t m_moving = 0;
  int32_t m_copying = 0;
  uint16_t m_grabbed = 0xFFFF;
  std::unique_ptr<CZNObjectFeedback> m_feedback;
};

// The current tool when it is the selection tool, else null (the panels
// reach the selection through it).
CZNDefaultToolWnd* GetSelectionTool();
// The selection tool's selection in order; empty without the tool.
std::vector<uint16_t> GetToolSelection();
// Makes the selection tool current (the palette's "Edit objects", or a new
// tool without a palette) and gives it the map objects of the handles as
// its selection (areas and handles of no object are left out); with
// `centre` the view centres on them. Answers how many were selected.
int32_t SelectObjectsOnMap(const std::vector<uint16_t>& handles, bool centre);

// The map object of a handle, or null.
CZNMapObj* MapObjectOf(uint16_t handle);
// The screen point of a map point (x, y * 181 / 256 minus the height).
TPoint ObjectScreenPoint(const TPoint& mapPoint);
// The idle step of the editor's modal boxes: one editor frame; a failed
// frame is logged and the box stays open.
void EditorMessageBoxIdle();
// Replaces the yes/no question of the delete rule (0x1000 is yes); null
// restores the editor's message box. Tests and tools answer it.
void SetDeleteQuestion(int32_t (*ask)(const std::string& text));
// Whether the object is a building or an item holder (picked alone).
bool IsExclusiveObject(const CZNMapObj* object);
