// Translation tables: every text the program shows is looked up here.
//
// A table maps a key to its translation. A key is a text, or a text, "@" and
// a context, so one text can be translated differently in different places.
// Lookups fall back from the text with context to the bare text, and from an
// exact match to one ignoring ASCII letter case.
//
// Translation files (and the recorder's file) are XML:
//   <translationtable>
//     <translationtableentry text="key" result="translation" justtext="key2"/>
//   </translationtable>
// Element and attribute names are compared ignoring case; the values are
// stored with the attribute escape scheme (XmlEscape) and unescaped on load.
//
// A table may own a CTextRecorder that remembers every key it had no
// translation for, with the date it was last missed, and writes them to its
// file (same XML form) when it is destroyed, so translators can complete the
// tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "foundation/format.h"
#include "foundation/object.h"
#include "foundation/xml_handler.h"

// Values of CTranslationTable::GetLastStatus.
enum : int32_t {
  TRANSLATE_OK = 0,          // after every lookup
  TRANSLATE_BADPATTERN = 2,  // Format met a malformed pattern
  TRANSLATE_LOADFAILED = 3,  // the last Load / LoadAs failed
};

// The missed keys of a table and their dates ("dd/mm/yyyy", local clock),
// ordered by byte-wise comparison of the keys.
class CTextRecorder : public CObject, public CXmlHandler {
  DM_DECLARE_CLASS(CTextRecorder, CObject)

 public:
  // Longest line of the recorder's file, terminator included: an entry whose
  // key or date does not fit on its line is not recorded.
  static constexpr uint32_t kLineSize = 2048;

  // Reads `fileName` when it exists (a missing or damaged file leaves the
  // entries read so far).
  explicit CTextRecorder(const char* fileName);
  // Writes the file (Save); a failure goes to the log.
  ~CTextRecorder() override;
  CTextRecorder(const CTextRecorder&) = delete;
  CTextRecorder& operator=(const CTextRecorder&) = delete;

  // Records `key` as missed today. False when the key is too long to record.
  bool Record(const char* key);
  // Records `key` with the given date text. False when either does not fit.
  bool RecordOn(const char* key, const char* date);
  // Writes every entry to the file: a temporary file in the same folder is
  // written, flushed and renamed over the old one, so a failed save leaves
  // the old file. Null or the file layer's error name.
  const char* Save();

  const std::map<std::string, std::string>& GetEntries() const { return m_entries; }
  const std::string& GetFileName() const { return m_fileName; }

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;

 private:
  const char* WriteTo(const char* path);

  std::string m_fileName;
  std::map<std::string, std::string> m_entries;
};

class CTranslationTable : public CObject, public CXmlHandler {
  DM_DECLARE_CLASS(CTranslationTable, CObject)

 public:
  // An empty table without recorder; not loaded.
  CTranslationTable();
  // The same with a recorder over `recorderFileName`, which is read now.
  explicit CTranslationTable(const char* recorderFileName);
  // Deletes the recorder, which writes its file.
  ~CTranslationTable() override;
  CTranslationTable(const CTranslationTable&) = delete;
  CTranslationTable& operator=(const CTranslationTable&) = delete;

  // Adds the entries of an XML file (read through the file hooks) to the
  // table, the translation being in the attribute "result" (Load) or in
  // `resultAttribute` (LoadAs). Null on success (the table is then loaded);
  // otherwise the reader's error name, and the table is emptied, not loaded,
  // with status TRANSLATE_LOADFAILED.
  const char* Load(const char* path);
  const char* LoadAs(const char* path, const char* resultAttribute);
  // Empties the table; it is no longer loaded.
  void Clear();

  // The translation of `text` (with `context` when not null or empty). A text
  // without translation, or any text while the table is not loaded, is
  // returned as it is; a loaded table records the miss.
  std::string Translate(const char* text, const char* context = nullptr);
  // Translates the text in `buffer` and copies the translation over it when
  // it fits in size - 1 bytes; otherwise (also for size < 1) the buffer is
  // unchanged. Returns the buffer.
  char* TranslateInPlace(char* buffer, int32_t size, const char* context = nullptr);

  // Builds a message from the translation of `pattern` into `buffer` (at most
  // capacity - 1 bytes and a terminator; nothing when capacity is 0) and
  // returns the buffer. Placeholders: "%%" is '%'; "%dN" / "%DN" the N-th
  // argument (from 1) as a decimal integer; "%sN" / "%SN" the translation of
  // the N-th argument, a text. A malformed placeholder, a missing argument or
  // one of the wrong kind makes the message "Bad parameter at pos P" (P the
  // 0-based position just after the fault in the translated pattern) and the
  // status TRANSLATE_BADPATTERN. A result that is itself a key of the table
  // is translated once more.
  char* FormatV(char* buffer, uint32_t capacity, const char* pattern, const FmtArg* args,
                uint32_t count);
  template <class... Args>
  char* Format(char* buffer, uint32_t capacity, const char* pattern, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      return FormatV(buffer, capacity, pattern, nullptr, 0);
    } else {
      const FmtArg list[] = {FmtArg(args)...};
      return FormatV(buffer, capacity, pattern, list, sizeof...(Args));
    }
  }

  bool IsLoaded() const { return m_loaded; }
  int32_t GetLastStatus() const { return m_lastStatus; }
  CTextRecorder* GetRecorder() const { return m_recorder; }
  uint32_t GetEntryCount() const { return uint32_t(m_exact.size()); }

  // Reading a translation file: entries "translationtableentry".
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;

 private:
  const std::string* Find(const std::string& key) const;
  void Add(const std::string& key, const std::string& translation);
  bool ExpandPattern(const std::string& pattern, const FmtArg* args, uint32_t count,
                     std::string* out, uint32_t limit, int32_t* errorPos);

  CTextRecorder* m_recorder = nullptr;
  bool m_loaded = false;
  int32_t m_lastStatus = TRANSLATE_OK;
  std::unordered_map<std::string, std::string> m_exact;
  std::unordered_map<std::string, std::string> m_folded;  // keys in ASCII lower case
  std::string m_resultAttribute = "result";
};
