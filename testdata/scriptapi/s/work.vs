// void, Obj this
{ Note(4); Sleep(5000); }
