// void, Obj this, point pt
// Move of a hero: with an army, the hero marches it in formation to the
// point (each unit keeps its slot, all at the pace of the slowest) and
// waits until the last unit has arrived; alone, the hero simply walks.
{
  Hero h;
  Unit u;
  h = this.AsHero();
  u = this.AsUnit();
  if (!h.HasArmy()) {
    while (!u.Goto(pt, 0, 2000, true, 30000)) {
    }
    return;
  }
  h.FormSetupAndMoveTo(pt, 0, 0, true);
  while (u.HasPath()) {
    h.FormKeepMoving(1000);
  }
}
