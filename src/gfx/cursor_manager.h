// Named mouse cursors.
//
// The game chooses its pointer by name ("default", "wait", the attack and
// move pointers of the interface). CursorManager reads the named cursors from
// "data/cursors.xml" at start-up and sets the cursor of the main window and of
// the system object by name.
//
// "data/cursors.xml": every element named "cursor" (any case, anywhere in the
// document) defines a cursor; its attributes (names in any case, a repeated
// one overrides) are "name" (the key), "id" (a standard cursor name
// "IDC_CROSS", "IDC_WAIT", "IDC_ARROW", "IDC_SIZEALL", "IDC_APPSTARTING", or the
// name of a cursor picture), "id98" (replaces "id" on the Windows 95 family
// when not empty; never here), "file" (a BMP picture; when it can be read it
// is the cursor's picture), "transpx", "transpy" (the picture's pixel whose
// value is transparent), "hotx", "hoty" (the hot spot). A second element with
// the same name replaces the first.
//
// Error names: "NOTFOUND" (unknown name), "INVALIDFORMAT" (Load found no
// "default" cursor). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/xml_handler.h"

class CWinCursor;
class CSystem;
class CSystemWindow;

class CursorManager final : public CXmlHandler {
 public:
  // The cursors are set on `mainWindow` and `system` (either may be null).
  CursorManager(CSystem* system, CSystemWindow* mainWindow);
  // Sets the targets' cursor back to none when one of the manager's cursors
  // was applied, then deletes every cursor. The targets must still exist, or
  // have been cleared with SetTargets(nullptr, nullptr).
  ~CursorManager();
  CursorManager(const CursorManager&) = delete;
  CursorManager& operator=(const CursorManager&) = delete;

  // Reads the cursor list (the reader's own result is not used), then applies
  // "default": "INVALIDFORMAT" when that fails, else null.
  const char* Load(const char* fileName);
  // Applies the named cursor: "NOTFOUND" when the name is unknown, the
  // "default" cursor then being applied when it exists (else nothing
  // changes); null when the name was found.
  const char* ApplyCursor(const char* name);
  // ApplyCursor of g_cursorManager ("NOTFOUND" without one).
  static const char* SetCursor(const char* name);

  // CXmlHandler: OnElementStart defines one cursor (ReadCursor);
  // OnElementEnd does nothing.
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;
  int32_t ReadCursor(CXmlReader* reader, XmlElement* element);

  CWinCursor* Find(const char* name) const;
  CWinCursor* GetCurrent() const { return m_current; }
  size_t Count() const { return m_cursors.size(); }
  void SetTargets(CSystem* system, CSystemWindow* mainWindow);

 private:
  std::map<std::string, CWinCursor*> m_cursors;
  CWinCursor* m_current = nullptr;
  CSystem* m_system;
  CSystemWindow* m_mainWindow;
};

// The program's cursor manager, null until the application shell makes it.
extern CursorManager* g_cursorManager;
