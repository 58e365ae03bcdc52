// The loader: imports bound when their library loads, kernel-only calls
// refused to user mode, the plugin start-up list.
#include "handheld_test.hpp"

#include "kernel/machine_impl.hpp"

#include <gtest/gtest.h>

#include <cstdio>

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

TEST(Loader, PluginListTakesLinesEndingInOne) {
    Stick stick(false);
    stick.write("ms0:/seplugins/vsh.txt",
                "ms0:/a.prx 1\n"
                "ms0:/b.prx 0\n"
                "ms0:/c.prx 1   \n"
                "ms0:/d.prx 1\r\n"
                "   \n"
                "1\n"
                "ms0:/e.prx\n"
                "ms0:/f.prx\t1\n"
                "  ms0:/g g.prx   1\n"
                "ms0:/h.prx 11\n");
    hh::Storage storage;
    storage.ms0 = stick.ms0;
    EXPECT_EQ(hh::pluginList(storage),
              (std::vector<std::string>{"ms0:/a.prx", "ms0:/c.prx", "ms0:/d.prx", "ms0:/f.prx", "ms0:/g g.prx"}));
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
