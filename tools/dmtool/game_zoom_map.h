// The zoom map's part of `dmtool game`: the summary line of the zoom map and
// the "shrink" command that makes the entity icons of a folder.
#pragma once

#include "tool_args.h"

// "zoommap shown S dots N builds B" when the running game has a zoom map
// (a run with a desktop); nothing otherwise.
void PrintZoomMapSummary();

// dmtool game shrink FOLDER: every ".ent.xml" under FOLDER/assets drawn and
// shrunk into FOLDER/assets/minimap/zoom8|16|32/entities/NAME.bmp; prints
// one line per icon file and the count.
int RunGameShrink(const ToolArgs& args);
