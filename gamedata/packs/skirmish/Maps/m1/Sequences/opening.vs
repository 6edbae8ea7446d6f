// The opening: a quiet start of four seconds.
Sleep(4000);
