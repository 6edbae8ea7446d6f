// void, Obj this
// A tavern lends its settlement 300 gold (the large loan); the settlement owes it back with
// the game's interest, and its gold production pays it off first.
{
  Building b;
  Settlement s;
  b = this.AsBuilding();
  s = b.settlement();
  if (s.loan() == 0) {
    s.SetLoan(300);
    s.SetGold(s.gold() + 300);
  }
}
