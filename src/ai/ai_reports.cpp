/*
 * Fills one name into a fixed message and passes the text to the script runtime's error report.
 */
#include "ai/ai_reports.h"

#include "foundation/format.h"
#include "script/script_host.h"

namespace {

void AiReportsReport(const char* fmt, const char* name) {
  // These 256 bytes hold the fixed wording as well as the name.
  char text[256];
  Format(text, sizeof text, fmt, name);
  ReportScriptError(text);
}

}  // namespace

void AIReportParameter(const char* function) {
  AiReportsReport("Parameter #1 in function '%s' is uninitialized or invalid object.", function);
}

void AIReportSubject(const char* function) {
  AiReportsReport("The function '%s' called for an uninitialized or invalid object.", function);
}

void AIReportNoCommand(const char* name) { AiReportsReport("No such command %s", name); }
