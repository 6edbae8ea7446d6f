// The quest log at the start of the first field: the journey (a note of
// the whole adventure) and the well the party should make for.
GiveNote("vale_journey");
GiveNote("a_well");
GiveNote("a_path");
