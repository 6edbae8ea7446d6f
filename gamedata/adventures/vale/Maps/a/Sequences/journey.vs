// The road to the foot of the vale stays shut while Vercan and the scout
// talk.
DisableArea("ToB");
