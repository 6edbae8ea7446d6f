// void, Obj this
// Water steps: the ring widens once where it was left, then goes.
{
  this.PlayAnim(1, this.pos());
  this.Erase();
}
