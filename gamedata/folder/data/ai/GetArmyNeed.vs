// The strength a zone needs against the enemies in it: three quarters of
// the enemy's (an army that comes together picks its fights; the allies'
// help counts against it), never below 10; at most twice the enemy's and
// 200 more.
{
  int need;
  if (bMin != 0) {
    need = enemy * 3 / 4 - ally;
    if (need < 10) {
      need = 10;
    }
    return need;
  }
  return enemy * 2 + 200;
}
