// void, Obj this
// The crew leaves the catapult and walks away from the nearest enemy tower
// (or anywhere, without one); the empty catapult falls apart.
{
  Catapult c;
  ObjList crew;
  Obj u;
  point at;
  point d;
  point to;
  int i;
  c = this.AsCatapult();
  crew = c.settlement().Units();
  d = c.CalcEscapeDirection();
  at = c.pos();
  to = Point(at.x + d.x, at.y + d.y);
  i = 0;
  while (i < crew.count()) {
    u = crew[i];
    u.SetCommand("Move", to);
    i = i + 1;
  }
}
