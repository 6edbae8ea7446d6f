#include "game/objects/inn.h"

int32_t GetInnCount() { return 0; }
std::string GetInnPath(int32_t) { return {}; }
std::string FindInnPath(const std::string&, const std::string&) { return {}; }
int32_t AddInnRecord(const std::string&) { return -1; }
void RemoveInnRecord(const std::string&) {}
int32_t InnSlotOfPath(const std::string&) { return -1; }
std::string ReadInnName(const std::string&) { return {}; }
void WriteInnName(const std::string&, const std::string&) {}
std::string ReadInnDisplayName(const std::string&) { return {}; }
void WriteInnDisplayName(const std::string&, const std::string&) {}
std::string ReadInnMapFolder(const std::string&) { return {}; }
int32_t ReadInnState(const std::string&) { return kInnHidden; }
void WriteInnState(const std::string&, int32_t) {}
TPoint ReadInnPosition(const std::string&) { return TPoint{0, 0}; }
void WriteInnPosition(const std::string&, const TPoint&) {}
int32_t CheckInnNumber(int32_t, const std::string&, const std::string&) { return -1; }
