// dmtool editor run: the object panels' event lines and summary lines.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

// "props H[,H...] [PAGE]": the object properties dialog of the handles.
// 1 handled, 0 malformed, -1 not a line of these panels.
int32_t RunEditorObjectsLine(const std::string& verb, std::istream& in);
// "eobject H CLASS "NAME" owner P at X,Y health H/M items ID/sN|ID/cN,..."
// per object on the map in handle order, "itemtype s|c N "ID" replaces R
// attack A maxattack M usecount U target T" per item type (standard, then
// custom), "inn N map "F" "NAME" at X,Y state S" per inn record, then
// "group N "NAME" members H,..." per group in registry order.
void PrintEditorObjectsSummary();
// The editor's random map dialog takes its templates from the front end's
// lists, as the program does.
void InstallEditorObjectTools();
