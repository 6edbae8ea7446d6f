Query q;
q = Mixed;
