// The zone strategy "Hold": nothing to do yet.
Sleep(1000);
