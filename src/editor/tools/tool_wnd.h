// Map tools: windows laid transparently over the game map window that turn
// the mouse into map-view events.
//
// How the tools fit together: exactly one tool is current (SetCurrentMapTool,
// called by the tools dialog's items). A tool is a CZNToolWnd child of the
// game map window covering all of it; the desktop routes the map's mouse
// messages to it, and ToolWndOnMouseNotify turns them into the tool's
// handlers with view coordinates (screen space of the map view). Keys the
// tool does not use go on to the game map window, so the view still scrolls
// while a tool is current. Tools draw their feedback through DrawOnMap in
// view coordinates (the paint shifts the context's origin).
//
// The brush tools (decorations, heights, terrain) share CZNBrushToolWnd: a
// brush size 0..4, the circular outline under the pointer, and the undo,
// redo and brush-size keys over the editor's undo buffer (edit_undo.h).
//
// Main thread only; nothing here changes game state except through the
// tools' own edits.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"
#include "gfx/window.h"

class CDC;
class CUIBrowseablePanel;
class CZNEditUndo;

class CZNToolWnd : public CWindow {
  DM_DECLARE_CLASS(CZNToolWnd, CWindow)

 public:
  // A transparent, visible child (style 3, id 0) of the game map window over
  // its whole rectangle; without a map window it is a child of `parent`
  // (tests), or of nothing when both are null.
  explicit CZNToolWnd(CWindow* parent = nullptr);
  ~CZNToolWnd() override;

  void Paint(CDC* dc, const TShortRect& clip) override;  // ToolWndPaint
  // Keys go on to the game map window.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;  // ToolWndOnMouseNotify

  // --- The tool's operations (view coordinates) ---
  virtual void DrawOnMap(CDC* dc) = 0;
  virtual void UpdateStatusText() = 0;
  // Takes the keyboard focus.
  virtual void Activate();
  virtual void ReadSettings(CUIBrowseablePanel* panel) = 0;
  virtual void WriteSettings(CUIBrowseablePanel* panel) = 0;
  virtual void OnMouseMove(int32_t x, int32_t y) = 0;
  virtual void OnLeftDown(int32_t x, int32_t y) = 0;
  virtual void OnLeftDrag(int32_t x, int32_t y) = 0;
  virtual void OnLeftUp(int32_t x, int32_t y) = 0;
  virtual void OnRightDown(int32_t x, int32_t y) = 0;
  virtual void OnRightDrag(int32_t x, int32_t y) = 0;
  virtual void OnRightUp(int32_t x, int32_t y) = 0;
  virtual void OnLeftDoubleClick(int32_t x, int32_t y) = 0;
  virtual void OnRightDoubleClick(int32_t x, int32_t y) = 0;
  // The view scrolled by (dx, dy): the pointer moves with it (clamped to
  // the scroll bounds) and the drag or move handler runs at the new point.
  virtual void OnViewScrolled(int32_t dx, int32_t dy);
  // Called on the current tool just before `next` replaces it.
  virtual void OnToolChange(CZNToolWnd* next) { (void)next; }

  bool IsLeftHeld() const { return m_leftHeld != 0; }
  bool IsRightHeld() const { return m_rightHeld != 0; }
  bool IsButtonHeld() const { return m_leftHeld || m_rightHeld; }
  TPoint GetPointer() const { return TPoint{m_pointerX, m_pointerY}; }

 protected:
  // Hands a key event to the game map window (nothing without one).
  virtual void PassKeyToMap(uint32_t code, uintptr_t value1, uintptr_t value2);

  int32_t m_leftHeld = 0;
  int32_t m_rightHeld = 0;
  int32_t m_pointerX = 0;
  int32_t m_pointerY = 0;
  CWindow* m_savedCapture = nullptr;

 private:
  void DispatchMove();
};

// A tool with a circular brush. Every brush tool overrides GetCellSize with
// a positive value and sets the undo flag.
class CZNBrushToolWnd : public CZNToolWnd {
 public:
  explicit CZNBrushToolWnd(CWindow* parent = nullptr) : CZNToolWnd(parent) {}

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;  // BrushOnKey
  void DrawOnMap(CDC* dc) override;                                           // BrushDrawOnMap
  void UpdateStatusText() override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void ReadSettings(CUIBrowseablePanel*) override {}
  void WriteSettings(CUIBrowseablePanel*) override {}
  void OnLeftDown(int32_t, int32_t) override {}
  void OnLeftDrag(int32_t, int32_t) override {}
  void OnLeftUp(int32_t, int32_t) override {}
  void OnRightDown(int32_t, int32_t) override {}
  void OnRightDrag(int32_t, int32_t) override {}
  void OnRightUp(int32_t, int32_t) override {}
  void OnLeftDoubleClick(int32_t, int32_t) override {}
  void OnRightDoubleClick(int32_t, int32_t) override {}

  // Map units of one brush cell; 0 here (no outline is drawn with 0).
  virtual int32_t GetCellSize() { return 0; }
  // Invalidates the screen boxes of the old and the new outline.
  virtual void RedrawOutline();
  // Repaint after a redo or an undo: every visual and the terrain over the
  // undo buffer's changed rectangle.
  virtual void OnRedone() { OnUndone(); }
  virtual void OnUndone();
  virtual int32_t GetBrushSize() { return m_brushSize; }

  // The undo, redo and brush-size keys; answers true when the key was
  // swallowed because a button is held.
  bool BrushOnKey(uint32_t code, uintptr_t value1, uintptr_t value2);
  void SetBrushSize(int32_t size) { m_brushSize = size < 0 ? 0 : size > 4 ? 4 : size; }
  void SetUndoEnabled(bool on) { m_undoEnabled = on ? 1 : 0; }
  TPoint GetOutlinePoint() const { return TPoint{m_outlineX, m_outlineY}; }

 protected:
  // The map point of a view point snapped to the middle of the brush cell
  // grid (cell size c > 0).
  TPoint SnappedMapPoint(TPoint view, int32_t c) const;

  int32_t m_brushSize = 0;
  int32_t m_outlineX = -1;
  int32_t m_outlineY = -1;
  int32_t m_outlineSize = 0;
  int32_t m_undoEnabled = 0;
};

// The keyboard codes a tool handles (press, release, character, system
// character); focus notifications are not keys.
bool IsToolKeyCode(uint32_t code);

// --- The editor's tool state (exists while the editor runs) ---

// Makes `tool` current with `panel` as the current settings panel: the new
// tool is activated, the old one told (OnToolChange), loses the focus and is
// deleted. A null tool deletes the current one and leaves none current.
void SetCurrentMapTool(CUIBrowseablePanel* panel, CZNToolWnd* tool);
CZNToolWnd* GetCurrentMapTool();
CUIBrowseablePanel* GetCurrentToolPanel();
// Deletes the current tool without a replacement (the editor's end).
void DeleteCurrentMapTool();
// Marks a view rectangle dirty in the map view.
void InvalidateMapArea(const TRect& rect);

// The editor's two status lines: the tool line and the brush-size line.
// The text is kept here (at most 1000 bytes) and shown on the editor's
// lines when they exist.
void SetToolStatusText(const std::string& text);
void SetBrushStatusText(const std::string& text);
const std::string& GetToolStatusText();
const std::string& GetBrushStatusText();

// The undo buffer of the running editor (null outside it); the editor
// creates it at its start with the 4 MiB limit and deletes it at its end.
CZNEditUndo* GetEditUndo();
void SetEditUndo(CZNEditUndo* undo);

// The editor's "text" translation with a context (the text itself without
// a translation table).
std::string ToolTranslate(const char* text, const char* context);
// Whether a key is down now (the platform's key table; false without a
// system object).
bool ToolKeyDown(uint32_t vk);
// Replaces the key table the tools read (tests and the headless harness
// hold Shift and Ctrl this way); null restores the platform's.
void SetToolKeySource(bool (*isDown)(uint32_t vk));
