// The editor's settlement template library: the random maps' template
// library loaded when the editor starts, seen by the map services through
// SettlementTemplateLibrary (ground of template settlements stamped again
// after the brushes changed it) and used by the placement tool to stamp a
// whole template for a building that names one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/map/height_edit.h"

class CZNMap;
class CZNRndMap;

class EditorTemplateLibrary : public SettlementTemplateLibrary {
 public:
  // Takes the library (which may hold no records); `map` null means the
  // current map at each call.
  explicit EditorTemplateLibrary(std::unique_ptr<CZNRndMap> library, CZNMap* map = nullptr);
  ~EditorTemplateLibrary() override;

  int32_t TemplateCount() const override;
  bool ShipyardFootprintBox(int32_t index, TRect* box) const override;
  void Restamp(const std::string& templateName, int32_t x, int32_t y, int32_t player) override;

  // Stamps the template with its objects for the player; null or the
  // library's error name.
  const char* Place(const std::string& templateName, int32_t x, int32_t y, int32_t player);
  CZNRndMap* Library() const { return m_library.get(); }

 private:
  CZNMap* Map() const;
  std::unique_ptr<CZNRndMap> m_library;
  CZNMap* m_map;
};

// The running editor's library, or null outside the editor (the tools then
// stamp nothing again).
EditorTemplateLibrary* GetEditorTemplateLibrary();
// Loads "data/random_map.obj.xml" with "data/random_map.terrain.grid"
// (an unreadable library is logged and leaves an empty one) and makes it
// the editor's; replaces any earlier one.
void LoadEditorTemplateLibrary();
void SetEditorTemplateLibrary(std::unique_ptr<EditorTemplateLibrary> library);
void FreeEditorTemplateLibrary();
