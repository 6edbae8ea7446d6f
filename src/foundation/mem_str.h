// Byte and text primitives with the engine's fixed conventions: texts are
// zero-terminated 8-bit texts compared as unsigned bytes, and every comparison
// answers a 16-bit -1, 0 or 1.
#pragma once

#include <cstdint>

uint8_t MemFill(void* dst, uint8_t value, uint32_t count);
// Ascending copy; not for overlapping ranges whose destination lies above the source.
void MemCopy(void* dst, const void* src, uint32_t count);
// Copy that is correct for overlapping ranges.
void MemMove(void* dst, const void* src, uint32_t count);
int16_t MemCompare(const void* a, const void* b, uint32_t count);

uint32_t StrLength(const char* s);
char* StrCopy(char* dst, const char* src);
char* StrAppend(char* dst, const char* src);
// Copies at most n bytes; writes a terminator only when the source ended
// before n bytes were copied. Returns the position behind the last copied byte.
char* StrNCopy(char* dst, const char* src, uint32_t n);
int16_t StrCompare(const char* a, const char* b);
// ASCII letters folded to lower case; a text that ends first sorts first.
int16_t StrICompare(const char* a, const char* b);
// Compares exactly n positions (ASCII-folded); a difference at a terminator ends it.
int16_t StrNICompare(const char* a, const char* b, uint32_t n);
// First position of the byte, null when absent; never finds the terminator.
const char* StrChr(const char* s, char c);
char* StrChr(char* s, char c);
const char* StrRChr(const char* s, char c);
char* StrRChr(char* s, char c);
// Upper-cases in place every byte that is an ASCII letter or digit.
char* StrUpperAlnum(char* s);

uint32_t WStrLen(const char16_t* s);
const char16_t* WStrChr(const char16_t* s, char16_t c);
