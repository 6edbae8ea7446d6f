{
  int count;
  count = "text" + ;
}
