// Shared fixture of the rules-data tests: the script-side fixture with a
// script class tree written in code and loaded into a registry that is the
// game's while the test runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/scriptapi_test_support.h"

namespace gameplay_test {

class RulesTest : public scriptapi_test::GameScriptTest {
 protected:
  void SetUp() override {
    GameScriptTest::SetUp();
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
  }
  void TearDown() override {
    if (g_scRegistry == &registry) g_scRegistry = nullptr;
    registry.Clear();
    GameScriptTest::TearDown();
  }
  // Loads a class tree: (id, parent) pairs, an empty parent for a root.
  void LoadClasses(const std::vector<std::pair<std::string, std::string>>& tree) {
    for (const auto& [id, parent] : tree) {
      std::string body = "<class id='" + id + "' cpp_class='CZNScriptObj'";
      if (!parent.empty()) body += " parent='" + parent + "'";
      body += ">";
      if (parent.empty()) body += "<method sig='idle' vs='s/idle.vs'/>";
      body += "</class>";
      dir.Write("classes/" + id + ".sc.xml", body);
    }
    ASSERT_EQ(registry.LoadAll("classes"), nullptr);
    g_scRegistry = &registry;
  }
  CZNScriptClass* Class(const char* id) { return registry.FindClass(id); }

  CZNSCRegistry registry;
};

}  // namespace gameplay_test
