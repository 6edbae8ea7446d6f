// File blobs: a whole file carried inside a persist stream (the adventure's
// working block file inside a saved game).
//
// Stream form: the size as a 32-bit value "filesize", then the file's bytes
// as memory blocks "data" of at most 1 MiB each (the chunking leaves no trace
// in a binary stream).
#pragma once

class CZNPersistStream;

// Saving: copies the named file (opened through FileOpen, read and write,
// shared) into the stream. Loading: creates or replaces the named file and
// writes the stream's bytes into it, then flushes it.
// Throws CZNPersistException: the open's own error name; "INVALIDFORMAT" for
// a failed or short read of the file and for a short write; the write's or
// flush's own error name when it reports one; "ALLOCFAIL" without a copy
// buffer; the stream's own errors pass through.
void PersistFileBlob(CZNPersistStream* stream, const char* fileName);
