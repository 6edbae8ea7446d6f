// void, Obj this, Obj target
// Taking units aboard: while units wait to board, the nearest is taken as
// soon as it is close enough; a full ship forgets the rest.
{
  Ship s;
  Unit c;
  s = this.AsShip();
  while (s.AreUnitsToBoard()) {
    c = s.BestCandidateToBoard();
    if (c) {
      s.BoardUnit(c);
    }
    Sleep(200);
  }
}
