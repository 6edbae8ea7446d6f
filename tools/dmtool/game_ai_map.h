// The computer opponent's map analysis as `dmtool game run --ai-map` prints
// it after the summary.
#pragma once

// Prints "[AI map]" and then, with a global AI:
//   slots W x H areas A zones Z settlements S
//   lsa I type T coverage C adj A,B,... dists D0,D1,...   (areas from 1)
//   gaika I box L T R B centre X,Y lsa A settlement S coverage C adj A,B,...
//   row Y Z0 Z1 ...                                       (the zone grid, a row a line)
//   setgaika I Z                                          (settlement I's zone)
// Lists print "-" when empty; settlement -1 is a free zone. Without a
// global AI the line after the header is "none".
void PrintAIMapAnalysis();
