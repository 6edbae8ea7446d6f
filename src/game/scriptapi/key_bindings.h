// Developer key bindings and watch scripts, read at game start from
// "data/scdebug.xml".
//
// The file's root element (any name) holds "key" and "watch" elements,
// names compared without regard to case:
//   <key id="F9" script="pr(clock())"/>      binds a script text to a key
//   <watch class="Unit" slot="0" script="..."/>  attaches a watch script
// Either may give "file" in place of "script": the whole content of that
// file (inside the game folders) becomes the text. A key of an unknown name
// is ignored; binding a key again replaces its text. A watch ("str OUT, Obj
// this") goes to one of the four value displays of a script class; a watch
// whose class is unknown, whose slot is outside 0..3 or whose script does
// not compile ends the reading, and what was read before it stays.
//
// A bound key runs its script (RunKeyBoundScript) when the game window sees
// it without Shift, Ctrl or Alt and Config.ini [system] DebugKeys is set.
// Like the console's typed lines, key-bound scripts run only outside a
// multiplayer game with more than one player.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The map's script slot of typed console lines and key-bound scripts that
// wait (contain a latent call).
constexpr int32_t kMapDebugScriptSlot = 8;

// The key code (a virtual-key number) of a key name of the bindings file:
// "F1".."F12", "Pause", "Add", "Sub", "Mul", "Del", "Ins", "D",
// "Backspace", "Tab", compared with regard to case; -1 for any other.
int32_t KeyBindingCode(const char* name);

// Reads a bindings file into the program-wide bindings (adding to them).
// Null on success; the reader's or file's error name; ERR_UNKNOWN (the
// text "\"Unknown error\"") for the watch element that ended the reading.
const char* LoadKeyBindings(const char* fileName);
// Key code -> bound script text.
const std::map<uint16_t, std::string>& GetKeyBindings();
void ClearKeyBindings();

// True when developer scripts (typed lines, bound keys) may run: not in a
// multiplayer game that has peers.
bool DebugScriptsAllowed();

// Runs the script bound to the key: nothing when none is bound (or when
// DebugScriptsAllowed is false). As on the console, a bare function name
// is a call ("ExploreAll" runs ExploreAll()). A text that does not compile as "void"
// prints "error in key-bound script: '%s'" on the console; code that waits
// starts in the map's slot 8 (replacing what ran there), with no delay and
// a call interval of 100 ms; other code runs to completion at once.
// Null, or the error name of the compilation or start.
const char* RunKeyBoundScript(uint16_t key);
