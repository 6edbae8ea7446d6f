/*
 * Gives tests a scratch folder and a temporary switch of the working folder. The two classes share
 * no state, but a switch into the scratch folder should be declared after it, so that the old
 * working folder is restored before the scratch folder is deleted.
 */
#include "testsupport/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "dmtest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and tmpl holds the
  // real path afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  // With an error_code a failed removal is ignored; a filesystem exception leaving a destructor
  // would end the program.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

void TempDir::Write(const std::string& rel, const std::string& bytes) const {
  fs::path p = fs::path(m_path) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string& rel) const {
  std::ifstream in(fs::path(m_path) / rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& rel) const {
  return fs::exists(fs::path(m_path) / rel);
}

ScopedChdir::ScopedChdir(const std::string& dir) : m_old(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(m_old, ec);
}
