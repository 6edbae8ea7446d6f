// void, Obj this, point pt
// One stone at a chosen point in range: turn, shoot, wait to load again.
{
  Catapult c;
  c = this.AsCatapult();
  if (c.InRange(pt)) {
    c.RotateTo(pt);
    c.Attack(GetCatapultAttackPoint(pt));
    Sleep(c.AttackWait());
  }
}
