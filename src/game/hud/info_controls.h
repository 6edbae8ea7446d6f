// The selection info controls of the upper bar: an icon, the icon and the
// text of one of the bar class's four value entries, and the thumbnail of
// the selection. Each carries a HudCondition that decides, in every paint
// and hit test, whether it shows; each redraws on the panel's update and
// refresh messages (0x17050001, 0x17050002).
//
//  - CZNUIIcon: an image (a resource-cache bitmap, given back by the Icon
//    release) drawn at the top-left corner, skipping its transparent colour;
//    hit only on its opaque pixels. The menu background's ornaments ignore
//    the condition.
//  - CZNUIInfobarIcon: the icon of the bar class's value entry.
//  - CZNUIInfobarText: the text the value entry's script ("str OUT, Obj
//    this") returns for the first selected object, run in every paint.
//  - CZNUIThumbnail: the owner colour's back image (a game image, owned) and
//    the selection's picture.
// A right button release opens the help topic of the entry (icon, text) or
// of the selection's class (thumbnail) once the panel's help is ready.
//
// They answer the class name of their base (the toolkit sees plain controls)
// but keep their own identity for KindOf. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/hud/hud_condition.h"
#include "ui/text_w.h"

class CBitmap;
class CZNImage;


// Longest text a value script may give an InfobarText (bytes; cut there).
constexpr uint32_t kInfobarTextMax = 255;

class CZNUIIcon : public CUIControl {
  DM_DECLARE_KIND(CZNUIIcon, CUIControl)

 public:
  // Style 0x33 when created by its loader.
  CZNUIIcon(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  ~CZNUIIcon() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;

  // The image (not owned: the release gives it back); transparent colour
  // -1 for none.
  void SetImage(CBitmap* image, int32_t transparent) {
    m_image = image;
    m_transparent = transparent;
  }
  CBitmap* GetImage() const { return m_image; }
  int32_t GetTransparent() const { return m_transparent; }
  void SetIgnoreCondition(bool ignore) { m_ignoreCondition = ignore ? 1 : 0; }
  bool IgnoresCondition() const { return m_ignoreCondition != 0; }
  HudCondition& Condition() { return m_condition; }

 private:
  bool Shows() const { return m_ignoreCondition || m_condition.Test(); }

  HudCondition m_condition;
  int32_t m_ignoreCondition = 0;
  int32_t m_transparent = -1;
  CBitmap* m_image = nullptr;
};

class CZNUIInfobarIcon : public CUIControl {
  DM_DECLARE_KIND(CZNUIInfobarIcon, CUIControl)

 public:
  CZNUIInfobarIcon(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);

  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  HudCondition& Condition() { return m_condition; }

 private:
  HudCondition m_condition;
};

class CZNUIInfobarText : public CUITextW {
  DM_DECLARE_KIND(CZNUIInfobarText, CUITextW)

 public:
  // Value index 0 until the template's Value key sets it.
  CZNUIInfobarText(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);

  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  HudCondition& Condition() { return m_condition; }

  // The text the value script gives for the view (empty without a script
  // or without a bar class).
  static std::string RunValueScript(const HudView& view, int32_t index);

 private:
  HudCondition m_condition;
};

class CZNUIThumbnail : public CUIControl {
  DM_DECLARE_KIND(CZNUIThumbnail, CUIControl)

 public:
  CZNUIThumbnail(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Deletes the back image.
  ~CZNUIThumbnail() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // Takes the back image (owned; null: none).
  void SetBackImage(CZNImage* image);
  CZNImage* GetBackImage() const { return m_back; }
  HudCondition& Condition() { return m_condition; }

  // The owner colour of the selection: 15 when nothing is selected or the
  // selected objects have more than one owner, else the owner's number.
  static int32_t OwnerColour(const UserInput* input);
  // The picture's class: with one selected object its script class; with
  // several, their class when they share one, else the bar class. Null
  // when nothing applies.
  static const CZNScriptClass* PictureClass(const HudView& view);

 private:
  HudCondition m_condition;
  CZNImage* m_back = nullptr;
};

// Opens the help topic of the value entry found by the value lookup when
// the control's parent is a panel whose help is ready (right release).
void HudOpenValueHelp(CUIControl* control, const HudCondition& condition);
