// The [mount] section of an ini file: each line mounts a service under a
// prefix of the file layer's mount table (foundation/file_service.h).
#pragma once

class CHashIni;

// One line of a [mount] section: key is the prefix, value "Type, argument"
// with Type one of Pack, HPFS, Trans, Multi (recognised by its first letters,
// case-insensitively). Any other type mounts nothing and answers null. An
// empty key does nothing. Mounted prefixes are heap copies owned by the table.
// Errors: "NOTFOUND" (a target path routes to no service), "ALLOCFAIL",
// "BUFFERTOOSMALL" (a path piece too long), or a mount's error.
const char* FileMountLine(const char* key, const char* value);
// Undoes a line: "Pack" values unmount the pack; otherwise the entry mounted
// under exactly `key` is removed and its service deleted ("NOTFOUND" when
// there is none). Mounted multi and translating services that refer to the
// deleted service forget it first.
const char* FileUnmountLine(const char* key, const char* value);
// Every line of an ini section in file order; the last error met, or null.
// "BADPARAMS" for a null ini or section name.
const char* FileMountFromIni(CHashIni* ini, const char* section);
const char* FileUnmountFromIni(CHashIni* ini, const char* section);

// Mounts under a table-owned copy of prefix a translating service that
// forwards to the service of target (with target's rest in front of paths).
// Errors: "BADPARAMS", "NOTFOUND" (target routes nowhere), "ALLOCFAIL", or
// the mount's error.
const char* MountTranslated(const char* prefix, const char* target);
