// The formation lines of a `dmtool game run`.
#pragma once

// Per formation in list order: "formation HERO class NAME members N pending
// P radius R center X,Y dir DX,DY samples S speed STEP/DUR end T live L"
// (HERO the hero's handle, NAME "-" without a class, live 1 while the march
// goes on), then "slot UNIT orig X,Y sample X,Y" per lock in list order.
void PrintFormationSummary();
