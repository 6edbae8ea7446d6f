// The basic control type registry: its style tables, the base loaders
// (Window, Control, Dialog) and the loaders of buttons, frames, backgrounds,
// dark frames and image buttons, with their release functions.
#include <cctype>
#include <cstring>
#include <string>

#include "foundation/log.h"
#include "foundation/object.h"
#include "foundation/resource_cache.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "text/image.h"
#include "text/wide_font.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/spin_button.h"
#include "ui/text_w.h"
#include "ui/template_reader.h"

// ---- style tables: each table is the one it names plus its own names ----

#define UI_WINDOW_STYLES                                                                   \
  {"TRANSPARENT", 0x1}, {"HIDDEN", 0x2}, {"SETCURSOR", 0x4}, {"FORCECURSOR", 0x8},         \
      {"COLORUPDATE", 0x10}, {"COLORAWARE", 0x20}
// Each macro pastes the list before it, so a name added to the window list reaches every table
// below that uses UI_CONTROL_STYLES.
#define UI_CONTROL_STYLES \
  UI_WINDOW_STYLES, {"DISABLED", 0x200}, {"INACTIVE", 0x100}, {"TABSTOP", 0x400}

// A null name ends each table, since the registry rows carry a bare pointer and no length.
const UIStyleName g_uiWindowStyles[] = {UI_WINDOW_STYLES, {nullptr, 0}};
const UIStyleName g_uiControlStyles[] = {UI_CONTROL_STYLES, {nullptr, 0}};
const UIStyleName g_uiDialogStyles[] = {UI_CONTROL_STYLES, {"MODAL", 0x400}, {nullptr, 0}};
const UIStyleName g_uiButtonStyles[] = {
    UI_CONTROL_STYLES,        {"AUTOREPEAT", 0x1000000}, {"TOGGLE", 0x2000000},
    {"MOVETOHEAD", 0x4000000}, {"DBLCLICK", 0x8000000},  {"TRISTATE", 0x10000000},
    {"AUTOTEXTOFFSET", 0x20000000}, {nullptr, 0}};
// HSCROLL adds no bit. A horizontal scroll is one without VSCROLL, and the name just lets a
// template say so.
const UIStyleName g_uiScrollStyles[] = {
    UI_CONTROL_STYLES,       {"AUTOMOVE", 0x10000}, {"AUTOREPEAT", 0x20000},
    {"AUTODISABLE", 0x40000}, {"AUTOHIDE", 0x100000}, {"VSCROLL", 0x80000},
    {"HSCROLL", 0},          {nullptr, 0}};
// TIGHTSCROLL is 0x200000 together with FIXED's 0x80000, so naming it also turns on the FIXED bit.
const UIStyleName g_uiListStyles[] = {
    UI_CONTROL_STYLES,          {"SINGLE", 0x10000},       {"ROWS", 0x20000},
    {"MULTISEL", 0x40000},      {"FIXED", 0x80000},        {"TIGHTSCROLL", 0x280000},
    {"PARTIALITEM", 0x400000},  {"NOFOCUS", 0x800000},     {"ICONONLY", 0x1000000},
    {"TEXTONLY", 0x2000000},    {"AUTOCALC", 0x4000000},   {"SELIMAGE", 0x8000000},
    {"ICONSONTOP", 0x10000000}, {nullptr, 0}};
// EDIT is 0x400000 plus the SELECTION and CURSOR bits. The alignment names share two bits: left 1,
// right 2, center both, so a test for one alignment has to compare the whole field.
const UIStyleName g_uiTextWStyles[] = {
    UI_CONTROL_STYLES,            {"SECURE", 0x10000},         {"TIGHTHSCROLL", 0x20000},
    {"TIGHTVSCROLL", 0x40000},    {"SELECTION", 0x80000},      {"CURSOR", 0x100000},
    {"CURSORVISIBLE", 0x200000},  {"EDIT", 0x580000},          {"MULTILINE", 0x800000},
    {"NUMBER", 0x4000000},        {"ALIGN_LEFT", 0x1000000},   {"ALIGN_RIGHT", 0x2000000},
    {"ALIGN_CENTER", 0x3000000},  {"AUTOWIDTH", 0x8000000},    {"UNDO", 0x20000000},
    {"ALLOWTAB", 0x40000000},     {nullptr, 0}};
const UIStyleName g_uiComboboxStyles[] = {
    UI_CONTROL_STYLES,      {"EDIT", 0x400000},     {"NOLIST", 0x800000},
    {"NOFOCUS", 0x1000000}, {"AUTOSIZE", 0x2000000}, {nullptr, 0}};

// ---- base loaders ----

const char* UILoadWindow(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  // The loaders chain: a derived loader creates its own class first and passes it down, so this
  // branch runs just when the plain type is wanted. An object that exists already is filled in
  // place and needs no parent argument.
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CWindow(parent, nullptr, kUiVisible);
  }
  CWindow* w = *control;
  std::string styles;
  // GetText answers an error, so null means the key was found. The numeric getters work the other
  // way round and answer true or a count on success.
  if (!reader->GetText("Style", &styles)) {
    // Parsing starts from the style the control already has, so bits set by its constructor are
    // handed to the parser as well.
    uint32_t style = w->GetStyle();
    ParseStyleList(styles.c_str(), &style, reader->GetRow() ? reader->GetRow()->styles : nullptr);
    w->SetStyle(style, false);
  }
  int16_t n[4];
  TShortRect r;
  bool have = false;
  // RectWH wins over Rect, and either counts only with all four numbers. Right and bottom are
  // inclusive: "10,20,100,30" becomes left 10, top 20, right 109, bottom 49.
  if (reader->GetShorts("RectWH", n, 4) == 4) {
    r = {n[0], n[1], static_cast<int16_t>(n[0] + n[2] - 1), static_cast<int16_t>(n[1] + n[3] - 1)};
    have = true;
  } else if (reader->GetShorts("Rect", n, 4) == 4) {
    r = {n[0], n[1], n[2], n[3]};
    have = true;
  }
  if (have) {
    // Template rectangles are relative to the parent, while windows store theirs in the parent's
    // own coordinate space. With a parent at left 50, the span 10 to 109 is stored as 60 to 159.
    // The parent's rectangle must therefore be set before its children load.
    const int16_t ox = w->Parent() ? w->Parent()->Rect().left : 0;
    const int16_t oy = w->Parent() ? w->Parent()->Rect().top : 0;
    r = {static_cast<int16_t>(r.left + ox), static_cast<int16_t>(r.top + oy),
         static_cast<int16_t>(r.right + ox), static_cast<int16_t>(r.bottom + oy)};
    w->SetRect(r, false, false);
  }
  return nullptr;
}

// Adds the keys shared by all controls to those of UILoadWindow. Once *control is set this cannot
// fail, because the single error on this path is a missing parent when an object has to be
// created.
const char* UILoadControl(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIControl(parent, nullptr, kUiVisible, 0, 0, nullptr);
  }
  if (const char* err = UILoadWindow(control, parent, reader)) return err;
  // An object of another class keeps the window settings it just got and skips the rest, which
  // counts as success.
  CUIControl* c = KindOf<CUIControl>(*control);
  if (!c) return nullptr;
  // The callback comes from the registry row that matched the template, so a derived loader gets
  // its own release function without naming it here.
  if (reader->GetRow()) c->SetReleaseCallback(reader->GetRow()->release);
  std::string ignored;
  reader->GetText("Break", &ignored);
  int16_t w[3];
  for (int axis = 0; axis < 2; ++axis) {
    const int16_t* current = axis == 0 ? c->GetHAlign() : c->GetVAlign();
    // The triple is preloaded with the current values, so a key with fewer than three numbers
    // keeps the others.
    w[0] = current[0], w[1] = current[1], w[2] = current[2];
    if (reader->GetShorts(axis == 0 ? "HAlign" : "VAlign", w, 3) == 0) continue;
    // A triple that adds up to 0 gets 1 added to its first number, so "0,0,0" is stored as 1,0,0.
    if (w[0] + w[1] + w[2] == 0) ++w[0];
    if (axis == 0) c->SetHAlign(w[0], w[1], w[2]);
    else c->SetVAlign(w[0], w[1], w[2]);
  }
  std::string help;
  if (!reader->GetText("HelpText", &help)) c->SetHelpText(help.c_str());
  uint32_t v;
  if (reader->GetUInt("Id", &v)) c->SetId(v);
  if (reader->GetIdRef("TargetId", &v)) c->SetTargetId(v);
  if (reader->GetUInt("UserData", &v)) c->SetUserData(v);
  return nullptr;
}

const char* UILoadDialog(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIDialog(parent, nullptr, 0);
  }
  if (const char* err = UILoadWindow(control, parent, reader)) return err;
  CUIDialog* d = KindOf<CUIDialog>(*control);
  if (!d) return nullptr;
  // Absent keys leave 0, and the limits are set in either case, replacing whatever the dialog had
  // before.
  int16_t minSize[2] = {0, 0}, maxSize[2] = {0, 0};
  reader->GetShorts("MinSize", minSize, 2);
  reader->GetShorts("MaxSize", maxSize, 2);
  d->SetSizeLimits(minSize[0], minSize[1], maxSize[0], maxSize[1]);
  uint32_t v;
  if (reader->GetIdRef("Focus", &v)) d->SetFocusId(v);
  if (reader->GetIdRef("Esc", &v)) d->SetEscId(v);
  if (reader->GetIdRef("Enter", &v)) d->SetEnterId(v);
  // The presence of the key is enough; its value is not looked at. The flag is global, so it stays
  // on for templates loaded after this dialog.
  std::string debug;
  if (!reader->GetText("Debug", &debug)) g_uiTemplateDebug = 1;
  return nullptr;
}

// ---- shared helpers ----

namespace {

// Hands a loaded resource back to the locator under the kind it was loaded with. Null is accepted,
// so callers need not check optional resources. Unload receives the address of the local
// parameter, so the caller's own pointer stays as it was and has to be cleared separately.
void GiveBack(uint32_t kind, CObject* object) {
  if (object && g_resourceLocator) g_resourceLocator->Unload(kind, &object);
}

// Splits 0xRRGGBB into channels: 0x282018 gives red 40, green 32, blue 24.
TColor ToColor(uint32_t rgb) {
  TColor c;
  c.red = static_cast<uint8_t>(rgb >> 16);
  c.green = static_cast<uint8_t>(rgb >> 8);
  c.blue = static_cast<uint8_t>(rgb);
  return c;
}

// Deletes a loader's control and clears the caller's pointer.
const char* Discard(CWindow** control, const char* error) {
  delete *control;
  *control = nullptr;
  return error;
}

// Release functions are the counterpart of the loaders: they give back what the loader took from
// the resource locator. KindOf answers null for another class, and then nothing happens.
void ReleaseButton(CUIControl* control) {
  if (CUIButton* b = KindOf<CUIButton>(control)) GiveBack(RES_TYPE_BITMAP, b->GetBitmap());
}

void ReleaseFrame(CUIControl* control) {
  if (CUIFrame* f = KindOf<CUIFrame>(control)) GiveBack(RES_TYPE_BITMAP, f->GetBitmap());
}

void ReleaseImageButton(CUIControl* control) {
  CUIImgButton* b = KindOf<CUIImgButton>(control);
  if (!b) return;
  GiveBack(RES_TYPE_WIDE_FONT, b->GetCaptionFont());
  // Clears the button's pointer, which GiveBack cannot do, so the button does not keep a font that
  // has been returned.
  b->SetCaptionFont(nullptr);
  GiveBack(RES_TYPE_BITMAP, b->GetBitmap());
}


}  // namespace

// ---- Button ----

const char* UILoadZNButton(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIButton(parent, nullptr, kUiVisible, 0, 0);
  }
  // *control is set by now, so this result is null in practice; it is carried along to the end
  // instead of being tested here.
  const char* result = UILoadControl(control, parent, reader);
  CUIButton* b = KindOf<CUIButton>(*control);
  if (!b) return result;
  int16_t x = -1, y = -1;
  // The image may be missing. UILoadImageButton relies on that: without a bitmap it builds a drawn
  // face instead.
  CBitmap* bitmap = reader->GetImage("Image", &x, &y);
  int32_t rows = 1;
  reader->GetInt("Rows", &rows);
  std::string states;
  // The state string needs at least four characters. On failure the bitmap is not attached to the
  // button yet, so it has to be returned here before the button is deleted.
  if (reader->GetText("ImageType", &states) || states.size() <= 3) {
    GiveBack(RES_TYPE_BITMAP, bitmap);
    GetLog()->Error("No ImageType specified");
    return Discard(control, ERR_INVALIDFORMAT);
  }
  b->SetImage(bitmap, x, y, states.c_str(), rows);
  int32_t row;
  // Comes after SetImage, which tells the button how many rows it has.
  if (reader->GetInt("InitialRow", &row)) b->SetCheck(row, false);
  return result;
}

// ---- Frame, Background, DarkFrame ----

const char* UILoadFrame(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIFrame(parent, nullptr, kUiVisible, 0, 0);
  }
  const char* result = UILoadControl(control, parent, reader);
  CUIFrame* f = KindOf<CUIFrame>(*control);
  if (!f) return result;
  int16_t x = -1, y = -1;
  CBitmap* bitmap = reader->GetImage("Image", &x, &y);
  // Unlike a button, a frame cannot do without its image. Nothing has been loaded at this point,
  // so there is nothing to give back.
  if (!bitmap) return Discard(control, ERR_INVALIDFORMAT);
  // Missing dividers stay 0, and all four are passed on in the order the template lists them.
  int16_t d[4] = {0, 0, 0, 0};
  reader->GetShorts("Dividers", d, 4);
  int32_t rows = 1;
  reader->GetInt("Rows", &rows);
  f->SetImage(bitmap, x, y, rows, d[0], d[1], d[2], d[3]);
  int32_t row;
  if (reader->GetInt("InitialRow", &row)) f->SetRow(row, true);
  return result;
}

const char* UILoadBackground(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIBkgnd(parent, nullptr, kUiVisible, 0, 0);
  }
  if (const char* err = UILoadControl(control, parent, reader)) return err;
  CUIBkgnd* b = KindOf<CUIBkgnd>(*control);
  if (!b) return nullptr;
  // Added after the template's own styles, so a Style key cannot leave these two bits out.
  b->ModifyStyle(kUiColorUpdate | kUiColorAware, 0, false);
  uint32_t c[5];
  bool have[5];
  static const char* const kKeys[] = {"BkColor", "FrameColor1", "FrameColor2", "FrameColor3",
                                      "FrameColor4"};
  // The flags decide which entries of c are valid. A colour that was not given is passed as null,
  // so its unset entry is never read.
  for (int i = 0; i < 5; ++i) have[i] = reader->GetColor(kKeys[i], &c[i]);
  b->SetColors(have[0] ? &c[0] : nullptr, have[1] ? &c[1] : nullptr, have[2] ? &c[2] : nullptr,
               have[3] ? &c[3] : nullptr, have[4] ? &c[4] : nullptr);
  return nullptr;
}

// Has no keys of its own. It exists to create the right class, and UILoadControl reads the rest.
const char* UILoadDarkFrame(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIDarkFrame(parent, nullptr, kUiVisible, 0, 0);
  }
  return UILoadControl(control, parent, reader);
}

// ---- Scroll ----

namespace {
void ReleaseScroll(CUIControl* control) {
  if (CUIScroll* s = KindOf<CUIScroll>(control)) GiveBack(RES_TYPE_BITMAP, s->GetThumbBitmap());
}
}  // namespace

const char* UILoadScroll(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIScroll(parent, nullptr, kUiVisible, 0, 0);
  }
  if (const char* err = UILoadControl(control, parent, reader)) return err;
  CUIScroll* s = KindOf<CUIScroll>(*control);
  if (!s) return nullptr;
  // Set whatever the template says, as the bit is added after the Style key has been parsed.
  s->ModifyStyle(kUiTransparent, 0, false);
  int16_t x = -1, y = -1;
  CBitmap* thumb = reader->GetImage("Thumb", &x, &y);
  uint32_t back = 0, forward = 0, background = 0;
  reader->GetIdRef("BackID", &back);
  reader->GetIdRef("ForwardID", &forward);
  std::string states;
  // ImageType is required. The thumb still belongs to this function here, so it is returned before
  // the scroll is deleted.
  if (reader->GetText("ImageType", &states)) {
    GiveBack(RES_TYPE_BITMAP, thumb);
    return Discard(control, ERR_NOTFOUND);
  }
  // When SetThumb fails the thumb is still this function's to return; after success ReleaseScroll
  // finds it through GetThumbBitmap.
  if (const char* err = s->SetThumb(back, forward, thumb, x, y, states.c_str())) {
    GiveBack(RES_TYPE_BITMAP, thumb);
    return Discard(control, err);
  }
  if (reader->GetIdRef("BackgroundID", &background)) s->SetBackgroundId(background);
  return nullptr;
}

// ---- List ----

namespace {
// Both fonts were loaded by separate calls, so each is given back once. The bold one may be null.
void ReleaseList(CUIControl* control) {
  CUISList* l = KindOf<CUISList>(control);
  if (!l) return;
  GiveBack(RES_TYPE_WIDE_FONT, l->GetFont());
  GiveBack(RES_TYPE_WIDE_FONT, l->GetBoldFont());
  l->SetFonts(nullptr, nullptr);
}
}  // namespace

const char* UILoadList(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUISList(parent, nullptr, kUiVisible | kUiColorUpdate | kUiColorAware, 0, 0, 0,
                            12, 12);
  }
  const char* result = UILoadControl(control, parent, reader);
  CUISList* l = KindOf<CUISList>(*control);
  if (!l) return result;
  // Taken after UILoadControl, so it includes the names from the template. The changes below are
  // collected in this local copy and written back once by SetStyle.
  uint32_t style = l->GetStyle() | kUiTransparent;
  // Naming neither ICONONLY nor TEXTONLY sets both bits, so a later test of either bit succeeds
  // for a list that has icons and text.
  if (!(style & (kListIconOnly | kListTextOnly))) style |= kListIconOnly | kListTextOnly;
  // The icon position is expressed by the pair of callbacks: one draws and one measures, and the
  // two must match. The style bit has done its work then and is removed.
  if (style & kListIconsOnTop) {
    l->SetCallbacks(DrawItemIconAbove, MeasureItemIconAbove);
    style &= ~kListIconsOnTop;
  } else {
    l->SetCallbacks(DrawItemIconLeft, MeasureItemIconLeft);
  }
  l->SetStyle(style, false);
  // A single-column list has items as wide as itself less the horizontal spacing. With left 10,
  // right 209 and a spacing of 4 this gives 196. The rectangle must already be loaded.
  if (style & kListSingle)
    l->SetItemSize(static_cast<int16_t>(l->Rect().right - l->Rect().left + 1 - l->GetHSpacing()),
                   l->GetItemHeight());
  // Selected states start as white on black. The loop below changes just the states for which the
  // template names a colour.
  for (int32_t state = 4; state < 8; ++state) l->SetStateColors(state, 0xFFFFFF, 0x000000);
  static const char* const kStates[8] = {"", "Focus", "Rollover", "RolloverFocus", "Selected",
                                         "SelectedFocus", "SelectedRollover",
                                         "SelectedRolloverFocus"};
  // The state number is a set of bits: 1 focus, 2 rollover, 4 selected. State 5 thus reads
  // "SelectedFocusFontColor" and state 0 plain "FontColor".
  for (int32_t state = 0; state < 8; ++state) {
    uint32_t text = 0, back = 0;
    const bool hasText = reader->GetColor((std::string(kStates[state]) + "FontColor").c_str(), &text);
    const bool hasBack = reader->GetColor((std::string(kStates[state]) + "BkColor").c_str(), &back);
    if (!hasText && !hasBack) continue;
    if (!hasText) text = state >= 4 ? 0xFFFFFF : 0;
    // The background is 64 bits wide so that -1, no colour given, differs from every 32-bit
    // colour. With a font colour alone, state 2 gets -1 and state 6 gets black (0).
    l->SetStateColors(state, text, hasBack ? int64_t(back) : (state >= 4 ? 0 : -1));
  }
  int32_t offs = 0;
  int16_t textOffs = 2, iconOffs = 2;
  if (reader->GetInt("TextOffs", &offs)) textOffs = static_cast<int16_t>(offs);
  if (reader->GetInt("IconOffs", &offs)) iconOffs = static_cast<int16_t>(offs);
  l->SetOffsets(iconOffs, textOffs);
  CObject* fontObject = reader->GetResource("Font", RES_TYPE_WIDE_FONT);
  // The locator hands out a plain CObject. When it is not a wide font the cast gives null, and the
  // original pointer is what must be given back.
  CWideFont* font = dynamic_cast<CWideFont*>(fontObject);
  if (!font) {
    GiveBack(RES_TYPE_WIDE_FONT, fontObject);
    GetLog()->Error("List load Font field missing");
    return Discard(control, ERR_INVALIDFORMAT);
  }
  CObject* boldObject = reader->GetResource("BoldFont", RES_TYPE_WIDE_FONT);
  CWideFont* bold = dynamic_cast<CWideFont*>(boldObject);
  // A missing or unsuitable bold font is no error; the list then gets null for it.
  if (!bold) GiveBack(RES_TYPE_WIDE_FONT, boldObject);
  l->SetFonts(font, bold);
  uint32_t scrollId = 0;
  if (reader->GetIdRef("ScrollID", &scrollId)) l->SetScrollId(scrollId);
  // Needs the font, so it comes after the cast has been checked. The height is the first metric
  // cut to a whole number (14.7 gives 14), and the width set earlier is kept.
  if (style & kListFixed) {
    float m[14];
    font->GetMetrics(m);
    l->SetItemSize(l->GetItemWidth(), static_cast<int16_t>(m[0]));
  }
  return result;
}

// ---- Combobox ----

namespace {
// Gives back the fonts and images the combo box holds. After a load that stopped half way some are
// null, which GiveBack skips.
void ReleaseCombo(CUIControl* control) {
  CUIComboBox* c = KindOf<CUIComboBox>(control);
  if (!c) return;
  UIComboLook& look = c->Look();
  GiveBack(RES_TYPE_WIDE_FONT, look.font);
  GiveBack(RES_TYPE_FONT, c->secondFont);
  for (CBitmap* b : {look.button, look.scrollUp, look.scrollDown, look.thumb, look.scrollBack})
    GiveBack(RES_TYPE_BITMAP, b);
  // look is a reference into the control, so this assignment clears the control's own pointers and
  // resets its colours.
  look = UIComboLook();
}
}  // namespace

// Without BkColor the combo box takes the standard panel colour (40, 32,
// 24), the BkColor of "menuini/std.ini" StdBack.
const char* UILoadCombobox(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIComboBox(parent);
  }
  const char* result = UILoadControl(control, parent, reader);
  CUIComboBox* c = KindOf<CUIComboBox>(*control);
  if (!c) return result;
  UIComboLook& look = c->Look();
  reader->GetColor("BkColor", &look.back);
  // The order builds the defaults: the background fills frame colours 1 and 2, the template may
  // replace them, then 3 and 4 copy 1 and 2 before their own keys are read. With FrameColor1
  // alone, sides 1 and 3 take it while 2 and 4 keep the background.
  look.frame[0] = look.frame[1] = look.back;
  reader->GetColor("TextColor", &look.text);
  reader->GetColor("SelColor", &look.selText);
  reader->GetColor("SelBgColor", &look.selBack);
  reader->GetColor("FrameColor1", &look.frame[0]);
  reader->GetColor("FrameColor2", &look.frame[1]);
  look.frame[2] = look.frame[0], look.frame[3] = look.frame[1];
  reader->GetColor("FrameColor3", &look.frame[2]);
  reader->GetColor("FrameColor4", &look.frame[3]);
  // Logs and answers the error but leaves the control in place, unlike Discard. Whatever was
  // loaded up to then stays in look, where ReleaseCombo looks for it.
  auto missing = [&](const char* message) {
    GetLog()->Error("%s", message);
    return ERR_INVALIDFORMAT;
  };
  CObject* fontObject = reader->GetResource("Font", RES_TYPE_WIDE_FONT);
  look.font = dynamic_cast<CWideFont*>(fontObject);
  if (!look.font) {
    GiveBack(RES_TYPE_WIDE_FONT, fontObject);
    return missing("Font not found");
  }
  // GetImage requires somewhere to store a point; the combo box makes no use of it.
  int16_t x, y;
  if (!(look.button = reader->GetImage("ButtonImage", &x, &y))) return missing("ButtonImage not found");
  if (!(look.scrollUp = reader->GetImage("ScrollUpImage", &x, &y)))
    return missing("ScrollUpImage not found");
  if (!(look.scrollDown = reader->GetImage("ScrollDownImage", &x, &y)))
    return missing("ScrollDownImage not found");
  if (!(look.scrollBack = reader->GetImage("ScrollBack", &x, &y))) return missing("ScrollBack not found");
  reader->GetShort("TileY1", &look.tileY1);
  reader->GetShort("TileY2", &look.tileY2);
  if (!(look.thumb = reader->GetImage("ThumbImage", &x, &y))) return missing("ThumbImage not found");
  // Runs last because it works from the complete look: colours, font, images and tile rows. Its
  // own error is replaced by ERR_INVALIDFORMAT.
  if (c->BuildParts(look)) return ERR_INVALIDFORMAT;
  return result;
}

// ---- Spin ----

namespace {
// The three images were loaded separately and any of them may be null.
void ReleaseSpin(CUIControl* control) {
  CUISpinButton* s = KindOf<CUISpinButton>(control);
  if (!s) return;
  GiveBack(RES_TYPE_BITMAP, s->GetBase());
  GiveBack(RES_TYPE_BITMAP, s->GetUp());
  GiveBack(RES_TYPE_BITMAP, s->GetDown());
}
}  // namespace

const char* UILoadSpin(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUISpinButton(parent);
  }
  const char* result = UILoadControl(control, parent, reader);
  CUISpinButton* s = KindOf<CUISpinButton>(*control);
  if (!s) return result;
  int16_t x = -1, y = -1;
  CBitmap* base = reader->GetImage("Buttons", &x, &y);
  // The transparent colour is the pixel at the point GetImage reports for the image. While it is
  // still -1 the next image is tried, so the base image wins, then up, then down. GetImage
  // overwrites x and y, so each pixel has to be read before the next call.
  int32_t key = base ? base->GetPixel(x, y) : -1;
  CBitmap* up = reader->GetImage("UpButtonPressed", &x, &y);
  if (key == -1 && up) key = up->GetPixel(x, y);
  CBitmap* down = reader->GetImage("DownButtonPressed", &x, &y);
  if (key == -1 && down) key = down->GetPixel(x, y);
  s->SetImages(base, up, down, key);
  return result;
}

// ---- TextW, EditW ----

namespace {
void ReleaseText(CUIControl* control) {
  CUITextW* t = KindOf<CUITextW>(control);
  if (!t) return;
  // UILoadTextW allocates this buffer with new[], and it is freed here rather than given to the
  // locator.
  delete[] t->Buffer();
  GiveBack(RES_TYPE_WIDE_FONT, t->GetFont());
}
}  // namespace

// Serves both TextW and EditW; the Type key, read further down, tells them apart.
const char* UILoadTextW(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  constexpr uint32_t kLook = kUiTransparent | kUiColorUpdate | kUiColorAware;
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUITextW(parent, nullptr, kUiVisible | kLook, 0, 0);
  }
  const char* result = UILoadControl(control, parent, reader);
  CUITextW* t = KindOf<CUITextW>(*control);
  if (!t) return result;
  // Repeats the constructor's bits for a control that the caller created with a different style.
  t->ModifyStyle(kLook, 0, false);
  int32_t width = 0;
  if (reader->GetInt("Width", &width)) t->SetTextWidth(width);
  else if (t->GetStyle() & kTextAlignCenter) t->ModifyStyle(kTextAutoWidth, 0, false);
  CObject* fontObject = reader->GetResource("Font", RES_TYPE_WIDE_FONT);
  CWideFont* font = dynamic_cast<CWideFont*>(fontObject);
  int32_t size = 128, undo = 4096;
  reader->GetInt("BufSize", &size);
  reader->GetInt("UndoBufSize", &undo);
  // A buffer below 1 character would make the limit negative.
  if (!font || size < 1 || undo < 0) {
    GiveBack(RES_TYPE_WIDE_FONT, fontObject);
    // The control has neither buffer nor font yet. Clearing the callback keeps ReleaseText out of
    // the deletion that follows.
    t->SetReleaseCallback(nullptr);
    return Discard(control, ERR_INVALIDFORMAT);
  }
  // The size counts 16-bit units, not bytes. ReleaseText frees this array.
  t->SetBuffer(new char16_t[static_cast<size_t>(size)], size, font, nullptr, undo);
  int32_t lo = 0, hi = 100;
  // Both keys are read before the test, so neither is skipped. If one is missing its default
  // stands: MaxNumber 50 alone gives the range 0 to 50.
  const bool hasLo = reader->GetInt("MinNumber", &lo), hasHi = reader->GetInt("MaxNumber", &hi);
  if (hasLo || hasHi) t->SetNumberRange(lo, hi);
  std::string type;
  for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!reader->GetText("Type", &type)) {
    // Makes the comparison below ignore case. The cast to unsigned char is needed because tolower
    // is undefined for negative values.
    for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (type == "editw") t->ModifyStyle(kTextEdit, 0, false);
  }
  uint32_t c[3];
  bool have[3];
  static const char* const kColorKeys[] = {"TextColor", "SelTextColor", "SelBkColor"};
  for (int i = 0; i < 3; ++i) have[i] = reader->GetColor(kColorKeys[i], &c[i]);
  t->SetColors(have[0] ? &c[0] : nullptr, have[1] ? &c[1] : nullptr, have[2] ? &c[2] : nullptr);
  uint32_t h = 0, v = 0;
  reader->GetIdRef("HScrollID", &h);
  reader->GetIdRef("VScrollID", &v);
  t->SetScrollIds(h, v);
  std::string text;
  // Text goes in last, when the buffer, number range and edit style are in place.
  if (!reader->GetText("Text", &text)) t->SetText(text.c_str(), true);
  return result;
}

// ---- ImageButton ----

namespace {

struct ColumnColors {
  // An entry here means something only where its flag in the next row is set.
  uint32_t left[10], right[10], fill[10], font[10];
  bool hasLeft[10] = {}, hasRight[10] = {}, hasFill[10] = {}, hasFont[10] = {};
  TShortPoint offset[10] = {};
  bool hasOffset = false;
};

// Reads KEY for all columns, then KEY0..KEY9 for one each.
void ReadColumnColors(CUITemplateReader* reader, const char* key, uint32_t* values, bool* has) {
  // The general key comes first so that a numbered one can override it: ColorLeft with ColorLeft3
  // gives column 3 its own colour and the other nine the shared one.
  uint32_t all;
  if (reader->GetColor(key, &all))
    for (int i = 0; i < 10; ++i) values[i] = all, has[i] = true;
  for (int i = 0; i < 10; ++i) {
    const std::string k = std::string(key) + char('0' + i);
    if (reader->GetColor(k.c_str(), &values[i])) has[i] = true;
  }
}

}  // namespace

const char* UILoadImageButton(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CUIImgButton(parent, nullptr, kUiVisible, 0, 0);
  }
  // On error UILoadZNButton may have deleted the button and cleared *control, so nothing may touch
  // it after this return.
  if (const char* err = UILoadZNButton(control, parent, reader)) return err;
  CUIImgButton* b = KindOf<CUIImgButton>(*control);
  if (!b) return nullptr;
  int32_t columns = 1, rows = 1;
  reader->GetInt("XFrames", &columns);
  reader->GetInt("YFrames", &rows);
  // Zero or negative frame counts become 1, so the images below have at least one frame.
  if (columns < 1) columns = 1;
  if (rows < 1) rows = 1;
  ColumnColors cc;
  ReadColumnColors(reader, "ColorLeft", cc.left, cc.hasLeft);
  ReadColumnColors(reader, "ColorRight", cc.right, cc.hasRight);
  ReadColumnColors(reader, "ColorFill", cc.fill, cc.hasFill);
  CObject* fontObject = reader->GetResource("Font", RES_TYPE_WIDE_FONT);
  CWideFont* font = dynamic_cast<CWideFont*>(fontObject);
  if (!font) {
    GiveBack(RES_TYPE_WIDE_FONT, fontObject);
    return Discard(control, ERR_INVALIDFORMAT);
  }
  // From here ReleaseImageButton can find the font and give it back. The button gets the object as
  // the locator returned it, not the cast pointer.
  b->SetCaptionFont(fontObject);
  std::string text;
  const bool hasText = !reader->GetText("Text", &text);
  ReadColumnColors(reader, "FontColor", cc.font, cc.hasFont);
  std::string states;
  reader->GetText("ImageType", &states);
  uint32_t disabled;
  // Entry 3 of the parsed state string is the column used for the disabled state. The remainder
  // keeps it inside the ten entries, so 13 would address 3. This follows the FontColor keys
  // because it has to override them.
  if (reader->GetColor("DisabledFontColor", &disabled)) {
    uint8_t cols[5];
    UIParseStateString(states.c_str(), cols);
    cc.font[cols[3] % 10] = disabled, cc.hasFont[cols[3] % 10] = true;
  }
  int16_t pair[2];
  // The shared offset fills all ten columns first; TextOffset0 to TextOffset9 then replace single
  // ones.
  if (reader->GetShorts("TextOffset", pair, 2) == 2) {
    for (auto& o : cc.offset) o = {pair[0], pair[1]};
    cc.hasOffset = true;
  }
  for (int i = 0; i < 10; ++i) {
    const std::string k = "TextOffset" + std::to_string(i);
    if (reader->GetShorts(k.c_str(), pair, 2) == 2) cc.offset[i] = {pair[0], pair[1]};
  }
  if (!cc.hasOffset) b->ModifyStyle(kBtnAutoTextOffset, 0, false);

  CImage* image = nullptr;
  // The picture is built from the inside out: a bitmap or a drawn face first, then, if there is
  // text, a caption around it. The outermost image goes to the button.
  if (b->GetBitmap()) {
    auto* bitmapImage = new CBitmapImage();
    bitmapImage->SetBitmap(b->GetBitmap(), columns, rows, false);
    bitmapImage->SetProperty(IMAGE_PROP_TRANSPARENT,
                             static_cast<uintptr_t>(static_cast<intptr_t>(b->GetTransparent())));
    bitmapImage->SetFrame(0, 0);
    image = bitmapImage;
  } else {
    auto* face = new CButtonImage();
    const TShortRect& r = b->Rect();
    // The rectangle is inclusive, hence the + 1: left 60 and right 159 are 100 pixels.
    face->SetLayout(static_cast<int16_t>(r.right - r.left + 1),
                    static_cast<int16_t>(r.bottom - r.top + 1), columns, rows);
    for (int32_t row = 0; row < rows; ++row) {
      // Colours exist for ten columns, so the loop stops there even when XFrames is larger.
      // SetFrame selects the frame that SetFrameColors then changes, and each row gets the same
      // colours.
      for (int32_t col = 0; col < columns && col < 10; ++col) {
        face->SetFrame(col, row);
        face->SetFrameColors(ToColor(cc.left[col] * cc.hasLeft[col]),
                             ToColor(cc.right[col] * cc.hasRight[col]),
                             ToColor(cc.fill[col] * cc.hasFill[col]));
      }
    }
    // The loop leaves the last frame selected, so the face is put back to its first.
    face->SetFrame(0, 0);
    image = face;
  }
  if (hasText) {
    auto* caption = new CTextImage();
    // The font came from the resource locator and goes back through ReleaseImageButton; a caption
    // that owned it would release it a second time.
    caption->SetOwnsFont(false);
    caption->Init(text.c_str(), font, image);
    TColor colors[10];
    // Columns without a font colour get black.
    for (int i = 0; i < 10; ++i) colors[i] = ToColor(cc.hasFont[i] ? cc.font[i] : 0);
    caption->SetTextAndFrames(nullptr, nullptr, 10, cc.offset, colors);
    image = caption;
  }
  b->SetImage(image, states.c_str());
  return nullptr;
}

// ---- the registry ----

const UIControlType g_uiBasicControlTypes[] = {
    {"SpinButton", UILoadSpin, ReleaseSpin, g_uiControlStyles},
    {"Spin", UILoadSpin, ReleaseSpin, g_uiControlStyles},
    {"Window", UILoadWindow, nullptr, g_uiWindowStyles},
    {"Control", UILoadControl, nullptr, g_uiControlStyles},
    {"Dialog", UILoadDialog, nullptr, g_uiDialogStyles},
    {"Button", UILoadZNButton, ReleaseButton, g_uiButtonStyles},
    {"Combobox", UILoadCombobox, ReleaseCombo, g_uiComboboxStyles},
    {"Frame", UILoadFrame, ReleaseFrame, g_uiControlStyles},
    {"Background", UILoadBackground, nullptr, g_uiControlStyles},
    {"DarkFrame", UILoadDarkFrame, nullptr, g_uiControlStyles},
    {"Scroll", UILoadScroll, ReleaseScroll, g_uiScrollStyles},
    {"List", UILoadList, ReleaseList, g_uiListStyles},
    {"TextW", UILoadTextW, ReleaseText, g_uiTextWStyles},
    {"EditW", UILoadTextW, ReleaseText, g_uiTextWStyles},
    {"ImageButton", UILoadImageButton, ReleaseImageButton, g_uiControlStyles},
    {nullptr, nullptr, nullptr, nullptr},
};
