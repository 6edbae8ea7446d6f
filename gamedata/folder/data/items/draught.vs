{
  ItemUsed(1);
}
