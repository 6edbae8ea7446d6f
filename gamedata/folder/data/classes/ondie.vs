// void, Obj this
// What every scripted object does as it dies, before its death animation:
// nothing beyond the engine's own steps. Classes with more to do (a unit
// that drops its items, a building that leaves ruins) give their own.
{
}
