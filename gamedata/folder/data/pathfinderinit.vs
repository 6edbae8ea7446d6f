// void
// Runs once when a game starts, before the map is loaded.
{
}
