// void, Obj this
// Hold fire until another order comes.
{
  this.AsCatapult().ClearTarget();
  while (true) {
    Sleep(1000);
  }
}
