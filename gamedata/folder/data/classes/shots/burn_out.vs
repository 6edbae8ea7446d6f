// void, Obj this
// The fire trail and the impact of a stone: the animation plays once where
// the object stands, then the object goes.
{
  this.PlayAnim(1, this.pos());
  this.Erase();
}
