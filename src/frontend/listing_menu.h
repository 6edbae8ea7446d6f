// The LAN listing menu: games that answer listing queries on the local
// network, one line "HOST  N/M" per game of this build, and for the
// selected game whether exploration, fog of war, shared control and shared
// support are on. Each visit runs one update of 2000 ms and then lists.
//
// Layout "menuini/gs_browse.ini"; main thread only.
#pragma once

#include <cstdint>

#include "frontend/menu_frame.h"

class CZNGameSpyList;

enum ListingMenuId : uint32_t {
  kListingGames = 0x1006,
  kListingDetails = 0x9000,
  kListingBack = 0x9007,
};

class CUIGameSpyServerList : public CZNUIMenu {
 public:
  DM_DECLARE_CLASS(CUIGameSpyServerList, CZNUIMenu)

  explicit CUIGameSpyServerList(CZNUIMenuFrame* frame = nullptr);
  ~CUIGameSpyServerList() override;
  const char* LoadMenuLayout() override;
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  void FillGameSpyList();
  void ShowGameSpyDetails(int32_t index);
  CZNGameSpyList* List() const { return m_list; }

 private:
  CZNGameSpyList* m_list = nullptr;
};
