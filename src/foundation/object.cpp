/*
 * Defines the storage behind the error texts and the root class name, whose addresses serve as
 * their identity.
 */
#include "foundation/object.h"

const char ERR_UNKNOWN[] = "\"Unknown error\"";
const char ERR_NOTIMPL[] = "\"Not implemented yet\"";

const char CObject::s_className[] = "CObject";

#define DM_DEFINE_ERROR(name) const char ERR_##name[] = #name;
DM_OBJECT_ERRORS(DM_DEFINE_ERROR)
DM_FILE_ERRORS(DM_DEFINE_ERROR)
DM_POOL_ERRORS(DM_DEFINE_ERROR)
#undef DM_DEFINE_ERROR
