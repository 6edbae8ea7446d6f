// The developer script functions of the second set: translation export,
// the map point under the mouse, view movement, the passability overlay
// switch, a breakpoint hook, decor visual rebuilding and two tools over the
// animations of the hero classes ("HeroStats", "EqualHeroes").
//
// RegisterDebugScriptFunctions registers them from one table in a fixed
// order. "GenTransGame" and "HeroStats" write files and act only when
// Config.ini [system] Console or DebugKeys is set (see debug_commands.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ScriptHost;
class CZNScriptClass;
struct CZNAnim;
struct ScriptApiRow;
struct ScriptPoint;

// The registration routine; returns 0.
int32_t RegisterDebugScriptFunctions(ScriptHost* host);
// Its rows, in registration order.
const ScriptApiRow* GetDebugFunctionRows(size_t* count);

// The point clamped into a map of width x height map units (0..w-1,
// 0..h-1); unchanged when there is no map (width or height 0 or less).
ScriptPoint ClampPointToMap(ScriptPoint point, int32_t width, int32_t height);

// Gives an animation the total duration `total`: every non-zero frame
// duration d becomes total * d / S (S the old sum, rounding towards zero)
// and what the rounding lost goes to the frame before the last (the one
// frame when there is only one); the duration becomes `total` and, when
// actTime is 0 or more, the act time `actTime`. Nothing for a null anim or
// one without frames.
void EqualizeAnimation(CZNAnim* anim, int32_t total, int32_t actTime);

// The hero classes: every class registered under its own name, in name
// order, that is "Hero" or derives from it and has an entity with loaded
// animations.
std::vector<CZNScriptClass*> SelectHeroClasses();
// The console lines of "HeroStats" (per animation number with frames, the
// means over the classes); `fileText` receives the file's content.
std::vector<std::string> HeroAnimationStats(const std::vector<CZNScriptClass*>& classes, std::string* fileText);
// "EqualHeroes" over the classes.
void EqualizeHeroAnimations(const std::vector<CZNScriptClass*>& classes);
