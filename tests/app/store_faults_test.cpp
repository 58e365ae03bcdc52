// Storing the alarm time when the memory stick fails part way: at each change
// the store makes, a stick that fails from then on (power lost) or once (a
// bad write); afterwards the wake-alarm plugin rings at the previous time or
// the new one and Alarm Setup opens at the same one. Also a store that fails
// on its own, and a stick holding two alarm time files of different case.
#include "devices/storage.hpp"
#include "handheld_test.hpp"

#include <psperror.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using namespace hh::test;

namespace {

const char *const kAlarmFile = "ms0:/seplugins/VGPoweroffSupport.Qor";
const char *const kNewFile = "ms0:/seplugins/VGPoweroffSupport.new";

// The previous time; the new one is three steps of UP from it (one press).
const char *const kPrevious = "0001";
const int kNewMinute = 4; // 00:04

// Every change a store makes, in order: as the stick's fault hook sees them.
struct Change {
    std::string call, path;
    bool operator==(const Change &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Change &c) { return os << c.call << " " << c.path; }

Session::Options at(const std::string &clock, double until, bool boot = false) {
    Session::Options o;
    o.clock = "2026-12-17 " + clock;
    o.until = until;
    o.boot = boot;
    o.menu = boot;
    return o;
}

// Vigilo from 00:00:00: Alarm Setup at 7 s opens at the stored time or at
// 00:01, UP makes it 00:04, CIRCLE arms it, SELECT stores it and stands by.
struct Arming {
    std::vector<Change> changes;
    bool stoodBy = false;
};
enum class Fault { None, FromThenOn, Once };
Arming armAndStore(const Stick &stick, Fault fault, std::size_t faultAt) {
    Session run(stick, at("00:00:00", 15));
    Arming out;
    run.machine().setStorageFault([&out, fault, faultAt](const std::string &call, const std::string &path) {
        out.changes.push_back({call, path});
        std::size_t n = out.changes.size();
        bool fails = fault == Fault::FromThenOn ? n >= faultAt : fault == Fault::Once && n == faultAt;
        return fails ? (int)SCE_ERROR_ERRNO_EIO : 0;
    });
    run.script("7 press RTRIGGER\n8 press UP\n10 press CIRCLE\n12 press SELECT\n");
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    out.stoodBy = !run.calls("scePowerRequestStandby").empty();
    return out;
}

// The large time Alarm Setup showed last before until (12-hour), as "hh:mm:ss".
std::string alarmSetupTime(const Session &run, double until) {
    static const std::regex time(R"re("(\d\d) : (\d\d)")re"), seconds(R"re(, "(\d\d)"$)re");
    std::string shown;
    std::vector<TraceCall> calls = run.calls("intraFontPrint");
    for (std::size_t i = 0; i + 1 < calls.size(); i++) {
        std::smatch hm, s;
        if (calls[i].module != "Vigilo" || calls[i].t >= us(until)) continue;
        if (!std::regex_search(calls[i].args, hm, time)) continue;
        if (!std::regex_search(calls[i + 1].args, s, seconds)) continue;
        shown = hm[1].str() + ":" + hm[2].str() + ":" + s[1].str();
    }
    return shown;
}

// Whether the plugin rings at a start of the system menu whose clock it reads
// (7 s after power-on) at reading; with Vigilo, also where Alarm Setup opens,
// entered 8 s after a power-on straight into Vigilo (the plugin is the
// menu's: it does not start with a program).
struct Check {
    bool rings = false;
    std::string alarmSetup;
};
Check startAt(const Stick &stick, int hour, int minute, bool withVigilo) {
    char clock[16];
    int s = (hour * 3600 + minute * 60 - 7 + 86400) % 86400;
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    Check out;
    {
        Session menu(stick, at(clock, 10, true));
        EXPECT_EQ(menu.run(), 0) << menu.stderrText;
        for (const TraceCall &c : menu.calls("sceAudioChReserve"))
            if (c.module == "VigiloPoweroffSupport") out.rings = true;
    } // one handheld at a time
    if (!withVigilo) return out;
    Session vigilo(stick, at(clock, 10));
    vigilo.script("8 press RTRIGGER\n");
    EXPECT_EQ(vigilo.run(), 0) << vigilo.stderrText;
    out.alarmSetup = alarmSetupTime(vigilo, 10);
    return out;
}

// ------------------------------------------------------------ the changes

// The changes a store makes, in order, with and without a previous time.
TEST(StoreChanges, AreTheNewFileThenTheRemovesAndTheRename) {
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "previous time" : "first store");
        Stick stick;
        if (previous) stick.write(kAlarmFile, kPrevious);
        Arming a = armAndStore(stick, Fault::None, 0);
        EXPECT_TRUE(a.stoodBy);
        std::vector<Change> expected{{"sceIoOpen", kNewFile},
                                     {"sceIoWrite", kNewFile},
                                     {"sceIoWrite", kNewFile},
                                     {"sceIoClose", kNewFile},
                                     {"sceIoRemove", kAlarmFile}};
        if (previous) expected.push_back({"sceIoRemove", kAlarmFile}); // none of any case is left
        expected.push_back({"sceIoRename", kNewFile});
        expected.push_back({"sceIoRemove", kNewFile}); // a stray new file of another case
        EXPECT_EQ(a.changes, expected);
        EXPECT_EQ(stick.read(kAlarmFile), "0004");
        EXPECT_FALSE(stick.exists(kNewFile));
    }
}

// ------------------------------------------------------------ the table

struct FaultCase {
    bool previous;
    Fault fault;
    std::size_t at; // the change that fails first, counted from 1
};

class StoreFault : public testing::TestWithParam<FaultCase> {};

TEST_P(StoreFault, LeavesThePreviousTimeOrTheNewOne) {
    const FaultCase &c = GetParam();
    Stick stick;
    if (c.previous) stick.write(kAlarmFile, kPrevious);
    Arming a = armAndStore(stick, c.fault, c.at);
    ASSERT_GE(a.changes.size(), c.at) << "the store made fewer changes";

    // Rings at the new time, 00:04; at 00:01, the previous time, whose
    // window also holds 00:00, what a file cut short would read as.
    Check atNew = startAt(stick, 0, kNewMinute, true);
    Check atPrevious = startAt(stick, 0, 1, false);
    const std::string newTime = "12:04:00", previousTime = "12:01:00", none = "12:05:01";
    if (atNew.rings) {
        EXPECT_FALSE(atPrevious.rings);
        EXPECT_EQ(atNew.alarmSetup, newTime);
    } else if (atPrevious.rings) {
        EXPECT_TRUE(c.previous) << "rang at a time nobody set";
        EXPECT_EQ(atNew.alarmSetup, previousTime);
    } else {
        EXPECT_FALSE(c.previous) << "the previous time was lost";
        EXPECT_EQ(atNew.alarmSetup, none) << "Alarm Setup opened at a time nobody set";
    }
    // Standing by means the new time is stored; a store reported as failed
    // leaves nothing that rings at it.
    if (a.stoodBy)
        EXPECT_TRUE(atNew.rings) << "stood by on a time that was not stored";
    else
        EXPECT_FALSE(atNew.rings) << "rang at a time reported as not stored";
}

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> out;
    for (bool previous : {true, false})
        for (Fault f : {Fault::FromThenOn, Fault::Once})
            for (std::size_t at = 1; at <= (previous ? 8u : 7u); at++) out.push_back({previous, f, at});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryChange, StoreFault, testing::ValuesIn(faultCases()),
                         [](const testing::TestParamInfo<FaultCase> &info) {
                             const FaultCase &c = info.param;
                             return std::string(c.previous ? "previous_" : "first_") +
                                    (c.fault == Fault::Once ? "once_at_" : "from_") + std::to_string(c.at);
                         });

// ------------------------------------------------------------ a failed store

// A stick that takes no byte, one that fails to close the new file (what
// was written may not be on it, also when the host's disk could not take it),
// or a folder with the stored file's name, which no remove takes away: no
// confirmation sound, no standby, row 3 shows the code while the Time View
// stays up, what had the stored name stays, and no new file is left that the
// plugin would ring at.
TEST(FailedStore, ShowsItsCodeInRowThreeAndDoesNotStandBy) {
    const struct {
        const char *call; // the one change that fails; "fsync": the host's sync of a closed file
        int code;
        const char *shown; // in row 3
        bool folder;       // the stored name is a folder, and nothing else fails
    } cases[] = {
        {"sceIoWrite", (int)SCE_ERROR_ERRNO_ENOSPC, "0x8001001C -2147418084", false},
        {"sceIoClose", (int)SCE_ERROR_ERRNO_EIO, "0x80010005 -2147418107", false},
        {"fsync", (int)SCE_ERROR_ERRNO_EIO, "0x80010005 -2147418107", false},
        {"", 0, "0x8001000D -2147418099", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder ? "a folder" : c.call);
        struct HostSync {
            explicit HostSync(bool fails) {
                if (fails) hh::hostFileOps().syncFile = [](int) { return errno = EIO, -1; };
            }
            ~HostSync() { hh::hostFileOps() = {}; }
        } hostSync(std::string(c.call) == "fsync");
        Stick stick;
        if (c.folder)
            fs::create_directories(stick.host(kAlarmFile));
        else
            stick.write(kAlarmFile, kPrevious);
        {
            Session run(stick, at("00:00:00", 16));
            run.machine().setStorageFault(
                [&c](const std::string &call, const std::string &) { return call == c.call ? c.code : 0; });
            run.script("7 press RTRIGGER\n8 press UP\n10 press CIRCLE\n12 press SELECT\n");
            ASSERT_EQ(run.run(), 0) << run.stderrText;

            EXPECT_TRUE(run.calls("scePowerRequestStandby").empty());
            EXPECT_EQ(run.machine().power(), hh::Power::On);
            int sounds = 0, rowThree = 0;
            for (const TraceCall &t : run.trace()) {
                if (t.module != "Vigilo") continue;
                if (t.call == "pgeWavPlay" && t.t >= us(12)) sounds++;
                if (t.call == "intraFontPrintf" && t.t >= us(12.5) && t.args.find(", 10, 20, ") != std::string::npos) {
                    EXPECT_NE(t.args.find(c.shown), std::string::npos) << t.args;
                    rowThree++;
                }
            }
            EXPECT_EQ(sounds, 0) << "the confirmation sound played";
            EXPECT_GT(rowThree, 0) << "row 3 was not drawn after the store";
        }
        if (c.folder)
            EXPECT_TRUE(fs::is_directory(stick.host(kAlarmFile)));
        else
            EXPECT_EQ(stick.read(kAlarmFile), kPrevious);
        EXPECT_FALSE(stick.exists(kNewFile));
        EXPECT_FALSE(startAt(stick, 0, kNewMinute, false).rings) << "the plugin rang at the time not stored";
    }
}

// ------------------------------------------------------------ two cases

// FAT finds a name whatever its case; a stick copied from elsewhere may hold
// two alarm time files that differ only in case. Storing leaves one.
TEST(CaseVariants, StoringLeavesOneAlarmTimeFileHoldingTheNewTime) {
    Stick stick;
    stick.write(kAlarmFile, kPrevious);
    stick.write("ms0:/seplugins/vgpoweroffsupport.qor", "0002");
    stick.write("ms0:/seplugins/VGPOWEROFFSUPPORT.NEW", "0003");
    Arming a = armAndStore(stick, Fault::None, 0);
    EXPECT_TRUE(a.stoodBy);
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(stick.host("ms0:/seplugins")))
        if (e.path().filename().string().rfind("VGPoweroffSupport.", 0) == 0 ||
            e.path().filename().string().rfind("vgpoweroffsupport.", 0) == 0 ||
            e.path().filename().string().rfind("VGPOWEROFFSUPPORT.", 0) == 0)
            left.push_back(e.path().filename().string());
    ASSERT_EQ(left, std::vector<std::string>{"VGPoweroffSupport.Qor"});
    EXPECT_EQ(stick.read(kAlarmFile), "0004");
}

} // namespace
