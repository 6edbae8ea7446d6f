// void, Obj this
// A building beaten down to nothing: it stands broken and burning, taking
// no other order than "repair", until it has been mended.
{
  Building b;
  b = this.AsBuilding();
  while (b.IsBroken()) {
    Sleep(1000);
  }
}
