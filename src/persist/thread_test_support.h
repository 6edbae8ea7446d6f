// Test helpers of the game-time thread tests: an object that records what
// its threads do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "persist/threadable.h"

// Every run and removal appends "<name>:<id>" or "<name>-<id>" to a shared
// journal, so tests can check the order across objects.
class JournalThreadable : public CZNThreadable {
  DM_DECLARE_CLASS(JournalThreadable, CZNThreadable)

 public:
  JournalThreadable(ThreadManager* manager, std::vector<std::string>* journal,
                    const char* name = "o", uint32_t slots = 4, bool takesHandle = true)
      : CZNThreadable(manager, takesHandle, true), m_journal(journal), m_name(name), m_slots(slots) {
    AllocThreadSlots();
  }
  // The loading form.
  JournalThreadable() = default;

  void OnThread(ThreadRecord* record) override {
    if (m_journal) m_journal->push_back(m_name + ":" + std::to_string(record->threadId));
    if (onThread) onThread(record);
  }
  uint32_t GetThreadCount() override { return m_slots; }
  void OnThreadRemoved(ThreadRecord* record) override {
    if (m_journal) m_journal->push_back(m_name + "-" + std::to_string(record->threadId));
  }

  void SetJournal(std::vector<std::string>* journal, const char* name) {
    m_journal = journal;
    m_name = name;
  }
  void SetSlots(uint32_t slots) { m_slots = slots; }

  std::function<void(ThreadRecord*)> onThread;

 private:
  std::vector<std::string>* m_journal = nullptr;
  std::string m_name = "o";
  uint32_t m_slots = 4;
};

inline const char JournalThreadable::s_className[] = "JournalThreadable";
