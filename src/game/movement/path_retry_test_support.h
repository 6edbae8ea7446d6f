// Fixture of the path retry tests: the movement fixture with an open 1024 x
// 1024 map, a global pathfinder, the path search's random generator seeded
// 7, and test units (class radius 16, 40-unit steps of 200 ms) and gates
// that the test owns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/random.h"
#include "game/movement/movement_test_support.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_retry.h"
#include "game/objects/gate.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"

class RetryTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    ResetHandles();
    DrawMap(1024, {});
    CreatePathfinder(false);
    random.SetSeed(7);
    SetPathRandom(&random);
  }
  void TearDown() override {
    SetPathRandom(nullptr);
    SetGatesForPaths({});
    units.clear();
    gates.clear();
    MovementTest::TearDown();
    ResetHandles();
  }
  CZNUnit* Unit(int32_t x, int32_t y, int32_t player = 0) {
    units.push_back(std::make_unique<CZNUnit>());
    CZNUnit* u = units.back().get();
    u->classRadius = 16;
    u->walkStepLength = 40;
    u->stepDuration = 200;
    u->dwFlags |= 1u << player;
    u->SetPos(x, y);
    return u;
  }
  CZNPathRetry* Give(CZNUnit* u) {
    auto* r = new CZNPathRetry(u);
    u->SetPath(r);
    return r;
  }
  // Walks the unit until its path ends; the number of steps taken.
  int Walk(CZNUnit* u, int limit = 2000) {
    int n = 0;
    TPoint p;
    int32_t d = u->stepDuration;
    while (n < limit && u->GetPath() && u->GetPath()->NextPoint(&p, &d)) {
      u->SetPos(p.x, p.y);
      u->GetPath()->Advance();
      d = u->stepDuration;
      ++n;
    }
    return n;
  }
  CLcgRandom random;
  std::vector<std::unique_ptr<CZNUnit>> units;
  std::vector<std::unique_ptr<CZNGate>> gates;
};
