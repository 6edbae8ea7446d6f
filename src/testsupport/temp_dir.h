// Test helper: a fresh temporary folder that is removed with everything in it
// when the object goes out of scope.
#pragma once
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  // Path of a file or folder inside the temporary folder.
  std::string Sub(const std::string& rel) const { return m_path + "/" + rel; }
  // Writes a file (creating missing folders) with the given bytes.
  void Write(const std::string& rel, const std::string& bytes) const;
  // Reads a file's bytes; empty when it does not exist.
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  std::string m_path;
};

// Changes the working folder for the lifetime of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string m_old;
};
