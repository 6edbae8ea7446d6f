// A count of the changes to the properties of the script classes.
#pragma once

#include <cstdint>

// Grows whenever a script class is made, loaded, completed from its parent
// or deleted: a value worked out from the classes' properties holds while
// the count stays the same.
uint32_t ScriptClassGeneration();
