// The AI script functions' fixed error reports, sent through the script
// runtime's error report with the function or command name as argument.
#pragma once

// "Parameter #1 in function '<function>' is uninitialized or invalid object."
void AIReportParameter(const char* function);
// "The function '<function>' called for an uninitialized or invalid object."
void AIReportSubject(const char* function);
// "No such command <name>"
void AIReportNoCommand(const char* name);
