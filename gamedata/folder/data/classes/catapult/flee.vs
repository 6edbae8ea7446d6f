// void, Obj this
// The crew leaves the catapult and walks away from the nearest enemy tower
// (or anywhere, without one); the empty catapult falls apart.
{
  Catapult c;
  ObjList crew;
  point d;
  point to;
  int i;
  c = this.AsCatapult();
  crew = c.settlement().Units();
  d = c.CalcEscapeDirection();
  to = c.pos();
  to.x = to.x + d.x;
  to.y = to.y + d.y;
  i = 0;
  while (i < crew.count()) {
    crew[i].SetCommand("Move", to);
    i = i + 1;
  }
}
