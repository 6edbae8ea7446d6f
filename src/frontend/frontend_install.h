// Start-up of the front end: fills the game's registration points (the main
// menu loop, the player options, the in-game menus, the menu background, the
// current player profile at start-up and the game's profile hooks).
#pragma once

void InstallFrontEnd();
