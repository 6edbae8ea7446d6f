// The settlement economy script "Grow": nothing to do yet.
Sleep(1000);
