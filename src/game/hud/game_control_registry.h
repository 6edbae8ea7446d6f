// GameControlRegistry: the control type registry of every in-game template
// (the bars, the in-game windows) and of several front-end menus.
//
// Rows have the toolkit's form {type name, loader, release, style table} and
// its lookup (name without letter case, first match). Against the basic
// registry: List comes first; Text and Edit exist; Button, TextW, EditW,
// Text, Edit and ImageButton translate their texts while loading, in the
// context "<parameter section>:<control section>", and write the translation
// back into the cached template ini, so later loads read it as it is; the
// game's own types follow (HUD icons and texts, the thumbnail, ...).
//
// HUD sections carry condition keys (ReadHudCondition): "holder", "queue",
// "items", "thumbnail", "health", "armyhealth", "empty" (present: the
// interface flag is required, whatever the value); "ShowCeaseFire",
// "ShowSupport", "ShowCover", "ShowVision", "ShowControl", "ShowAll" (value
// "yes", any case: the relation bit counts; none: mask 0); "Value" (the
// value entry index).
//
// A loader that fails logs its message (while the log is enabled) and
// answers "INVALIDFORMAT", leaving the control it made in the parent; the
// base loaders' own errors are passed on unchanged.
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "ui/template_reader.h"
#include "game/scriptapi/input_controls.h"

class CUIControl;
class CUITextW;
class CZNUIIcon;
struct HudCondition;

// The registry, 33 rows in order and the null row: GameControlRegistry,
// declared in game/scriptapi/input_controls.h.
constexpr int32_t kGameControlTypeCount = 33;

// Condition keys of a HUD section into `condition`.
void ReadHudCondition(CUITemplateReader* reader, HudCondition* condition);

// Shared by the HUD loaders. A required key is missing: the message goes to
// the log as an error and the loader answers "INVALIDFORMAT".
const char* HudLoaderMissing(const char* message);
// Gives a resource the loader took back to the resource locator (nothing for
// null or without a locator).
void HudLoaderGiveBack(uint32_t kind, CObject* object);
// The control a loader fills: the one given, else a new T under the parent
// with the style; null when neither exists or the given one is no T.
template <class T>
T* HudLoaderControl(CWindow** control, CWindow* parent, uint32_t style) {
  if (!*control) {
    if (!parent) return nullptr;
    *control = new T(parent, nullptr, style, 0);
  }
  return KindOf<T>(*control);
}
// The sum of the Show keys whose value is "yes" (any case); 0 when none.
uint32_t ReadRelationFlags(CUITemplateReader* reader);

// Translates the key of the reader's section (at most 511 bytes) in the
// context "<parameter section>:<section>" (an empty first part without a
// parameter section) with the game's translation table, and writes it back
// into the template ini. Nothing when the key is missing.
void TranslateTemplateKey(CUITemplateReader* reader, const char* key);

// Loaders of the registry (toolkit loader form).
const char* UILoadGameText(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadGameButton(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadGameImageButton(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadIcon(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadInfobarIcon(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadInfobarText(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadThumbnail(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadZNMenuBack(CWindow** control, CWindow* parent, CUITemplateReader* reader);

// Reads "file[, x, y]" of `key` into the icon: the image, and as
// transparent colour the image's pixel at (x, y) when both are 0 or more.
// False when the image is missing (the icon is left without one).
bool LoadIconImage(CUITemplateReader* reader, const char* key, CZNUIIcon* icon);

// The front end's menu background (a CZNUIMenuBack) reached through a
// registration point that the front end fills at start-up.
struct ZNMenuBackParts {
  CWindow* darkFrame = nullptr;
  CWindow* frame = nullptr;
  CUITextW* text = nullptr;
  CZNUIIcon* left = nullptr;
  CZNUIIcon* right = nullptr;
  uint32_t bulletYPos = 0;
  uint32_t bulletTextDist = 0;
};
struct ZNMenuBackHooks {
  // Makes a menu background control as a child of `parent`.
  CUIControl* (*create)(CWindow* parent) = nullptr;
  // Stores the parts and the bullet positions and lays the parts out.
  void (*arrange)(CUIControl* back, const ZNMenuBackParts& parts) = nullptr;
};
// Null clears the hooks (the ZNMenuBack row then answers "NOTFOUND").
void SetZNMenuBackHooks(const ZNMenuBackHooks* hooks);
