// void, Obj this
{ while (true) { Sleep(1000); } }
