// What the engine's error names mean, for the people who read dmtool's
// failures. Names are compared by text: every family reports names from
// several engine classes, and one table serves them all.
#include <cstring>

#include "commands.h"

namespace {

// One row: the exact error name and the wording shown for it. Both point to string literals, so a
// returned meaning stays valid for the whole run and must not be freed.
struct Meaning {
  const char* name;
  const char* text;
};

// Order matters only for equal names, where the first row wins. Whole names are compared, so
// "BADFILEFORMAT" and "BMP_BADFILEFORMAT" need rows of their own, and the quotes in the last row
// belong to the name itself. A new error name works without a row, but then has no explanation.
const Meaning kMeanings[] = {
    {"FILENOTFOUND", "no such file"},
    {"PATHNOTFOUND", "no such folder"},
    {"ACCESSDENIED", "a folder, a device or a file without permission, or a stored name that "
                     "would leave the target folder"},
    {"OPENFAIL", "the file cannot be opened or created"},
    {"READFAIL", "reading failed"},
    {"WRITEFAIL", "writing failed (is the disk full?)"},
    {"FLUSHFAIL", "writing the last bytes failed"},
    {"SEEKFAIL", "cannot move within the file"},
    {"TRUNCFAIL", "cannot cut the file to its size"},
    {"DISKFULL", "the disk is full"},
    {"EOF", "the file ends too early: it is cut off"},
    {"INVALIDFORMAT", "the content is not in the expected format or is damaged"},
    {"BADFILEFORMAT", "the file is not in the expected format"},
    {"BMP_BADFILEFORMAT", "the BMP file is damaged or of a kind that is not read"},
    {"NOBMPFILE", "not a BMP file"},
    {"BMPBADTYPE", "a pixel depth that this operation does not take"},
    {"WHATAMESS", "the content is not what this command expects"},
    {"BADPARAMS", "a value given is not accepted"},
    {"OUTOFRANGE", "a number or size is outside what the format allows"},
    {"NOSUCHBITLENGTHS", "not an LZSS parameter byte the codec knows"},
    {"ALLOCFAIL", "out of memory"},
    {"NOTENOUGHMEM", "out of memory"},
    {"BUFFERTOOSMALL", "the data does not fit the space its format gives it"},
    {"NOMOREFILES", "no further entries"},
    {"FILEEXIST", "the file exists already"},
    {"ALREADYEXISTS", "the name exists already"},
    {"NOTFOUND", "a name or entry is missing"},
    {"SYNTAX", "the script does not compile"},
    {"BAD_PARAM_STRING", "the first line is no valid signature comment"},
    {"CODE_LIMITS", "the script is larger than the compiler's 16 MB code limit"},
    {"STACK_LIMITS", "the script uses more stack than allowed"},
    {"INSTR_LIMITS", "the script ran out of its instruction budget"},
    {"\"Unknown error\"", "the content was refused without a more precise reason"},
};

}  // namespace

// Scans the table from the top; case counts, so "eof" does not find "EOF". The answer is never
// null: a null error and an unlisted name both give "", which lets a caller print the result
// directly or test it for emptiness to leave the explanation out.
const char* ToolErrorMeaning(const char* error) {
  if (!error) return "";
  for (const Meaning& m : kMeanings)
    if (std::strcmp(m.name, error) == 0) return m.text;
  return "";
}
