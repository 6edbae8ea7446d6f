// void, Obj this
// A settlement pays its tavern back what it borrowed, from its store: all
// of it when the store holds enough, else all the store holds, the rest
// being lent anew at the game's interest.
{
  Building b;
  Settlement s;
  int owed;
  int gold;
  b = this.AsBuilding();
  s = b.settlement();
  owed = s.loan();
  gold = s.gold();
  if (gold >= owed) {
    s.SetGold(gold - owed);
    s.SetLoan(0);
  } else {
    s.SetGold(0);
    s.SetLoan(owed - gold);
  }
}
