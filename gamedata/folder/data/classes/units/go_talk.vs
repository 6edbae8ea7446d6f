// void, Obj this, Obj other
// Go and talk: the unit the player sent to a character with a talk request
// walks up to it (giving up after half a minute without a path), marks the
// pair as arrived and waits until the mission's conversation has taken it;
// EndConvSetup then ends the order.
{
  Unit u;
  u = this.AsUnit();
  if (!other.IsValid()) {
    return;
  }
  u.Goto(other.pos, 100, 2000, true, 30000);
  EndConvSetup(this, other);
}
