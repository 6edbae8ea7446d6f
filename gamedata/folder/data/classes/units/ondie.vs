// void, Obj this
// A unit's death: nothing beyond the engine's own steps (its items fall, its
// death animation plays).
{
}
