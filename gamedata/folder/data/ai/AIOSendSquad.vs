// An order script of the computer player's order queue: every squad of the
// list advances to the centre of the zone it is sent to.
{
  bool more;
  Squad sq;
  more = l.Rewind();
  while (more) {
    sq = l.Cur();
    sq.SetCmd(sq.State(), 0, 0, "advance", g.Center());
    more = l.Next();
  }
}
