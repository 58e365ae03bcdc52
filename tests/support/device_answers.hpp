// Tables of calls and the answers the device gives to them. Each row is run in
// order on one guest thread of a bare handheld; a row's probe makes the call
// (with whatever set-up it needs) and yields the call's result.
#pragma once
#include "handheld_test.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hh::test {

struct Answer {
    std::string call; // the call and its arguments, as the failure message
    std::function<int()> probe;
    std::uint32_t device; // what the device answers
};

// Runs the rows on a thread of a user-mode (or kernel-mode) program and checks
// each answer. before, if given, runs first on the same thread; stage, if
// given, puts files on the memory stick before power-on.
inline void expectDeviceAnswers(const std::vector<Answer> &rows, bool userMode = true,
                                std::function<void()> before = {}, std::function<void(const Stick &)> stage = {}) {
    Stick stick(false);
    if (stage) stage(stick);
    Session run(stick, Session::bare(5));
    std::vector<std::uint32_t> got;
    run.spawn(
        "probe", 0x20,
        [&] {
            if (before) before();
            for (const Answer &row : rows) got.push_back(static_cast<std::uint32_t>(row.probe()));
            return 0;
        },
        userMode);
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(got[i], rows[i].device)
            << rows[i].call << std::hex << ": got 0x" << got[i] << ", the device 0x" << rows[i].device;
}

} // namespace hh::test
