// void, Obj this, Obj other
// Go and talk: the unit the player sent to a character with a talk request
// walks up to it (giving up after half a minute without a path).
// Stand-in: until the mission services' EndConvSetup exists, the unit only
// walks there; it will then mark the pair as arrived and wait until the
// mission's conversation has taken it.
{
  Unit u;
  u = this.AsUnit();
  if (!other.IsValid()) {
    return;
  }
  u.Goto(other.pos, 100, 2000, true, 30000);
}
