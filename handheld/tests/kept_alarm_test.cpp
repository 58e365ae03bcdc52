// The alarm kept while the window is closed by a signal: the state file's
// round trip and its damaged forms, and what the next start makes of it.
#include "host_files.hpp"
#include "kept_alarm.hpp"
#include "paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;
using launcher_test::readFile;
using launcher_test::writeFile;

namespace {

// Microseconds in a second, 64 bits wide: 5000 * kS is already past 32 bits.
constexpr std::int64_t kS = 1000000;
constexpr std::int64_t kRtc = 1797488940ll * kS; // 2026-12-17 06:29:00 local

// A folder of the test's own, removed by the destructor even when a failed ASSERT leaves the test
// early.
struct TempDir {
    fs::path path;
    TempDir() {
        // An array, not a pointer to the literal: mkdtemp writes the final name over the X's.
        char tmpl[] = "/tmp/vigilo-kept-alarm-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Standing by at 06:29:00 with the alarm 60 s on (06:30), saved at the host's time 5000 s.
hh::StandbyState standingBy(hh::Power power = hh::Power::Standby) {
    // The alarm is 120 counts on for its 60 s, so the counter moves twice a second. The 0 is
    // closedUs, which the file does not keep.
    return {power, hh::Resume{kRtc, 1701608238u, 1701608238u + 120, 0}, 5000 * kS};
}

TEST(KeptAlarm, TheStateFileGoesAndComesBackWhole) {
    TempDir dir;
    // Neither state nor vigilo exists yet, so the first write has to make both folders.
    fs::path file = dir.path / "state/vigilo/standby";
    std::string error;
    // The second pass writes over the first one's file, so replacing an existing state is tried
    // too.
    for (hh::Power power : {hh::Power::Standby, hh::Power::Asleep}) {
        ASSERT_TRUE(hh::writeStandbyState(file, standingBy(power), error)) << error;
        std::optional<hh::StandbyState> back = hh::readStandbyState(file, error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->power, power);
        EXPECT_EQ(back->clocks.rtcUs, kRtc);
        EXPECT_EQ(back->clocks.counter, 1701608238u);
        EXPECT_EQ(back->clocks.alarm, std::optional<std::uint32_t>(1701608238u + 120));
        EXPECT_EQ(back->savedAtUs, 5000 * kS);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "the temporary file is renamed into place, none is left";

    // A folder that cannot be written: said with the file.
    fs::path blocked = dir.path / "file-not-folder";
    // An ordinary file stands where the folder should be, so the write fails whatever the user's
    // permissions, even for root.
    writeFile(blocked, "x");
    EXPECT_FALSE(hh::writeStandbyState(blocked / "standby", standingBy(), error));
    EXPECT_NE(error.find((blocked / "standby").string()), std::string::npos) << error;
}

TEST(KeptAlarm, AMissingOrDamagedFileIsSaidNeverTrusted) {
    TempDir dir;
    fs::path file = dir.path / "standby";
    // Filled beforehand to show that a missing file clears error, since an empty error is what
    // tells "none" from "damaged".
    std::string error = "left over";
    EXPECT_FALSE(hh::readStandbyState(file, error));
    EXPECT_EQ(error, "") << "no file: nothing to say";

    // The same state as standingBy() in the file's own form: the alarm is 1701608238 + 120 =
    // 1701608358, and the saving time 5000 s in µs. The damaged cases are each made from this text
    // or stand on their own.
    std::string good = "vigilo handheld standby 1\npower standby\nrtc_us 1797488940000000\ncounter 1701608238\n"
                       "alarm 1701608358\nsaved_at_us 5000000000\n";
    auto without = [&](const std::string &line) {
        std::string s = good;
        s.erase(s.find(line), line.size());
        return s;
    };
    // Works on a copy, so good stays whole for the next case. Text that good does not hold makes
    // replace throw, so a mistyped case cannot pass unnoticed; erase in without does the same.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // One kind of damage, and a part of the message that must point to it. The cut at 40 bytes
    // falls just after the first line (26) and the power line (14), so the power is read and the
    // clocks are missing.
    struct Case {
        const char *what;
        std::string bytes;
        const char *says;
    } cases[] = {
        {"empty", "", "first line"},
        {"another file", "06:30\n", "first line"},
        {"cut before its clocks", good.substr(0, 40), "clocks"},
        {"no power state", without("power standby\n"), "power"},
        {"power unknown", replaced("power standby", "power off"), "power"},
        {"a word for a number", replaced("counter 1701608238", "counter many"), "clocks"},
        {"a number with trailing bytes", replaced("rtc_us 1797488940000000", "rtc_us 17974x"), "clocks"},
        {"counter too large", replaced("counter 1701608238", "counter 99999999999"), "clocks"},
        {"alarm negative", replaced("alarm 1701608358", "alarm -4"), "alarm"},
        {"a line without a value", good + "garbage\n", "garbage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.bytes);
        EXPECT_FALSE(hh::readStandbyState(file, error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // The undamaged text must be accepted, or the refusals above could all come from a fault in
    // the text they share.
    writeFile(file, good);
    EXPECT_TRUE(hh::readStandbyState(file, error)) << error;
}

TEST(KeptAlarm, TheNextStartGoesOnFromItOrSaysTheAlarmWasMissed) {
    TempDir dir;
    fs::path file = dir.path / "standby";
    // The alarm is due 60 s after the saving. At speed 100, 2 s closed count as 200 s, so it is
    // past due. At speed 1 a late alarm is still taken up to six hours after it was due: 60 +
    // 21600 = 21660 s, so 21659 s resumes and 21661 s does not.
    struct Case {
        const char *what;
        hh::Power power;
        std::int64_t closedS;
        double speed;
        bool resumes;
        const char *says;
    } cases[] = {
        {"closed before the alarm", hh::Power::Standby, 30, 1, true, "the alarm at 06:30 is set"},
        {"closed past the alarm", hh::Power::Standby, 120, 1, true, "the alarm at 06:30 fell due meanwhile"},
        {"past it, at speed 100", hh::Power::Standby, 2, 100, true, "fell due meanwhile"},
        {"just within the limit", hh::Power::Standby, 60 + 6 * 3600 - 1, 1, true, "fell due meanwhile"},
        {"past the limit", hh::Power::Standby, 60 + 6 * 3600 + 1, 1, false, "the alarm at 06:30 was missed"},
        {"a day later", hh::Power::Standby, 24 * 3600, 1, false, "was missed"},
        {"asleep", hh::Power::Asleep, 120, 1, true, "Vigilo's tune will not ring; set the alarm again"},
        {"the host's clock set back", hh::Power::Standby, -100, 1, true, "is set"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Written anew for each case, because resumeKeptAlarm removes the file.
        ASSERT_TRUE(hh::writeStandbyState(file, standingBy(c.power), error)) << error;
        hh::MachineConfig config;
        config.speed = c.speed;
        // The saving was at 5000 s, so the host's time passed here makes the gap exactly closedS.
        std::string said = hh::resumeKeptAlarm(config, file, (5000 + c.closedS) * kS);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(file)) << "the file is used once";
        // An ASSERT, as the checks below read through config.resume, which must hold a value.
        ASSERT_EQ(config.resume.has_value(), c.resumes) << said;
        if (c.resumes) {
            // The clocks come back as they were saved, even with the alarm past due; the time gone
            // by is told in closedUs alone.
            EXPECT_EQ(config.resume->rtcUs, kRtc);
            EXPECT_EQ(config.resume->counter, 1701608238u);
            EXPECT_EQ(config.resume->alarm, std::optional<std::uint32_t>(1701608238u + 120));
            // Host time, not multiplied by speed: 2 s closed at speed 100 give 2000000. A clock
            // set back by 100 s counts as 0, where a plain cast of the negative gap would give a
            // huge unsigned number.
            EXPECT_EQ(config.resume->closedUs, static_cast<std::uint64_t>(std::max<std::int64_t>(c.closedS, 0) * kS));
        }
    }
    // None, and a damaged one: nothing to say, and said with the file; no resume.
    hh::MachineConfig config;
    // The last case's file was removed when it was used, so there is none here.
    EXPECT_EQ(hh::resumeKeptAlarm(config, file, 0), "");
    writeFile(file, "vigilo handheld standby 1\npower standby\n");
    std::string said = hh::resumeKeptAlarm(config, file, 0);
    EXPECT_NE(said.find(file.string() + " is damaged"), std::string::npos) << said;
    EXPECT_NE(said.find("starts afresh"), std::string::npos) << said;
    EXPECT_FALSE(config.resume);
    // A damaged file is removed as well, so the next start does not meet it again.
    EXPECT_FALSE(fs::exists(file));
}

TEST(KeptAlarm, TheStateFolderFollowsXdgStateHome) {
    const char *old = std::getenv("XDG_STATE_HOME"), *oldHome = std::getenv("HOME");
    // Copied before the first setenv, which may make the pointers from getenv invalid; after that,
    // old serves only to tell whether the variable was set.
    std::string kept = old ? old : "", keptHome = oldHome ? oldHome : "";
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(hh::standbyStateFile(), fs::path("/state/vigilo/standby"));
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_STATE_HOME is passed over, and the folder falls back to .local/state under
    // HOME.
    EXPECT_EQ(hh::standbyStateFile(), fs::path("/home/someone/.local/state/vigilo/standby"));
    ::setenv("HOME", keptHome.c_str(), 1);
    // Unset again if it was unset before, rather than left behind as an empty value.
    if (old)
        ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

} // namespace
