// void, Obj this, point pt
{ Note(pt.x); Sleep(5000); }
