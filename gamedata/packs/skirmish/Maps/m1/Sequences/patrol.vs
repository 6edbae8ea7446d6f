// The patrol: five seconds after the opening.
Sleep(5000);
