#include "persist/persist_stream.h"

#include <exception>

#include "persist/persistent.h"

DM_DEFINE_CLASS(CZNPersistStream)

void CZNPersistStream::PersistObjectRef(CZNPersistent& object, const char*) {
  object.Persist(this);
}

void CZNPersistStream::OpenSection(const char*, bool) {}

void CZNPersistStream::CloseSection(const char*, bool) {}

void CZNPersistStream::CheckCount(uint32_t, uint32_t) {}

TPersistSection::TPersistSection(CZNPersistStream* stream, const char* name)
    : TPersistSection(stream, name, false) {}

TPersistSection::TPersistSection(CZNPersistStream* stream, const char* name, bool xmlOnly)
    : m_stream(stream), m_name(name), m_xmlOnly(xmlOnly), m_uncaught(std::uncaught_exceptions()) {
  m_stream->OpenSection(m_name, m_xmlOnly);
}

TPersistSection::~TPersistSection() noexcept(false) {
  // While an exception unwinds the Persist, a second one would terminate the
  // program; the stream is failing anyway, so the section stays open.
  if (std::uncaught_exceptions() > m_uncaught) return;
  m_stream->CloseSection(m_name, m_xmlOnly);
}

namespace {
uint32_t g_loadVersion = kPersistCurrentVersion;
}

void SetPersistLoadVersion(uint32_t version) { g_loadVersion = version; }

uint32_t GetPersistLoadVersion() { return g_loadVersion; }
