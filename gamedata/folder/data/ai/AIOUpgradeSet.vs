// An order script of the computer player's order queue: nothing to do yet.
