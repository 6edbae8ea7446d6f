// The computer player's main script: it keeps the player's AI alive and
// decides nothing yet.
{
  while (true) {
    Sleep(1000);
  }
}
