// void, Obj this, Obj target
{ Note(3); Sleep(5000); }
