// An order script of the computer player's order queue: trains nCount units
// of UnitType at the best barracks of the settlement, each only while the
// settlement can pay for it and has the people to spare. UnitType is one of
// the race's unit type names (UType); the barracks train it with the type's
// own training command (UTrainCmd).
{
  Settlement s;
  Barrack b;
  bool rome;
  str cmd;
  int type;
  int i;
  s = IdxToSet(nSetIdx);
  if (!s.IsValid()) {
    return;
  }
  b = s.BestBarrack(4);
  if (!b.IsValid()) {
    return;
  }
  rome = b.IsRomeBarrack();
  type = -1;
  for (i = 0; i < 6; i = i + 1) {
    if (type < 0 && UnitType == UType(i, rome)) {
      type = i;
    }
  }
  if (type < 0) {
    return;
  }
  cmd = UTrainCmd(type, rome);
  for (i = 0; i < nCount; i = i + 1) {
    if (!s.CanAfford(cmd)) {
      return;
    }
    if (s.population() <= GetConst("MinPopulation") + 1) {
      return;
    }
    b.ExecCmd(cmd, b.pos(), b, false);
  }
}
