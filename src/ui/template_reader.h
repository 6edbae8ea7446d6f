// UI templates: ini files that describe a root window and its controls, the
// reader that looks their keys up and expands them, and the control type
// registry through which templates create windows.
//
// File layout (names ignore letter case):
//   [Root]              named like the file (text after the last '/' or '\',
//                       cut at the first '.', at most 39 characters): the
//                       root window's Type and keys.
//   [Root Params]       optional: parameters that values use as %name%.
//   [Root Objects]      each key NAME, in file order, names a control section.
//   [NAME]              Type selects the registry row; its loader reads the rest.
// Any section may carry Template = "file, section" or "section": keys
// missing from it are then read from that section (one level only). A
// template file is read through the resource cache and stays inside the
// game's folders.
//
// Values: %name% is a parameter (unknown: nothing; %% is one '%'; inserted
// text is scanned again, at most kMaxParamReplacements times), then #expr# is
// an expression (## is one '#'). A sign without its partner ends expansion.
// Expressions: numbers (decimal, 0x hex) and left/top/right/bottom/width/
// height/id(section), operators + - * / % | & strictly left to right, int32
// arithmetic that wraps, / and % by 0 give 0, a trailing operator is ignored.
// A value that held % or # is cached in the loaded copy as ";Key"; the
// rectangle functions read ";Rect", ";RectWH", "Rect", "RectWH" in that order.
//
// Error names: "BADPARAMS", "NOTFOUND", "INVALIDFORMAT", "BUFFERTOOSMALL",
// "ACCESSDENIED" (a template file outside the game folders) and
// "\"Unknown error\"" (a reader without ini or section).
#pragma once

#include <cstdint>
#include <string>

class CBitmap;
class CHashIni;
class CObject;
class CUIControl;
class CUITemplateReader;
class CWindow;

typedef void (*UIReleaseFn)(CUIControl* control);

// A style name of a registry row's table; tables end with a null name.
struct UIStyleName {
  const char* name;
  uint32_t bits;
};

// Loader of a control type: with *control null it creates the control as a
// child of `parent` (and stores it in *control); otherwise it fills in the
// window given. Answers an error name or null; a loader that fails deletes
// what it created and clears *control, unless its table says otherwise.
typedef const char* (*UILoaderFn)(CWindow** control, CWindow* parent, CUITemplateReader* reader);

// A row of a control type registry; a table ends with a row whose name is null.
struct UIControlType {
  const char* name;
  UILoaderFn loader;
  UIReleaseFn release;
  const UIStyleName* styles;
};

// Called for every control section: the created control (or null), the
// reader at that section, the error (or null).
typedef void (*UIFailureFn)(CWindow* control, CUITemplateReader* reader, const char* error);

// While nonzero, the reader traces every expanded value to DebugTrace. The
// Dialog key Debug switches it on for the rest of one UICreateControls run.
extern int32_t g_uiTemplateDebug;

// Replacements of %name% allowed in one value; beyond, the value is
// "INVALIDFORMAT" (a parameter that refers to itself).
constexpr int32_t kMaxParamReplacements = 64;

class CUITemplateReader {
 public:
  CUITemplateReader() = default;
  ~CUITemplateReader() { Release(); }
  CUITemplateReader(const CUITemplateReader&) = delete;
  CUITemplateReader& operator=(const CUITemplateReader&) = delete;

  // Sets the ini (not owned), opens the parameter section and the section;
  // their errors show later as failed reads.
  void Init(CHashIni* ini, const char* paramSection, const char* section);
  // Gives back the template files acquired.
  void Release();
  // Opens the parameter section and its template (its Template key is read
  // without fallback). An empty or null name is no error.
  const char* OpenParams(const char* name);
  // Makes `name` current and opens its template section.
  const char* OpenSection(const char* name);

  // The key's value from the section, else its template section, expanded
  // into `buffer` (size 0: unlimited, which needs no buffer: see GetText).
  const char* GetValue(const char* key, char* buffer, uint32_t size);
  // GetValue into a string, without a size limit.
  const char* GetText(const char* key, std::string* out);
  // Expands parameters, then expressions, in place. `limit` 0: none; else
  // the text plus its terminator must fit `limit` bytes ("BUFFERTOOSMALL").
  const char* ExpandValue(std::string* text, uint32_t limit);
  // Evaluates an expression (without its # signs).
  const char* EvalExpression(const char* text, int32_t* out);

  // Typed getters: true when the key exists and parses; the output is
  // untouched otherwise.
  bool GetUInt(const char* key, uint32_t* out);
  bool GetInt(const char* key, int32_t* out);
  bool GetShort(const char* key, int16_t* out);
  // "red, green, blue", each at most 255 -> 0x00RRGGBB.
  bool GetColor(const char* key, uint32_t* out);
  // A number, or the name of a section of this file whose Id is used.
  bool GetIdRef(const char* key, uint32_t* out);
  // Up to `count` 16-bit numbers of a list; answers how many were read
  // (stopping at the first field that is not a number).
  int32_t GetShorts(const char* key, int16_t* out, int32_t count);
  // A resource by name from the resource cache (null when missing).
  CObject* GetResource(const char* key, uint32_t kind);
  // "file[, x, y]": the bitmap (resource cache, given back as kind 9) and
  // the numbers (-1, -1 when absent). Null when missing or unreadable.
  CBitmap* GetImage(const char* key, int16_t* x, int16_t* y);

  CHashIni* GetIni() const { return m_ini; }
  const std::string& GetSection() const { return m_section; }
  bool HasSection() const { return m_hasSection; }
  const UIControlType* GetRow() const { return m_row; }
  void SetRow(const UIControlType* row) { m_row = row; }
  const std::string& GetParamSection() const { return m_params; }

 private:
  const char* ExpandParams(std::string* text, uint32_t limit);
  const char* ExpandExpressions(std::string* text, uint32_t limit);
  const char* ParamValue(const std::string& name, std::string* out);
  const char* Term(const char** p, int32_t* value);
  const char* SectionRect(const std::string& section, int16_t rect[4]);
  const char* SectionId(const std::string& section, int32_t* value);
  const char* OpenTemplate(const std::string& value, CHashIni** ini, std::string* section);
  void Trace(const char* key, const std::string& value);

  CHashIni* m_ini = nullptr;
  std::string m_section;
  bool m_hasSection = false;
  CHashIni* m_templateIni = nullptr;  // acquired; null when the template is in m_ini
  std::string m_templateSection;      // empty: none
  std::string m_params;               // empty: none
  CHashIni* m_paramTemplateIni = nullptr;
  std::string m_paramTemplateSection;
  const UIControlType* m_row = nullptr;
};

// Applies a style list ("NAME, !NAME, 0x20000") to *style with the visible
// bit inverted around it, so HIDDEN hides and !HIDDEN shows. True for any
// non-null text.
bool ParseStyleList(const char* text, uint32_t* style, const UIStyleName* table);
// The row of a type name (case ignored, first match), or null.
const UIControlType* UIFindControlType(const UIControlType* registry, const char* type);

// Reads Type of the reader's section, stores the row and runs its loader.
// "BADPARAMS" without ini, section or registry; "NOTFOUND" for a missing
// or unknown Type.
const char* UICreateControl(CWindow** control, CWindow* parent, CUITemplateReader* reader,
                            const UIControlType* registry);
// Builds a whole template: the root section into `root`, then every control
// of the object list as a child of the root. Answers the root loader's
// error, else the last control error, else null.
const char* UICreateControls(CWindow* root, CUITemplateReader* reader, UIFailureFn failure,
                             const UIControlType* registry);

// The root and parameter section names of a template path.
std::string UITemplateRootName(const char* path);
std::string UITemplateParamsName(const std::string& root);

// Base loaders.
const char* UILoadWindow(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadControl(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadDialog(CWindow** control, CWindow* parent, CUITemplateReader* reader);

// The basic control type registry and its style tables.
extern const UIControlType g_uiBasicControlTypes[];
extern const UIStyleName g_uiWindowStyles[];
extern const UIStyleName g_uiControlStyles[];
extern const UIStyleName g_uiDialogStyles[];
extern const UIStyleName g_uiButtonStyles[];
extern const UIStyleName g_uiScrollStyles[];
extern const UIStyleName g_uiListStyles[];
extern const UIStyleName g_uiTextWStyles[];
extern const UIStyleName g_uiComboboxStyles[];

// Loaders of the basic types built on UILoadControl.
const char* UILoadZNButton(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadFrame(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadBackground(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadDarkFrame(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadImageButton(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadScroll(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadTextW(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadSpin(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadList(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadCombobox(CWindow** control, CWindow* parent, CUITemplateReader* reader);
