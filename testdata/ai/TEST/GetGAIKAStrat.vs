// No zone strategy.
return GS_NONE;
