// void, Obj this
{ this.Progress(2000); Note(9); Sleep(100000); }
