// A stand-in for the handheld's calls that Vigilo's rules make, linked in the
// handheld's place: an in-memory memory stick, a clock counter, and a log of
// every call in order.
#pragma once
#include "vigilo.h"

#include <map>
#include <string>
#include <vector>

struct FakeHandheld {
    std::map<std::string, std::string> files; // path -> contents
    struct OpenFile {
        std::string path;
        size_t pos = 0;
    };
    std::map<int, OpenFile> open;
    int nextFd = 3;

    long freeBytes = -1;      // what the memory stick still takes; -1: no limit
    SceUID openError = 0;     // when nonzero, what every open answers
    int clock = 100000;       // readClockQor
    int writeAlarmResult = 0; // writeAlarmQor
    int standbyResult = 0;    // standbyQor
    std::vector<std::string> log;

    // Entries of the log that start with prefix.
    std::vector<std::string> calls(const std::string &prefix) const;
};

// The fake that the handheld's calls act on; each test sets its own.
extern FakeHandheld *fake;

// pspTime with only the fields the clock uses.
pspTime hms(int hour, int minutes, int seconds = 0, unsigned int microseconds = 0);

#include <gtest/gtest.h>

// A loop state on the fake handheld: what every test of the application's
// rules starts from.
class AppRulesTest : public testing::Test {
protected:
    FakeHandheld device;
    LoopState s;

    void SetUp() override {
        fake = &device;
        initLoopState(&s);
    }
};
