// The area lines of a `dmtool game run`.
#pragma once

// Per area of the current map, in handle order: "area NAME H circle X Y R"
// or "area NAME H rect L T R B" (NAME "-" for an unnamed area); an
// adventure exit adds " next MAP TARGET enabled E" (MAP and TARGET "-" when
// empty). Nothing for a map without areas.
void PrintAreaLines();
