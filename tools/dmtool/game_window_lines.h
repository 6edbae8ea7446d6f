// The lines of a `dmtool game run` for the chat window, the diplomacy dialog,
// the inn travel map and the end-of-multiplayer dialog, when open.
#pragma once

// "window CZNUIIngameChat", then "chat-recipient R entry E" and
// "chat-line "TEXT""; "window CZNDiplomacyDlg", then per row "diplomacy-row
// R player P own WWWW theirs WWWW" (1 for a checked box, in button order);
// "window CZNUITransportationMap", then "innmap-status "TEXT"" and per inn
// "innmap-inn I NAME state S marker L,T,R,B" with " this" for the inn it
// was opened at and " hovered" for the one under the pointer;
// "window CZNUIEndMultiplayer". The chat history follows as "chat-history
// I "TEXT"".
void PrintWindowLines();
