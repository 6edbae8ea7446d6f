// A neutral decision: no need, no recruit, no strategy, no priority.
return 0;
