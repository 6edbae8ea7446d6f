// Class identity and error names: the floor every engine class stands on.
//
// Identity: each class owns one static name text (`s_className`); the address
// of that text is the class identity. `GetClassName` returns it, `IsKindOf`
// compares a name pointer along the chain of bases and answers the object
// adjusted to that class, or null. Names are never compared by content.
//
// Error names: an operation that can fail returns a pointer to one of the
// static upper-case texts declared below (null for success). Every error name
// exists once, so callers compare pointers (`err == ERR_EOF`) and print texts.
// The lists are generated from the tables in this header.
#pragma once

#include <cstdint>

// The generic texts, whose double-quote characters belong to the text.
extern const char ERR_UNKNOWN[];  // "\"Unknown error\""
extern const char ERR_NOTIMPL[];  // "\"Not implemented yet\""

// The "CObject" group: error names shared by all engine code.
#define DM_OBJECT_ERRORS(X) \
  X(ALLOCFAIL) X(LOCKFAIL) X(REALLOCFAIL) X(NOTLOCKED) X(INDEXOUTOFRANGE) \
  X(BUFFERTOOSMALL) X(BADPARAMS) X(OUTOFRANGE) X(NOTFOUND) X(INVALIDFORMAT) X(WHATAMESS)

// The file group ("CFile", "CFileService"); its group word "FILE" is the file
// layer's generic failure.
#define DM_FILE_ERRORS(X) \
  X(FILE) X(NOTENOUGHMEM) X(READFAIL) X(WRITEFAIL) X(EOF) X(BADOPENMODE) X(SEEKFAIL) \
  X(FILENOTFOUND) X(BADFILEFORMAT) X(OPENFAIL) X(TRUNCFAIL) X(FLUSHFAIL) X(PATHNOTFOUND) \
  X(ACCESSDENIED) X(FILEEXIST) X(NOMOREFILES) X(NOTREADY) X(VOLUMENOTFOUND) \
  X(TOOMANYOPENFILES) X(WRITEPROTECTED) X(BADVOLUME) X(DISKFULL) X(SHARING) \
  X(ALREADYEXISTS) X(UNKNOWNPID)

// The "POOL" group of the allocators, block files and pool files.
#define DM_POOL_ERRORS(X) \
  X(POOL) X(COMPACTED) X(OVERMAXSIZE) X(NOTCREATED) X(NOTPOOLFILE) X(ZEROSIZE) \
  X(NOTENOUGHMEMORY) X(NULLPOINTER) X(SIZEOUTOFRANGE)

#define DM_DECLARE_ERROR(name) extern const char ERR_##name[];
DM_OBJECT_ERRORS(DM_DECLARE_ERROR)
DM_FILE_ERRORS(DM_DECLARE_ERROR)
DM_POOL_ERRORS(DM_DECLARE_ERROR)
#undef DM_DECLARE_ERROR

// Root of the engine classes.
class CObject {
 public:
  static const char s_className[];  // "CObject"
  virtual ~CObject() = default;
  virtual const char* GetClassName() const { return s_className; }
  // The object as a pointer to the class whose name pointer is given, or null.
  virtual void* IsKindOf(const char* name) { return name == s_className ? this : nullptr; }
};

// Typed form of IsKindOf: KindOf<CFile>(obj) is the CFile part of obj or null.
template <class T>
inline T* KindOf(CObject* obj) {
  return obj ? static_cast<T*>(obj->IsKindOf(T::s_className)) : nullptr;
}

// Inside a class derived from Base: declares the class name and the two
// identity overrides. DM_DEFINE_CLASS(Cls) in the .cpp defines the name text.
#define DM_DECLARE_CLASS(Cls, Base)                                              \
 public:                                                                          \
  static const char s_className[];                                                \
  const char* GetClassName() const override { return s_className; }               \
  void* IsKindOf(const char* name) override {                                     \
    return name == s_className ? static_cast<void*>(static_cast<Cls*>(this))      \
                               : Base::IsKindOf(name);                            \
  }

// The same for a class that has its own KindOf identity but answers its
// base's class name (a control or dialog that stands for its base kind where
// class names are compared).
#define DM_DECLARE_KIND(Cls, Base)                                               \
 public:                                                                          \
  static const char s_className[];                                                \
  const char* GetClassName() const override { return Base::GetClassName(); }      \
  void* IsKindOf(const char* name) override {                                     \
    return name == s_className ? static_cast<void*>(static_cast<Cls*>(this))      \
                               : Base::IsKindOf(name);                            \
  }

#define DM_DEFINE_CLASS(Cls) const char Cls::s_className[] = #Cls;
