// A route where squads were attacked may be used again: the army is strong
// enough to go through, or it would not have been sent.
return 1;
