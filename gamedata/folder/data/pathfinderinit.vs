// void
// Builds the area graph of the smart pathfinder in game-time slices when
// Config.ini [system] NewPF asks for it (the map's script slot 10). With
// NewPF 0 the tile pathfinder routes every unit and this script has
// nothing to build.
{
}
