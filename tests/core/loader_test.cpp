// The loader: imports bound when their library loads, kernel-only calls
// refused to user mode, the plugin start-up list.
#include "handheld_test.hpp"

#include "devices/storage.hpp"
#include "loader/loader.hpp"
#include "loader/plugin_list.hpp"
#include "pspsdk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace hh::test;

namespace {
Session::Options program(const std::string &path) {
    Session::Options o;
    o.launch = path;
    o.menu = false;
    o.until = 2;
    return o;
}
} // namespace

TEST(Loader, ImportsBindWhenTheirLibraryLoadsAndKernelCallsRefuseUserMode) {
    for (bool withLibrary : {true, false}) {
        Stick stick(false);
        std::filesystem::create_directories(stick.ms0 / "test");
        std::filesystem::copy_file(CORE_IMPORTER_PRX, stick.ms0 / "test/importer.prx");
        if (withLibrary) std::filesystem::copy_file(NOXMOD_PRX, stick.ms0 / "test/NOXMOD.prx");
        Session run(stick, program("ms0:/test/importer.prx"));
        EXPECT_EQ(run.run(), 0);
        unsigned before, driver, syscon, load, after;
        std::string result = stick.read("ms0:/test/result.txt");
        ASSERT_EQ(std::sscanf(result.c_str(), "%X %X %X %X %X", &before, &driver, &syscon, &load, &after), 5) << result;
        EXPECT_EQ(before, 0x8002013Au);
        EXPECT_EQ(driver, 0x80020149u);
        EXPECT_EQ(syscon, 0x80020149u);
        if (withLibrary) {
            EXPECT_LT(load, 0x80000000u);
            EXPECT_LT(after, 0x80000000u); // the counter, now bound
            EXPECT_GT(after, 0u);
        } else {
            EXPECT_EQ(load, 0x80010002u);
            EXPECT_EQ(after, 0x8002013Au);
        }
        // The program ended: its module is gone again.
        EXPECT_EQ(run.calls("sceKernelExitGame").size(), 1u);
    }
}

// The trace shows the calls between modules, with their arguments and
// results, and names the module whose code made each call.
TEST(Loader, TraceShowsCallsBetweenModulesAndWhoseCodeMadeEachCall) {
    Stick stick(false);
    std::filesystem::create_directories(stick.ms0 / "test");
    std::filesystem::copy_file(CORE_IMPORTER_PRX, stick.ms0 / "test/importer.prx");
    std::filesystem::copy_file(NOXMOD_PRX, stick.ms0 / "test/NOXMOD.prx");
    Session run(stick, program("ms0:/test/importer.prx"));
    EXPECT_EQ(run.run(), 0);
    unsigned before, driver, syscon, load, after;
    std::string result = stick.read("ms0:/test/result.txt");
    ASSERT_EQ(std::sscanf(result.c_str(), "%X %X %X %X %X", &before, &driver, &syscon, &load, &after), 5) << result;

    auto reads = run.calls("readClockQor");
    ASSERT_EQ(reads.size(), 2u);
    for (const TraceCall &c : reads) {
        EXPECT_EQ(c.module, "CoreImporter") << c.line;
        EXPECT_EQ(c.args, "") << c.line;
    }
    EXPECT_EQ(reads[0].ret, std::to_string((int)0x8002013A)) << "not yet linked";
    EXPECT_EQ(reads[1].ret, std::to_string(after));
    auto arms = run.calls("writeAlarmQor");
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].module, "CoreImporter");
    EXPECT_EQ(arms[0].args, std::to_string(after + 10));
    EXPECT_EQ(arms[0].ret, "0");

    // The program's own system call is its own; the library's, made inside
    // the imported calls at the same moment, are the library's.
    auto clocks = run.calls("sceSysconReadClock");
    ASSERT_EQ(clocks.size(), 3u);
    EXPECT_EQ(clocks[0].module, "CoreImporter");
    EXPECT_EQ(clocks[0].ret, std::to_string((int)0x80020149));
    EXPECT_EQ(clocks[1].module, "NoxLib");
    EXPECT_EQ(clocks[1].t, reads[1].t);
    EXPECT_EQ(clocks[2].module, "NoxLib");
    EXPECT_EQ(clocks[2].t, arms[0].t);
    auto alarms = run.calls("sceSysconWriteAlarm");
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].module, "NoxLib");
    EXPECT_EQ(alarms[0].args, std::to_string(after + 10));
    // A system library imported by identifier is traced once, by the system.
    auto peeks = run.calls("sceCtrl_driver:PeekBufferPositive");
    ASSERT_EQ(peeks.size(), 1u);
    EXPECT_EQ(peeks[0].module, "CoreImporter");
    EXPECT_TRUE(run.calls("sceCtrl_driver:0xC4AAD55F").empty());
}

// Every function a library offers binds by its name and by its identifier:
// the system's own kernel libraries and a loaded module's alike.
TEST(Loader, EveryExportBindsByNameAndByIdentifier) {
    struct Row {
        const char *library, *name;
        unsigned nid;
        void *byName = nullptr, *byNid = nullptr;
    };
    Row rows[] = {
        {"sceCtrl_driver", "sceCtrlPeekBufferPositive", 0xC4AAD55F},
        {"sceDisplay_driver", "sceDisplayGetFrameBuf", 0xE56B11BA},
        {"NoxLib", "readClockQor", 0xBBEB4E4D},
        {"NoxLib", "writeAlarmQor", 0x90E70699},
        {"NoxLib", "standbyQor", 0x809A6B73},
    };
    Stick stick(false);
    std::filesystem::copy_file(NOXMOD_PRX, stick.ms0 / "NOXMOD.prx");
    Session run(stick, Session::bare(1));
    hh::Machine &m = run.machine();
    SceUID module = -1;
    run.spawn("probe", 0x20, [&] {
        module = pspSdkLoadStartModule("ms0:/NOXMOD.prx", 1);
        for (Row &r : rows) {
            r.byName = m.exportedFunction(r.library, r.name);
            r.byNid = m.exportedFunction(r.library, "", r.nid);
        }
        return 0;
    });
    run.run();
    ASSERT_GE(module, 0) << "loading NOXMOD.prx";
    for (const Row &r : rows) {
        EXPECT_NE(r.byName, nullptr) << r.library << " " << r.name;
        EXPECT_EQ(r.byNid, r.byName) << r.library << " " << r.name << " by identifier 0x" << std::hex << r.nid;
    }
}

// A line of a plugin list as the custom firmware reads it: the path ends at
// the first blank, and after the blanks a '1' starts it; no blank starts it
// too. There is no comment syntax.
TEST(Loader, PluginLineStartsAPathWithoutABlankOrWithOneBeforeAOne) {
    const struct {
        std::string line;
        const char *path; // null: starts nothing
    } cases[] = {
        {"ms0:/a.prx", "ms0:/a.prx"},
        {"ms0:/a.prx 1", "ms0:/a.prx"},
        {"ms0:/a.prx 11", "ms0:/a.prx"},
        {"ms0:/a.prx 10", "ms0:/a.prx"},
        {"ms0:/a.prx 0", nullptr},
        {"ms0:/a.prx 01", nullptr},
        {"ms0:/a.prx x1", nullptr},
        {"ms0:/a.prx ", nullptr},
        {"ms0:/a.prx  \t 1", "ms0:/a.prx"},
        {"ms0:/a.prx\t1", "ms0:/a.prx"},
        {"ms0:/a.prx 1 0", "ms0:/a.prx"},
        {"ms0:/g g.prx 1", nullptr},
        {"ms0:/g 1.prx", "ms0:/g"},
        {"ms0:/a.prx 1\r", "ms0:/a.prx"},
        {"ms0:/a.prx\r", "ms0:/a.prx"},
        {"ms0:/a\r.prx\r \r1", "ms0:/a.prx"},
        {std::string("ms0:/a.prx\0 0", 13), "ms0:/a.prx"},
        {"", nullptr},
        {"\r", nullptr},
        {"   ", nullptr},
        {"  ms0:/a.prx 1", nullptr},
        {"\tms0:/a.prx", nullptr},
        {"1", "1"},
        {"#ms0:/a.prx 1", "#ms0:/a.prx"},
        {"# ms0:/a.prx 1", nullptr},
        {"# 1", "#"},
    };
    for (const auto &c : cases) {
        std::optional<std::string> path = hh::pluginLinePath(c.line);
        EXPECT_EQ(path, c.path ? std::optional<std::string>(c.path) : std::nullopt) << "line \"" << c.line << "\"";
    }
}

// A list's lines end at a newline or after 255 bytes read, carriage returns
// counted: the rest of a longer line is a line of its own.
TEST(Loader, PluginListReadsLinesOfAtMost255Bytes) {
    const std::string p254(254, 'p'), x255(255, 'x');
    const struct {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"ms0:/a.prx 1\nms0:/b.prx 0\r\nms0:/c.prx\r\n\nms0:/d.prx 11", {"ms0:/a.prx", "ms0:/c.prx", "ms0:/d.prx"}},
        {"ms0:/a.prx 1\n\r\r", {"ms0:/a.prx"}},
        {"\r\r\r", {}},
        {x255 + "\nms0:/a.prx", {x255, "ms0:/a.prx"}},
        {x255 + "y 1\n", {x255, "y"}},
        {p254 + " 1\n", {"1"}},
        {"\r" + p254 + " 1\n", {p254}},
        {"\r\r" + p254 + " 1\n", {p254.substr(1), "p"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.size() > 40 ? std::to_string(c.text.size()) + " bytes" : c.text);
        EXPECT_EQ(hh::pluginListPaths(c.text), c.paths);
    }
}

// A list no plugin list could be: longer than 64 KiB, or a pipe that would
// wait for a writer. None is started, and stderr says why.
TEST(Loader, PluginListTooLongOrNotAFileStartsNone) {
    Stick stick(false);
    hh::Storage storage;
    storage.ms0 = stick.ms0;
    std::string longest = "ms0:/a.prx 1\n";
    longest.resize(64 * 1024, '\n');
    stick.write("ms0:/seplugins/vsh.txt", longest);
    EXPECT_EQ(hh::pluginList(storage, hh::kMenuPluginList), std::vector<std::string>{"ms0:/a.prx"});

    stick.write("ms0:/seplugins/vsh.txt", longest + "\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(hh::pluginList(storage, hh::kMenuPluginList).empty());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("vsh.txt is longer than 64 KiB (65537 bytes); no plugin is started"), std::string::npos)
        << said;

    stick.remove("ms0:/seplugins/vsh.txt");
    ASSERT_EQ(::mkfifo(stick.host("ms0:/seplugins/vsh.txt").c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(hh::pluginList(storage, hh::kMenuPluginList).empty());
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("vsh.txt is not a plain file; no plugin is started"), std::string::npos) << said;
}

TEST(Loader, BootStartsEachListedPluginAndSurvivesAMissingOne) {
    Stick stick(false);
    std::filesystem::create_directories(stick.ms0 / "seplugins");
    std::filesystem::copy_file(NOXMOD_PRX, stick.ms0 / "seplugins/lib.prx");
    stick.write("ms0:/seplugins/vsh.txt", "ms0:/seplugins/missing.prx 1\nms0:/seplugins/lib.prx 1\n");
    Session::Options o;
    o.boot = true;
    o.until = 1;
    Session run(stick, o);
    EXPECT_EQ(run.run(), 0);
    EXPECT_NE(run.stderrText.find("plugin ms0:/seplugins/missing.prx not started (error 80010002)"), std::string::npos)
        << run.stderrText;
    EXPECT_FALSE(run.calls("pspDebugScreenInit").empty()); // the menu came up all the same
}

// A module cut short (a copy to the stick broken off) would be mapped past its
// end and crash at the first touch: the plugin is skipped, the program's
// launch refused, and the handheld comes up with its menu.
TEST(Loader, ModulesCutShortAreRefusedBeforeTheyAreMapped) {
    const std::string plugin = "ms0:/seplugins/VigiloPoweroffSupport.prx", eboot = "ms0:/PSP/GAME/Vigilo/EBOOT.prx";
    // The length each module is cut to, from its whole length.
    const std::vector<std::pair<std::string, std::function<std::uintmax_t(std::uintmax_t)>>> cuts = {
        {"10 bytes", [](std::uintmax_t) { return 10; }},
        {"the ELF header", [](std::uintmax_t) { return 64; }},
        {"1000 bytes", [](std::uintmax_t) { return 1000; }},
        {"8000 bytes", [](std::uintmax_t) { return 8000; }},
        {"half", [](std::uintmax_t whole) { return whole / 2; }},
        {"all but the last byte", [](std::uintmax_t whole) { return whole - 1; }},
    };
    for (const auto &[name, length] : cuts) {
        Stick stick;
        for (const std::string &module : {plugin, eboot}) {
            const std::uintmax_t whole = std::filesystem::file_size(stick.host(module));
            ASSERT_LT(length(whole), whole) << name;
            std::filesystem::resize_file(stick.host(module), length(whole));
        }
        Session::Options o;
        o.until = 2;
        Session run(stick, o);
        EXPECT_EQ(run.run(), 0) << name << "\n" << run.stderrText;
        for (const std::string &said :
             {"plugin " + plugin + " not started (error 80020130)", "cannot launch " + eboot + " (error 80020130)"})
            EXPECT_NE(run.stderrText.find(said), std::string::npos) << name << ": " << said << "\n" << run.stderrText;
        EXPECT_FALSE(run.calls("pspDebugScreenInit").empty()) << name << ": the menu came up";
    }
}
