// The game's control type registry and the loaders of its own types (see
// the header).
#include "game/hud/game_control_registry.h"

#include <cstring>
#include <string>

#include "foundation/mem_str.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/hud/combiner.h"
#include "game/hud/holder_panel.h"
#include "game/hud/hud_condition.h"
#include "game/hud/inventory_panel.h"
#include "game/hud/info_controls.h"
#include "game/hud/queue_row.h"
#include "game/hud/selection_info.h"
#include "game/hud/small_controls.h"
#include "gfx/bitmap.h"
#include "sprites/zn_image.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/control.h"
#include "ui/text_w.h"

namespace {

// The release function of a basic type (the basic registry's row).
UIReleaseFn BasicRelease(const char* type) {
  // A name missing from the basic table gives null, which is also how the registry marks a type
  // without a release function.
  const UIControlType* row = UIFindControlType(g_uiBasicControlTypes, type);
  return row ? row->release : nullptr;
}

// Clears the icon's image after giving it back, so that a second release finds null and does
// nothing. Controls of another type are left alone.
void ReleaseIcon(CUIControl* control) {
  if (CZNUIIcon* icon = KindOf<CZNUIIcon>(control)) {
    HudLoaderGiveBack(RES_TYPE_BITMAP, icon->GetImage());
    icon->SetImage(nullptr, -1);
  }
}

// The back image was opened from a file by UILoadThumbnail and not obtained through the template
// reader, so it does not go through HudLoaderGiveBack.
void ReleaseThumbnail(CUIControl* control) {
  if (CZNUIThumbnail* t = KindOf<CZNUIThumbnail>(control)) t->SetBackImage(nullptr);
}

// Empty until SetZNMenuBackHooks fills it, and emptied again when that is called with null;
// UILoadZNMenuBack refuses to work while either hook is unset.
ZNMenuBackHooks g_menuBackHooks;

}  // namespace

// The specific message goes only to the log. The caller gets the general format error, returned
// from here so that a loader can log and fail in one statement.
const char* HudLoaderMissing(const char* message) {
  GetLog()->Error("%s", message);
  return ERR_INVALIDFORMAT;
}

void HudLoaderGiveBack(uint32_t kind, CObject* object) {
  // Unload is handed the address of the local parameter, so the caller's own pointer is not
  // changed; whoever keeps one must clear or replace it.
  if (object && g_resourceLocator) g_resourceLocator->Unload(kind, &object);
}

// Dynamically initialised (the basic releases are looked up by name); the
// basic table is constant-initialised, so it is ready before this one.
const UIControlType GameControlRegistry[] = {
    {"List", UILoadList, BasicRelease("List"), g_uiListStyles},
    {"SpinButton", UILoadSpin, BasicRelease("Spin"), g_uiControlStyles},
    {"Spin", UILoadSpin, BasicRelease("Spin"), g_uiControlStyles},
    {"Window", UILoadWindow, nullptr, g_uiWindowStyles},
    {"Control", UILoadControl, nullptr, g_uiControlStyles},
    {"Combobox", UILoadCombobox, BasicRelease("Combobox"), g_uiComboboxStyles},
    {"PlayerCombobox", UILoadPlayerCombobox, BasicRelease("Combobox"), g_uiControlStyles},
    {"Dialog", UILoadDialog, nullptr, g_uiDialogStyles},
    {"Button", UILoadGameButton, BasicRelease("Button"), g_uiButtonStyles},
    {"TextW", UILoadGameText, BasicRelease("TextW"), g_uiTextWStyles},
    {"EditW", UILoadGameText, BasicRelease("TextW"), g_uiTextWStyles},
    {"Text", UILoadGameText, BasicRelease("TextW"), g_uiTextWStyles},
    {"Edit", UILoadGameText, BasicRelease("TextW"), g_uiTextWStyles},
    {"Frame", UILoadFrame, BasicRelease("Frame"), g_uiControlStyles},
    {"Background", UILoadBackground, nullptr, g_uiControlStyles},
    {"DarkFrame", UILoadDarkFrame, nullptr, g_uiControlStyles},
    {"Scroll", UILoadScroll, BasicRelease("Scroll"), g_uiScrollStyles},
    {"ImageButton", UILoadGameImageButton, BasicRelease("ImageButton"), g_uiButtonStyles},
    {"SelectionName", UILoadSelectionName, BasicRelease("TextW"), g_uiTextWStyles},
    {"SelectionHealth", UILoadSelectionHealth, nullptr, g_uiControlStyles},
    {"SelectionHealthText", UILoadSelectionHealthText, BasicRelease("TextW"), g_uiTextWStyles},
    {"UIInventory", UILoadUIInventory, nullptr, g_uiControlStyles},
    {"BuildingQueue", UILoadBuildingQueue, nullptr, g_uiControlStyles},
    {"UIHolder", UILoadUIHolder, nullptr, g_uiControlStyles},
    {"ZNButton", UILoadZNButton, BasicRelease("Button"), g_uiButtonStyles},
    {"Icon", UILoadIcon, ReleaseIcon, g_uiControlStyles},
    {"InfobarIcon", UILoadInfobarIcon, nullptr, g_uiControlStyles},
    {"InfobarText", UILoadInfobarText, BasicRelease("TextW"), g_uiControlStyles},
    {"Thumbnail", UILoadThumbnail, ReleaseThumbnail, g_uiControlStyles},
    {"BrushSize", UILoadBrushSize, nullptr, g_uiControlStyles},
    {"BmpScroll", UILoadBmpScroll, nullptr, g_uiControlStyles},
    {"Combiner", UILoadCombiner, nullptr, g_uiControlStyles},
    {"ZNMenuBack", UILoadZNMenuBack, nullptr, g_uiControlStyles},
    {nullptr, nullptr, nullptr, nullptr},
};

// ---- condition keys ----

uint32_t ReadRelationFlags(CUITemplateReader* reader) {
  // Here the value counts: a bit is set only by "yes" in any letter case. With ShowCover=YES and
  // ShowAll=no the mask is just kHudShowCover, and with no keys at all it is 0.
  static const struct {
    const char* key;
    uint32_t bit;
  } kKeys[] = {{"ShowCeaseFire", kHudShowCeaseFire}, {"ShowSupport", kHudShowSupport},
               {"ShowCover", kHudShowCover},         {"ShowVision", kHudShowVision},
               {"ShowControl", kHudShowControl},     {"ShowAll", kHudShowAll}};
  uint32_t mask = 0;
  std::string value;
  for (const auto& k : kKeys)
    if (!reader->GetText(k.key, &value) && StrICompare(value.c_str(), "yes") == 0) mask |= k.bit;
  return mask;
}

// Fills in when a control is to be shown. For the interface keys mere presence counts and the
// value is ignored, so "health=no" sets kHudHealth just as "health=yes" does; the relation keys
// follow the other rule, in ReadRelationFlags.
void ReadHudCondition(CUITemplateReader* reader, HudCondition* condition) {
  static const struct {
    const char* key;
    uint32_t bit;
  } kKeys[] = {{"holder", kHudHolder}, {"queue", kHudQueue},           {"items", kHudItems},
               {"thumbnail", kHudThumbnail}, {"health", kHudHealth}, {"armyhealth", kHudArmyHealth},
               {"empty", kHudEmpty}};
  uint32_t interfaceMask = 0;
  bool any = false;
  std::string value;
  for (const auto& k : kKeys)
    if (!reader->GetText(k.key, &value)) {
      interfaceMask |= k.bit;
      any = true;
    }
  // A section that names no interface key gets all bits, so leaving the keys out means no
  // restriction. Holder and queue together give exactly those two bits.
  condition->interfaceMask = any ? interfaceMask : 0xFFFFFFFFu;
  condition->relationMask = ReadRelationFlags(reader);
  uint32_t index;
  // GetUInt reports success with a true result, the reverse of GetText, which returns an error or
  // null. Without the key the condition keeps the index it had.
  if (reader->GetUInt("Value", &index)) condition->valueIndex = static_cast<int32_t>(index);
}

// ---- text translation ----

void TranslateTemplateKey(CUITemplateReader* reader, const char* key) {
  // Replaces a key's text in the template itself, so the loader called next reads the translated
  // string without knowing about translation. It must therefore run before that loader.
  CHashIni* ini = reader->GetIni();
  if (!ini || !reader->HasSection()) return;
  std::string text;
  // A missing key is left missing and is not written back as an empty one.
  if (reader->GetText(key, &text)) return;
  char buffer[512];
  // One byte is kept for the terminator, so a text of 600 bytes is cut to 511. The cut text is
  // written back even when no translation table is present.
  const size_t n = text.size() < sizeof buffer - 1 ? text.size() : sizeof buffer - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  // Without a parameter section the context's first part is empty.
  const std::string context = reader->GetParamSection() + ":" + reader->GetSection();
  if (g_gameTranslation) g_gameTranslation->TranslateInPlace(buffer, sizeof buffer, context.c_str());
  ini->SetString(reader->GetSection().c_str(), key, buffer);
}

const char* UILoadGameText(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  TranslateTemplateKey(reader, "Text");
  return UILoadTextW(control, parent, reader);
}

// Only the help text is translated here; the text and image button loaders translate "Text"
// instead.
const char* UILoadGameButton(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  TranslateTemplateKey(reader, "HelpText");
  return UILoadZNButton(control, parent, reader);
}

const char* UILoadGameImageButton(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  TranslateTemplateKey(reader, "Text");
  return UILoadImageButton(control, parent, reader);
}

// ---- HUD controls ----

bool LoadIconImage(CUITemplateReader* reader, const char* key, CZNUIIcon* icon) {
  // Fetches the new image before giving the old one back, so a failed load leaves the icon as it
  // was. The pixel at the position the reader reports supplies the second argument of SetImage:
  // (0, 0) takes the corner pixel, while a position left at -1 in either coordinate passes -1.
  int16_t x = -1, y = -1;
  CBitmap* image = reader->GetImage(key, &x, &y);
  if (!image) return false;
  HudLoaderGiveBack(RES_TYPE_BITMAP, icon->GetImage());
  icon->SetImage(image, x >= 0 && y >= 0 ? image->GetPixel(x, y) : -1);
  return true;
}

const char* UILoadIcon(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  // A null icon with *control set means an existing control of another type: the icon's own keys
  // are then skipped and the general control loader still runs. The loaders below follow the same
  // pattern.
  CZNUIIcon* icon = HudLoaderControl<CZNUIIcon>(control, parent, 0x33);
  if (!*control) return ERR_BADPARAMS;
  if (icon) {
    // The release gives the image back, also when a later key fails.
    icon->SetReleaseCallback(ReleaseIcon);
    if (!LoadIconImage(reader, "Image", icon)) return HudLoaderMissing("Icon not found while loading an 'Icon' control!");
    ReadHudCondition(reader, &icon->Condition());
  }
  return UILoadControl(control, parent, reader);
}

const char* UILoadInfobarIcon(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  CZNUIInfobarIcon* icon = HudLoaderControl<CZNUIInfobarIcon>(control, parent, 0x33);
  if (!*control) return ERR_BADPARAMS;
  if (icon) ReadHudCondition(reader, &icon->Condition());
  return UILoadControl(control, parent, reader);
}

// Ends in the plain text loader and not in UILoadGameText, so this control's text does not pass
// through TranslateTemplateKey.
const char* UILoadInfobarText(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  CZNUIInfobarText* text = HudLoaderControl<CZNUIInfobarText>(control, parent, 0x33);
  if (!*control) return ERR_BADPARAMS;
  if (text) ReadHudCondition(reader, &text->Condition());
  return UILoadTextW(control, parent, reader);
}

const char* UILoadThumbnail(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  CZNUIThumbnail* thumb = HudLoaderControl<CZNUIThumbnail>(control, parent, kUiVisible);
  if (!*control) return ERR_BADPARAMS;
  if (thumb) {
    std::string file;
    CZNImage* image = nullptr;
    // A missing key becomes an error at once and no file is opened; image is then still null, and
    // deleting null does nothing.
    const char* err = reader->GetText("BackImage", &file) ? ERR_NOTFOUND : OpenZNImageFile(file.c_str(), &image);
    if (err) {
      delete image;
      return HudLoaderMissing("'BackImage' key not found or has invalid value while loading a 'Thumbnail' control!");
    }
    // Until this call the image belongs to this function, which is why the failure path above
    // deletes it.
    thumb->SetBackImage(image);
    ReadHudCondition(reader, &thumb->Condition());
  }
  return UILoadControl(control, parent, reader);
}

// ---- the menu background ----

void SetZNMenuBackHooks(const ZNMenuBackHooks* hooks) { g_menuBackHooks = hooks ? *hooks : ZNMenuBackHooks(); }

// Assembles the menu background from one template section. The background itself comes from a
// hook, or is the control passed in; the frames, text and two ornaments are made as further
// children of the same parent, sized here, and finally handed to the arrange hook. Both hooks are
// checked before anything is created.
const char* UILoadZNMenuBack(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  if (!g_menuBackHooks.create || !g_menuBackHooks.arrange) {
    // The front end registers the menu background at start-up; a program
    // without it (the tools, the library's tests) has none to make.
    GetLog()->Error("ZNMenuBack: no menu background is registered");
    return ERR_NOTFOUND;
  }
  CUIControl* back = KindOf<CUIControl>(*control);
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    back = g_menuBackHooks.create(parent);
    *control = back;
  }
  // Reached with null when the control passed in is not a CUIControl or the hook made nothing.
  if (!back) return ERR_BADPARAMS;
  back->ModifyStyle(0, kUiInactive, false);
  ZNMenuBackParts parts;
  // The results of these three loaders are not checked. A part that fails can stay null, so each
  // later step tests its part first, and the arrange hook must accept null for them.
  UILoadDarkFrame(&parts.darkFrame, parent, reader);
  UILoadFrame(&parts.frame, parent, reader);
  CWindow* text = nullptr;
  UILoadGameText(&text, parent, reader);
  parts.text = KindOf<CUITextW>(text);
  // These parts are made by direct calls and not through a registry row, so their release
  // functions are attached by hand. The frames get id 0, and the section's Id goes to the
  // background.
  if (auto* f = KindOf<CUIControl>(parts.frame)) {
    f->SetReleaseCallback(BasicRelease("Frame"));
    f->SetId(0);
  }
  if (auto* d = KindOf<CUIControl>(parts.darkFrame)) d->SetId(0);
  uint32_t v;
  if (reader->GetUInt("Id", &v)) back->SetId(v);
  if (parts.text) {
    parts.text->SetReleaseCallback(BasicRelease("TextW"));
    if (reader->GetUInt("TextId", &v)) parts.text->SetId(v);
  }
  if (parts.frame) {
    // Positive offsets push the edges outward: a frame from 100 to 200 with topOffs 8 and
    // bottomOffs 4 becomes 92 to 204. Missing keys leave 0, and the casts to signed let a wrapped
    // negative value pull an edge inward.
    uint32_t offs[4] = {0, 0, 0, 0};
    reader->GetUInt("topOffs", &offs[0]);
    reader->GetUInt("bottomOffs", &offs[1]);
    reader->GetUInt("leftOffs", &offs[2]);
    reader->GetUInt("rightOffs", &offs[3]);
    TShortRect r = parts.frame->Rect();
    r.top = static_cast<int16_t>(r.top - static_cast<int32_t>(offs[0]));
    r.bottom = static_cast<int16_t>(r.bottom + static_cast<int32_t>(offs[1]));
    r.left = static_cast<int16_t>(r.left - static_cast<int32_t>(offs[2]));
    r.right = static_cast<int16_t>(r.right + static_cast<int32_t>(offs[3]));
    parts.frame->SetRect(r, true, false);
  }
  if (parts.text) {
    parts.text->ModifyStyle(0x3000000, 0, false);
    TShortRect r = parts.text->Rect();
    // Rectangles include their right edge, hence the + 1: from 10 to 209 the text is 200 wide.
    parts.text->SetTextWidth(r.right - r.left + 1);
    uint32_t y = 0;
    reader->GetUInt("TextYPos", &y);
    // The top moves down first and the bottom is then rebuilt from it, so the loaded height is
    // dropped. With top 100, TextYPos 12 and metrics adding up to 20.6, the text runs from 112 to
    // 134; without a font the metrics stay 0 and the bottom is top + 2.
    r.top = static_cast<int16_t>(r.top + static_cast<int32_t>(y));
    float m[14] = {};
    if (CWideFont* font = parts.text->GetFont()) font->GetMetrics(m);
    r.bottom = static_cast<int16_t>(r.top + static_cast<int32_t>(m[0] + m[4]) + 2);
    parts.text->SetRect(r, true, false);
  }
  // Absent keys leave the initial values of the parts structure in place.
  reader->GetUInt("BulletYPos", &parts.bulletYPos);
  reader->GetUInt("BulletTextDist", &parts.bulletTextDist);
  const char* result = nullptr;
  const struct {
    const char* key;
    const char* message;
    CZNUIIcon** slot;
  } kOrnaments[] = {{"LeftImage", "LeftIcon not found while loading an 'MenuFrame' control!", &parts.left},
                    {"RightImage", "RightIcon not found while loading an 'MenuFrame' control!", &parts.right}};
  for (const auto& o : kOrnaments) {
    auto* icon = new CZNUIIcon(parent, nullptr, 0x33, 0);
    // No condition keys are read for the ornaments, so they are told to ignore theirs.
    icon->SetIgnoreCondition(true);
    // Attached before the image is loaded, so the icon can be released properly whether or not
    // that succeeds.
    icon->SetReleaseCallback(ReleaseIcon);
    *o.slot = icon;
    if (!LoadIconImage(reader, o.key, icon)) {
      // The first missing image ends the loop, so without LeftImage the right icon is never
      // created.
      result = HudLoaderMissing(o.message);
      break;
    }
  }
  // The hook is called only when both ornaments have their images. On failure the parts made so
  // far are not deleted here; they were created with the parent window.
  if (result) return result;
  g_menuBackHooks.arrange(back, parts);
  return nullptr;
}
