// The conversation lines of the `dmtool game run` summary.
#pragma once

// Per existing conversation window, oldest first:
//   "conversation NAME shown S current C phrase P candidates I,J finished F"
// (S 1 while the window is visible, C 1 for the conversation on screen, P
// the current phrase or -1, the candidates comma-separated or "-", F 1 once
// it ended); then per registered conversation name (game registry first,
// then the map's, each in name order) every environment entry under
// "/NAME/" in key order: "convenv KEY VALUE".
void PrintConversationSummary();
