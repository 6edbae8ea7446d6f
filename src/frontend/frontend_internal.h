// Small helpers shared by the front end's files.
#pragma once

#include <cstdint>
#include <string>

class CWindow;
class CUIDialog;

namespace frontend {

// The text translated with the game's table (the text itself without one).
std::string Translate(const char* text, const char* context);
// A line in the log.
void Log(const char* format, const char* text);
// The whole file through the file hooks; false when it cannot be read.
bool ReadGameFile(const char* path, std::string* out);
// Moves the window (and its children) by dx, dy.
void MoveBy(CWindow* window, int32_t dx, int32_t dy);
// Centres the window on its desktop.
void CentreOnDesktop(CWindow* window);
// Sets or clears style bits of the dialog's child `id` (nothing without it).
void ChildStyle(CUIDialog* dialog, uint32_t id, uint32_t set, uint32_t clear);

}  // namespace frontend
