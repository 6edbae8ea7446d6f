// The window the integrity test fills before a test play. It stays hidden
// while the test runs; with counted errors it opens modal and the user
// either tests anyway (0x5001) or goes back to the editor (0x5002).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

class CUISList;

class CIntegrityTestWnd : public CUITemplateDlg {
 public:
  explicit CIntegrityTestWnd(CWindow* parent);
  ~CIntegrityTestWnd() override;

  // Finds the report list (0x6000) of the loaded layout.
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  // The report list of the current run, or null.
  CUISList* GetReportList() const { return m_list; }
  // The list's rows, in order.
  std::vector<std::string> GetLines() const;
  // Hides the window, lifts its modality and deletes it; with `testPlay`
  // the test play is requested afterwards.
  void Close(bool testPlay);

 private:
  CUISList* m_list = nullptr;
};

// Runs the test into a new test window (editor mode only, else 0). Answers
// 1 when errors were counted and the window is open and modal, 0 when the
// caller may start the test play at once (the window is gone).
int32_t RunIntegrityTestWindow();
// The open test window, or null.
CIntegrityTestWnd* GetIntegrityTestWindow();
// Report sink: appends "Error: "/"Warning: " lines to the window (`user`)
// given to TestAdventureIntegrity.
void ReportToTestWindow(const char* message, const char* code, int32_t severity, bool counted, void* user);
