// Test helpers for driving a TableReferee: a manual clock, a scripted chance source, a
// temporary ini folder and a wall laid out from the hands a test wants.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/claim_request.h"
#include "rules/table_records.h"
#include "testbed/referee/table_referee.h"
#include "tests/rules/table_support.h"

namespace referee_test {

using table_test::H;
using table_test::M;
using table_test::ManualClock;
using table_test::P;
using table_test::Req;
using table_test::S;
using table_test::ScoreStake;
using table_test::ScriptedRandom;
using table_test::TempFolder;
using table_test::WallBuilder;
using table_test::WinReq;

inline CTableUser User(int32_t id, int32_t score = 1000) {
    CTableUser u;
    u.nUserId = id;
    u.nScore = score;
    return u;
}

inline bool Has(const std::vector<RefereeEvent>& events, RefereeEventKind kind) {
    return std::any_of(events.begin(), events.end(),
                       [&](const RefereeEvent& e) { return e.kind == kind; });
}

inline const RefereeEvent* Find(const std::vector<RefereeEvent>& events, RefereeEventKind kind) {
    for (const RefereeEvent& e : events) {
        if (e.kind == kind)
            return &e;
    }
    return nullptr;
}

}  // namespace referee_test
