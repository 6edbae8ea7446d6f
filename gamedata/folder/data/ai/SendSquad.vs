// Sends a squad toward a zone through the order queue; an attack weighs
// more than a move into a quiet zone.
{
  Settlement s;
  int weight = 10;
  s = g.settlement();
  if (s.IsValid()) {
    if (s.IsEnemy(sq.Player())) {
      weight = 20;
    }
  }
  sq.SendTo(g, weight);
  return 1;
}
