// Binary save and load streams. The save stream numbers objects in the order
// it first meets them and enters each one before its body is written, so a
// reference from inside its own Persist or from its parts becomes a back
// reference; the load stream numbers created objects the same way.
//
// The load stream also keeps track of what it created: every CZNPersistent
// destructor tells the live load streams (ForgetCreatedObject), so after a
// failure DestroyCreatedObjects can destroy exactly what is still alive and
// no object twice, whoever owned it in between.
#include "persist/persist_stream_binary.h"

#include <new>

#include "foundation/file.h"
#include "foundation/file_failure.h"
#include "foundation/file_service.h"
#include "foundation/geometry.h"
#include "foundation/log.h"
#include "storage/compressed_file.h"
#include "storage/lzis_file.h"
#include "foundation/mem_str.h"
#include "persist/class_registry.h"
#include "persist/persistent.h"

const char ERR_CLASSNOTALLOWED[] = "CLASSNOTALLOWED";

DM_DEFINE_CLASS(CZNPersistStreamSave)
DM_DEFINE_CLASS(CZNPersistStreamLoad)

namespace {

constexpr uint16_t kNullObject = 0xFFFF;
constexpr uint16_t kBackReference = 0xFFFE;

CZNPersistStreamLoad* g_liveLoadStreams = nullptr;

[[noreturn]] void Throw(const char* error) { throw CZNPersistException(error); }

CFile* PersistStreamBinaryOpenOrThrow(const char* name, uint16_t mode) {
  const char* error = nullptr;
  CFile* f = FileOpen ? FileOpen(name, mode, &error) : nullptr;
  if (!f) Throw(error ? error : ERR_FILENOTFOUND);
  return f;
}

void PutLE(uint8_t* out, uint32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLE(const uint8_t* in, uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

// Counts one level of object nesting for the life of a PersistObject call.
class DepthGuard {
 public:
  explicit DepthGuard(uint32_t* depth) : m_depth(depth) {
    if (*m_depth >= kMaxObjectDepth) Throw(ERR_OUTOFRANGE);
    ++*m_depth;
  }
  ~DepthGuard() { --*m_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  uint32_t* m_depth;
};

}  // namespace

CZNPersistStreamSave::~CZNPersistStreamSave() {
  if (file && ownsFile) delete file;
  file = nullptr;
}

void CZNPersistStreamSave::Attach(CFile* f, bool takeOwnership) {
  ReleaseFile();
  file = f;
  ownsFile = takeOwnership ? 1 : 0;
}

void CZNPersistStreamSave::Open(const char* name) {
  ReleaseFile();
  CFile* stored =
      PersistStreamBinaryOpenOrThrow(name, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS);
  CLzisFile* writer =
      new (std::nothrow) CLzisFile(stored, kLzisSaveBlockSize, kLzisSaveLevel, true);
  if (!writer) {
    delete stored;
    Throw(ERR_NOTENOUGHMEM);
  }
  if (!writer->IsOpen()) {
    delete writer;
    Throw(ERR_OPENFAIL);
  }
  file = writer;
  ownsFile = 1;
}

void CZNPersistStreamSave::Close() {
  const char* error = file ? file->Flush() : nullptr;
  ReleaseFile();
  if (error) Throw(error);
}

void CZNPersistStreamSave::ReleaseFile() {
  if (file && ownsFile) delete file;
  file = nullptr;
  ownsFile = 0;
  m_written.Clear();
}

void CZNPersistStreamSave::WriteBytes(const void* data, uint32_t count) {
  if (!file) Throw(ERR_NOTREADY);
  uint32_t written = 0;
  if (const char* error = file->Write(data, count, &written)) Throw(error);
  if (written != count) Throw(ERR_WRITEFAIL);
}

void CZNPersistStreamSave::PersistHandle(uint16_t* value, const char* tag) {
  PersistWord(value, tag);
}

void CZNPersistStreamSave::PersistPoint(TPoint* value, const char*) {
  uint8_t bytes[8];
  PutLE(bytes, static_cast<uint32_t>(value->x), 4);
  PutLE(bytes + 4, static_cast<uint32_t>(value->y), 4);
  WriteBytes(bytes, 8);
}

void CZNPersistStreamSave::PersistMemory(void* data, uint32_t count, const char*) {
  if (count) WriteBytes(data, count);
}

void CZNPersistStreamSave::PersistString(std::string* value, const char*) {
  if (value->size() > 0xFFFFFFFFu) Throw(ERR_BADPARAMS);
  const uint32_t length = static_cast<uint32_t>(value->size());
  uint8_t bytes[4];
  PutLE(bytes, length, 4);
  WriteBytes(bytes, 4);
  if (length) WriteBytes(value->data(), length);
}

void CZNPersistStreamSave::PersistConstCString(const char** value, const char*) {
  const char* text = *value ? *value : "";
  const uint32_t length = StrLength(text);
  uint8_t bytes[4];
  PutLE(bytes, length, 4);
  WriteBytes(bytes, 4);
  if (length) WriteBytes(text, length);
}

void CZNPersistStreamSave::PersistCString(char** value, const char* tag) {
  const char* text = *value;
  PersistConstCString(&text, tag);
}

void CZNPersistStreamSave::PersistChar(int8_t* value, const char*) { WriteBytes(value, 1); }

void CZNPersistStreamSave::PersistByte(uint8_t* value, const char*) { WriteBytes(value, 1); }

void CZNPersistStreamSave::PersistWord(uint16_t* value, const char*) {
  uint8_t bytes[2];
  PutLE(bytes, *value, 2);
  WriteBytes(bytes, 2);
}

void CZNPersistStreamSave::PersistFloat(float* value, const char*) {
  uint32_t bits;
  MemCopy(&bits, value, 4);
  uint8_t bytes[4];
  PutLE(bytes, bits, 4);
  WriteBytes(bytes, 4);
}

void CZNPersistStreamSave::PersistDword(uint32_t* value, const char*) {
  uint8_t bytes[4];
  PutLE(bytes, *value, 4);
  WriteBytes(bytes, 4);
}

void CZNPersistStreamSave::PersistLong(int32_t* value, const char* tag) {
  PersistDword(reinterpret_cast<uint32_t*>(value), tag);
}

void CZNPersistStreamSave::PersistInt(int32_t* value, const char* tag) {
  PersistDword(reinterpret_cast<uint32_t*>(value), tag);
}

CZNPersistent* CZNPersistStreamSave::PersistObject(CZNPersistent* object, const char*, uint32_t) {
  if (!object) {
    uint16_t pid = kNullObject;
    PersistWord(&pid, "pid");
    return nullptr;
  }
  if (uint32_t seen = m_written.Find(object); seen != PointerIndex::kNone) {
    uint16_t pid = kBackReference;
    PersistWord(&pid, "pid");
    uint32_t index = seen;
    PersistDword(&index, "dw");
    return object;
  }
  uint16_t pid =
      g_classRegistry ? g_classRegistry->FindClassId(object->GetClassName()) : kNoClassId;
  if (pid == kNoClassId) Throw(ERR_BADPARAMS);
  DepthGuard depth(&m_depth);
  m_written.Insert(object, m_written.Size());
  PersistWord(&pid, "pid");
  object->Persist(this);
  return object;
}

CZNPersistStreamLoad::CZNPersistStreamLoad() {
  loading = 1;
  m_nextLive = g_liveLoadStreams;
  g_liveLoadStreams = this;
}

CZNPersistStreamLoad::~CZNPersistStreamLoad() {
  Close();
  for (CZNPersistStreamLoad** link = &g_liveLoadStreams; *link; link = &(*link)->m_nextLive) {
    if (*link == this) {
      *link = m_nextLive;
      break;
    }
  }
}

void CZNPersistStreamLoad::Attach(CFile* f, bool takeOwnership) {
  Close();
  file = f;
  ownsFile = takeOwnership ? 1 : 0;
}

void CZNPersistStreamLoad::Open(const char* name) {
  Close();
  // The save stream writes compressed files: they read back decompressed
  // whether or not the open hook is installed.
  const char* error = nullptr;
  file = OpenDecompressing(PersistStreamBinaryOpenOrThrow(name, FILE_MODE_READ), FILE_MODE_READ, &error);
  if (!file) Throw(error ? error : ERR_INVALIDFORMAT);
  ownsFile = 1;
  m_name = name ? name : "";
}

void CZNPersistStreamLoad::Close() {
  if (file && ownsFile) delete file;
  file = nullptr;
  ownsFile = 0;
  m_name.clear();
}

void CZNPersistStreamLoad::SetUserValue(int32_t) { Throw(ERR_WHATAMESS); }

void CZNPersistStreamLoad::ExpectTag(const char*) {}

uint32_t CZNPersistStreamLoad::GetRemainingBytes() {
  if (!file) return 0;
  const uint32_t size = file->GetSize();
  const uint32_t position = file->Tell();
  return position < size ? size - position : 0;
}

void CZNPersistStreamLoad::CheckCount(uint32_t count, uint32_t minBytesEach) {
  if (static_cast<uint64_t>(count) * minBytesEach <= GetRemainingBytes()) return;
  // The file ends before what its count claims.
  if (!m_name.empty()) NoteFileReadFailure(m_name.c_str(), ERR_INVALIDFORMAT, true);
  Throw(ERR_INVALIDFORMAT);
}

void CZNPersistStreamLoad::ReadBytes(void* data, uint32_t count) {
  if (!file) Throw(ERR_NOTREADY);
  uint32_t got = 0;
  const char* error = file->Read(data, count, &got);
  if (!error && got == count) return;
  // A short read without an error is a file that ended (a pack's files cut
  // their reads at the end); the reader of the message learns which file
  // ended or failed, which a bare "READFAIL" does not say.
  const bool ended = error == ERR_EOF || !error;
  if (!error) error = ERR_READFAIL;
  if (!m_name.empty()) NoteFileReadFailure(m_name.c_str(), error, ended);
  Throw(error);
}

void CZNPersistStreamLoad::PersistHandle(uint16_t* value, const char* tag) {
  PersistWord(value, tag);
}

void CZNPersistStreamLoad::PersistPoint(TPoint* value, const char* tag) {
  ExpectTag(tag);
  uint8_t bytes[8];
  ReadBytes(bytes, 8);
  value->x = static_cast<int32_t>(GetLE(bytes, 4));
  value->y = static_cast<int32_t>(GetLE(bytes + 4, 4));
}

void CZNPersistStreamLoad::PersistMemory(void* data, uint32_t count, const char* tag) {
  ExpectTag(tag);
  if (count) ReadBytes(data, count);
}

// A text length: read in full (a short read is "READFAIL" like any value),
// then checked against what remains so that no length can ask for a huge
// buffer.
uint32_t CZNPersistStreamLoad::ReadLength(const char* tag) {
  ExpectTag(tag);
  uint8_t bytes[4];
  ReadBytes(bytes, 4);
  const uint32_t length = GetLE(bytes, 4);
  CheckCount(length, 1);
  return length;
}

void CZNPersistStreamLoad::PersistString(std::string* value, const char* tag) {
  const uint32_t length = ReadLength(tag);
  if (length == 0) {
    value->clear();
    return;
  }
  if (m_text.size() < length) m_text.resize(length);
  ReadBytes(m_text.data(), length);
  // A stored text with a zero byte comes back cut at it.
  uint32_t kept = 0;
  while (kept < length && m_text[kept] != '\0') ++kept;
  value->assign(m_text.data(), kept);
}

char* CZNPersistStreamLoad::ReadNewText(const char* tag) {
  const uint32_t length = ReadLength(tag);
  char* text = new (std::nothrow) char[static_cast<uint64_t>(length) + 1];
  if (!text) Throw(ERR_ALLOCFAIL);
  try {
    if (length) ReadBytes(text, length);
  } catch (...) {
    delete[] text;
    throw;
  }
  text[length] = '\0';
  return text;
}

void CZNPersistStreamLoad::PersistConstCString(const char** value, const char* tag) {
  *value = ReadNewText(tag);
}

void CZNPersistStreamLoad::PersistCString(char** value, const char* tag) {
  *value = ReadNewText(tag);
}

void CZNPersistStreamLoad::PersistChar(int8_t* value, const char* tag) {
  ExpectTag(tag);
  ReadBytes(value, 1);
}

void CZNPersistStreamLoad::PersistByte(uint8_t* value, const char* tag) {
  ExpectTag(tag);
  ReadBytes(value, 1);
}

void CZNPersistStreamLoad::PersistWord(uint16_t* value, const char* tag) {
  ExpectTag(tag);
  uint8_t bytes[2];
  ReadBytes(bytes, 2);
  *value = static_cast<uint16_t>(GetLE(bytes, 2));
}

void CZNPersistStreamLoad::PersistFloat(float* value, const char* tag) {
  ExpectTag(tag);
  uint8_t bytes[4];
  ReadBytes(bytes, 4);
  const uint32_t bits = GetLE(bytes, 4);
  MemCopy(value, &bits, 4);
}

void CZNPersistStreamLoad::PersistDword(uint32_t* value, const char* tag) {
  ExpectTag(tag);
  uint8_t bytes[4];
  ReadBytes(bytes, 4);
  *value = GetLE(bytes, 4);
}

void CZNPersistStreamLoad::PersistLong(int32_t* value, const char* tag) {
  PersistDword(reinterpret_cast<uint32_t*>(value), tag);
}

void CZNPersistStreamLoad::PersistInt(int32_t* value, const char* tag) {
  PersistDword(reinterpret_cast<uint32_t*>(value), tag);
}

CZNPersistent* CZNPersistStreamLoad::CreateObject(uint16_t classId) {
  if (m_filter && !m_filter(classId)) Throw(ERR_CLASSNOTALLOWED);
  CZNPersistent* object = g_classRegistry ? g_classRegistry->CreateObject(classId) : nullptr;
  if (!object) {
    // A class id without a factory: damaged data, or a class this build
    // does not have. The log names it; the caller sees a bad file.
    GetLog()->Error("Unknown class id %u in a persist stream", static_cast<uint32_t>(classId));
    Throw(ERR_INVALIDFORMAT);
  }
  try {
    m_createdIndex.Insert(object, static_cast<uint32_t>(m_created.size()));
    m_created.push_back(object);
  } catch (const std::bad_alloc&) {
    m_createdIndex.Erase(object);
    delete object;
    Throw(ERR_ALLOCFAIL);
  }
  return object;
}

CZNPersistent* CZNPersistStreamLoad::PersistObject(CZNPersistent*, const char*, uint32_t) {
  uint16_t pid = 0;
  PersistWord(&pid, "pid");
  if (pid == kNullObject) return nullptr;
  if (pid == kBackReference) {
    uint32_t index = 0;
    PersistDword(&index, "dw");
    if (index >= m_created.size()) Throw(ERR_INVALIDFORMAT);
    return m_created[index];
  }
  DepthGuard depth(&m_depth);
  CZNPersistent* object = CreateObject(pid);
  object->Persist(this);
  return object;
}

CZNPersistent* CZNPersistStreamLoad::GetCreatedObject(uint32_t index) const {
  return index < m_created.size() ? m_created[index] : nullptr;
}

const char* CZNPersistStreamLoad::LoadObject(CZNPersistent** out, const char* tag) {
  *out = nullptr;
  try {
    *out = PersistObject(nullptr, tag);
    return nullptr;
  } catch (CZNPersistException e) {
    DestroyCreatedObjects();
    return e.error;
  } catch (const std::bad_alloc&) {
    DestroyCreatedObjects();
    return ERR_ALLOCFAIL;
  }
}

void CZNPersistStreamLoad::DestroyCreatedObjects() {
  // Each delete may destroy later entries through their owner; their
  // destructors null those slots (ForgetCreatedObject) before we reach them.
  for (size_t i = 0; i < m_created.size(); ++i) {
    if (CZNPersistent* object = m_created[i]) delete object;
  }
}

void ForgetCreatedObject(CZNPersistent* object) {
  for (CZNPersistStreamLoad* s = g_liveLoadStreams; s; s = s->m_nextLive) {
    const uint32_t index = s->m_createdIndex.Find(object);
    if (index == PointerIndex::kNone) continue;
    s->m_created[index] = nullptr;
    s->m_createdIndex.Erase(object);
  }
}
