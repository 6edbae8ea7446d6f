// void, Obj this, Obj other
// Go and talk: the unit the player sent to a character with a talk request
// walks up to it (across its Goto's two-second ends, giving up after half a
// minute without a path), marks the pair as arrived and waits until the
// mission's conversation has taken it; EndConvSetup then ends the order.
{
  Unit u;
  u = this.AsUnit();
  if (!other.IsValid()) {
    return;
  }
  while (!u.Goto(other.pos, 100, 2000, true, 30000)) {
    if (!other.IsValid()) {
      return;
    }
  }
  EndConvSetup(this, other);
}
