// An order script of the computer player's order queue: nothing queues
// this kind of order, so it has nothing to do.
