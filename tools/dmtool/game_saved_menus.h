// The front end's save and load menus in `dmtool game run`: with the game
// screen built (and the fonts of --hud or --frame for their layouts), F2 and F3 (and the game menu's buttons) open them on the
// run's desktop over the current player profile's folder, which is loaded
// the first time a menu is asked for (so runs that never ask write nothing
// into the game folder). Their file error sentences print as
// "message TEXT" instead of a modal box.
#pragma once

void InstallToolSavedMenus();
void RemoveToolSavedMenus();
