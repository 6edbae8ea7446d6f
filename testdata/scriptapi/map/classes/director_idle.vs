// void, Obj this
{
  ObjList first;
  ObjList second;
  Obj scout;
  int named;
  // Spawns group T twice, reduces group R by the game's difficulty, spawns
  // the template named Scout, then stands at a point that tells the counts:
  // x = 100 * (first spawn) + 10 * (second spawn) + (units of the named
  // spawn), y = 100 * (size of T) + 10 * (size of R).
  first = SpawnGroup("T");
  second = SpawnGroup("T");
  ReduceGroup("R");
  scout = SpawnNamed("Scout");
  named = 0;
  if (scout.IsValid()) { named = 1; }
  this.SetPos(Point(100 * first.count() + 10 * second.count() + named, 100 * GetGroupSize("T") + 10 * GetGroupSize("R")));
  while (true) { Sleep(100000); }
}
