// An order script of the computer player's order queue: trains nCount units
// at the best barracks of the settlement, each only while the settlement
// can pay for it and has the people to spare. The bundled barracks train
// the race's swordsman with their own command ("train" of the Gauls,
// "trainR" of the Romans) and the race's archer ("trainA", "trainAR") when
// the unit type asked for is the archer's (type 1).
{
  Settlement s;
  Barrack b;
  str cmd;
  int i;
  s = IdxToSet(nSetIdx);
  if (!s.IsValid()) {
    return;
  }
  b = s.BestBarrack(4);
  if (!b.IsValid()) {
    return;
  }
  if (b.IsRomeBarrack()) {
    cmd = "trainR";
    if (UnitType == UType(1, true)) {
      cmd = "trainAR";
    }
  } else {
    cmd = "train";
    if (UnitType == UType(1, false)) {
      cmd = "trainA";
    }
  }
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
