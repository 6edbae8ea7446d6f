// CUIComboBox: a combo box made of toolkit controls. Its parts live in a
// drop-down (CUIComboBox::CUIComboDlg), a template dialog that is a sibling
// of the combo box and always covers it: the edit row (a frame background
// 50, the edit field 51 and the drop button 2) and below it, while open, the
// list background 306, the list 1 and its scroll parts (up 4, frame 9, bar
// 3, down 5). Opening moves the drop-down to the desktop so that it is drawn
// above everything and makes it modal; closing gives modality and focus back
// and returns it to the combo box's parent.
//
// Notifications to the target: 0x1A000003 edit text changed, 0x1A000004
// selection changed (p1 index), 0x1A000005 Enter in the edit field.
#pragma once

#include <cstdint>

#include "ui/control.h"
#include "ui/dialog.h"

class CBitmap;
class CObject;
class CUIBkgnd;
class CUIButton;
class CUIFrame;
class CUIScroll;
class CUISList;
class CUITextW;
class CWideFont;

constexpr uint32_t kComboEdit = 0x400000;
constexpr uint32_t kComboNoList = 0x800000;
constexpr uint32_t kComboNoFocus = 0x1000000;
constexpr uint32_t kComboAutoSize = 0x2000000;
constexpr uint32_t kComboMsgText = 0x1A000003;
constexpr uint32_t kComboMsgSelection = 0x1A000004;
constexpr uint32_t kComboMsgEnter = 0x1A000005;

// What the Combobox loader hands to BuildParts. Images may be null where
// the loader allows it; colours are 0x00RRGGBB.
struct UIComboLook {
  CWideFont* font = nullptr;
  CBitmap* button = nullptr;
  CBitmap* scrollUp = nullptr;
  CBitmap* scrollDown = nullptr;
  CBitmap* thumb = nullptr;
  CBitmap* scrollBack = nullptr;
  int16_t tileY1 = 0, tileY2 = 0;
  uint32_t back = 0x282018, text = 0, selText = 0xFFFFFF, selBack = 0;
  uint32_t frame[4] = {0x282018, 0x282018, 0x282018, 0x282018};
};

class CUIComboBox : public CUIControl {
  DM_DECLARE_CLASS(CUIComboBox, CUIControl)

 public:
  class CUIComboDlg : public CUITemplateDlg {
   public:
  DM_DECLARE_CLASS(CUIComboDlg, CUITemplateDlg)
    CUIComboDlg(CWindow* parent, CUIComboBox* owner);
    // Tells the owner it is gone.
    ~CUIComboDlg() override;
    // Always the combo box's rect (with the drop height while open).
    void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
    int32_t OnMessage(HeapMessage* msg) override;
    void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
    void OnMouseNotify(uint32_t code, TShortPoint point) override;
    CUIComboBox* Owner() const { return m_owner; }
    void Place();

   private:
    friend class CUIComboBox;
    int32_t PartAt(TShortPoint point);
    CUIComboBox* m_owner;
    bool m_opened = false;
    bool m_scrolling = false;
  };

  explicit CUIComboBox(CWindow* parent);
  ~CUIComboBox() override;

  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  void SetStyle(uint32_t style, bool redraw) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;

  // Builds its parts over the template rect (the open combo box); then cuts
  // the combo box to the edit row. "INVALIDFORMAT" when a part fails.
  const char* BuildParts(const UIComboLook& look);
  void SetCurSel(int32_t index, bool notify);
  int32_t GetCurSel();
  void SetDropped(bool open);
  bool IsDropped() const { return m_open; }

  CUITextW* GetEdit() const { return m_edit; }
  CUISList* GetList() const { return m_list; }
  CUIButton* GetDropButton() const { return m_button; }
  CUIScroll* GetScroll() const { return m_scroll; }
  CUIComboDlg* GetDropDown() const { return m_dropDown; }
  int32_t GetDropHeight() const { return m_dropHeight; }
  // Resources the loader acquired, given back by the type's release.
  UIComboLook& Look() { return m_look; }
  CObject* secondFont = nullptr;

 private:
  friend class CUIComboDlg;
  int32_t EditRowHeight() const { return m_rowHeight; }
  void MoveListParts(int32_t dy);

  CWindow* m_savedModal = nullptr;
  CWindow* m_savedFocus = nullptr;
  CUITextW* m_edit = nullptr;
  CUISList* m_list = nullptr;
  CUIButton* m_button = nullptr;
  CUIButton* m_up = nullptr;
  CUIButton* m_down = nullptr;
  CUIBkgnd* m_frame = nullptr;
  CUIBkgnd* m_listBack = nullptr;
  CUIScroll* m_scroll = nullptr;
  CUIFrame* m_scrollFrame = nullptr;
  CUIComboDlg* m_dropDown = nullptr;
  UIComboLook m_look;
  int32_t m_dropHeight = 0;
  int32_t m_rowHeight = 0;
  int32_t m_selection = -1;
  bool m_open = false;
  char16_t m_text[256] = {};
};
