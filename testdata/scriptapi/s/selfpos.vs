// void, Obj this
{ this.SetPos(Point(500, 600)); Note(5); Sleep(5000); }
