// void, Obj this
// Water steps: the ring stands while its visual plays. Stand-in: the ring
// removes itself once the script API can delete an object (issue 22).
{
  Sleep(1000);
}
