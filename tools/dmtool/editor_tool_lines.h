// The map tool lines of `dmtool editor run --events` files and the tool part
// of its summary:
//
//   editor tool PATH        selects the tools tree item of English captions
//                           joined by ">" ("Height>Raise/lower")
//   editor set ID VALUE     a control of the current tool panel (ID decimal
//                           or 0x): combo box or brush selector an index
//                           (notifying), text field the text
//   editor view X Y         scrolls the map view to the screen point X, Y
//                           (kept in the scroll bounds); prints "view
//                           L,T,R,B", the viewport reached
//   editor grids            "grids T types %08x heights %08x light %08x
//                           decor %08x pass %08x" (CRC-32 of the cells by
//                           rows, a byte a cell, decorations two LE bytes)
//   editor cells GRID CX0 CY0 CX1 CY1   "cells GRID CY: v v ..." per row
//   editor status           "status T tool CLASS text "S" size "S""
//   mousemap EVENT MX MY [N] [shift] [ctrl] [alt]
//                           a mouse line at a map point (outside the view:
//                           an error); shift and ctrl press and release
//                           their keys around the event when not held
//
// The summary adds "tool CLASS", "undo records N undone U memory M",
// "selection h,...", "previews h,..." and the settlement lines.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

class CUIHeadlessHost;

// Runs an "editor ..." or "mousemap ..." line (`verb` already read); false
// with `error` set for a malformed or impossible line.
bool RunEditorToolLine(CUIHeadlessHost* host, uint32_t frame, const std::string& verb, std::istream& in,
                       std::string* error);
bool IsEditorToolVerb(const std::string& verb);
// The map tools' shortcut actions by name ("delobjects", "objprops", "undo",
// "redo", "brushminus", "brushplus", "toolprev" ... "tooldefault"), run as
// their key release would; false for any other name.
bool RunEditorToolAction(const std::string& name);
void PrintEditorToolSummary();
