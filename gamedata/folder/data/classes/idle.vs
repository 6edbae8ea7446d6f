// void, Obj this
// The idle order: the object stands where it is until another order comes.
{
  while (true) {
    Sleep(1000);
  }
}
