// Storage: flags and codes as on the handheld, paths confined to their roots.
#include "devices/storage.hpp"
#include "handheld_test.hpp"

#include "psperror.h"
#include "pspiofilemgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace hh::test;

namespace {
// Storage calls need a machine but no running thread: they act as the system.
struct StorageTest : ::testing::Test {
    Stick stick{false};
    hh::MachineConfig config() {
        hh::MachineConfig c;
        c.ms0 = stick.ms0;
        c.flash0 = stick.flash0;
        return c;
    }
    hh::Machine machine{config()};
};
} // namespace

TEST_F(StorageTest, FlagsCreateTruncateAppendAndExclude) {
    stick.write("ms0:/data/a.txt", "hello");
    SceUID fd = sceIoOpen("ms0:/data/a.txt", PSP_O_RDONLY, 0777);
    EXPECT_EQ(fd, 3); // descriptors start at 3
    char buf[16] = {};
    EXPECT_EQ(sceIoRead(fd, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_LT(sceIoWrite(fd, "x", 1), 0); // read-only
    EXPECT_EQ(sceIoClose(fd), 0);

    fd = sceIoOpen("ms0:/data/a.txt", PSP_O_WRONLY | PSP_O_APPEND, 0777);
    EXPECT_EQ(sceIoWrite(fd, " you", 4), 4);
    sceIoClose(fd);
    EXPECT_EQ(stick.read("ms0:/data/a.txt"), "hello you");

    fd = sceIoOpen("ms0:/data/a.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    EXPECT_EQ(sceIoWrite(fd, "0730", 4), 4);
    sceIoClose(fd);
    EXPECT_EQ(stick.read("ms0:/data/a.txt"), "0730");

    EXPECT_EQ(sceIoOpen("ms0:/data/a.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0777),
              (SceUID)SCE_ERROR_ERRNO_EEXIST);
    EXPECT_EQ(sceIoOpen("ms0:/data/new.txt", PSP_O_RDONLY, 0777), (SceUID)SCE_ERROR_ERRNO_ENOENT);
    EXPECT_EQ(sceIoOpen("ms0:/nodir/new.txt", PSP_O_WRONLY | PSP_O_CREAT, 0777), (SceUID)SCE_ERROR_ERRNO_ENOENT);
    EXPECT_EQ(sceIoOpen("host0:/etc/passwd", PSP_O_RDONLY, 0777), (SceUID)SCE_KERNEL_ERROR_NODEV);
}

TEST_F(StorageTest, SeekReturnsThePositionAndDescriptorsAreChecked) {
    stick.write("ms0:/f.bin", "0123456789");
    SceUID fd = sceIoOpen("ms0:/f.bin", PSP_O_RDWR, 0777);
    EXPECT_EQ(sceIoLseek(fd, 4, PSP_SEEK_SET), 4);
    EXPECT_EQ(sceIoLseek(fd, 2, PSP_SEEK_CUR), 6);
    EXPECT_EQ(sceIoLseek(fd, -1, PSP_SEEK_END), 9);
    EXPECT_EQ(sceIoLseek(fd, -20, PSP_SEEK_CUR), -1);  // before the start
    EXPECT_EQ(sceIoLseek(fd, 0, PSP_SEEK_CUR), 9);     // and the file stays where it was
    EXPECT_EQ(sceIoLseek(fd, 100, PSP_SEEK_SET), 100); // past the end is allowed
    char c = 0;
    EXPECT_EQ(sceIoRead(fd, &c, 1), 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(sceIoClose(fd), (int)SCE_KERNEL_ERROR_BADF);
    EXPECT_EQ(sceIoRead(99, &c, 1), (int)SCE_KERNEL_ERROR_BADF);
    EXPECT_EQ(sceIoLseek(99, 0, PSP_SEEK_SET), (SceOff)(int)SCE_KERNEL_ERROR_BADF);
}

TEST_F(StorageTest, AtMost64FilesOpen) {
    stick.write("ms0:/f.bin", "x");
    std::vector<SceUID> fds;
    for (int i = 0; i < 64; i++) fds.push_back(sceIoOpen("ms0:/f.bin", PSP_O_RDONLY, 0777));
    EXPECT_EQ(fds.front(), 3);
    EXPECT_EQ(fds.back(), 66);
    EXPECT_EQ(sceIoOpen("ms0:/f.bin", PSP_O_RDONLY, 0777), (SceUID)SCE_KERNEL_ERROR_MFILE);
    sceIoClose(fds[10]);
    EXPECT_EQ(sceIoOpen("ms0:/f.bin", PSP_O_RDONLY, 0777), fds[10]); // the freed number again
}

TEST_F(StorageTest, HostilePathsNeverLeaveTheRoot) {
    // A secret beside the memory stick, and a link inside it that leads out.
    { std::ofstream(stick.dir / "secret.txt") << "secret"; }
    std::filesystem::create_directory_symlink(stick.dir, stick.ms0 / "out");
    std::filesystem::create_symlink(stick.dir / "secret.txt", stick.ms0 / "secret-link");
    stick.write("ms0:/inside.txt", "ok");
    struct Case {
        const char *path;
        int expect; // 0: opens
    } cases[] = {
        {"ms0:/../secret.txt", (int)SCE_ERROR_ERRNO_ENOENT},
        {"ms0:/a/../../secret.txt", (int)SCE_ERROR_ERRNO_ENOENT},
        {"ms0:/out/secret.txt", (int)SCE_ERROR_ERRNO_ENOENT},
        {"ms0:/secret-link", (int)SCE_ERROR_ERRNO_ENOENT},
        {"../secret.txt", (int)SCE_ERROR_ERRNO_ENOENT},
        {"flash0:/../ms0/inside.txt", (int)SCE_ERROR_ERRNO_ENOENT},
        {"ms0:/../../../../../../../etc/passwd", (int)SCE_ERROR_ERRNO_ENOENT},
        {"unknown0:/x", (int)SCE_KERNEL_ERROR_NODEV},
        {"ms0://inside.txt", 0},
        {"ms0:/./x/../inside.txt", 0},
        {"./inside.txt", 0}, // relative to the caller's directory, ms0:/ here
        {"inside.txt", 0},
        {"MS0:/inside.txt", 0},
    };
    for (const Case &c : cases) {
        SceUID fd = sceIoOpen(c.path, PSP_O_RDONLY, 0777);
        if (c.expect == 0) {
            EXPECT_GE(fd, 3) << c.path;
            char buf[8] = {};
            EXPECT_EQ(sceIoRead(fd, buf, 7), 2) << c.path;
            EXPECT_STREQ(buf, "ok") << c.path;
            sceIoClose(fd);
        } else {
            EXPECT_EQ(fd, (SceUID)c.expect) << c.path;
        }
    }
    // Writing through a hostile path never creates anything outside.
    EXPECT_LT(sceIoOpen("ms0:/../created.txt", PSP_O_WRONLY | PSP_O_CREAT, 0777), 0);
    EXPECT_LT(sceIoOpen("ms0:/out/created.txt", PSP_O_WRONLY | PSP_O_CREAT, 0777), 0);
    EXPECT_FALSE(std::filesystem::exists(stick.dir / "created.txt"));
}

// An installed flash links its fonts to the system's font folder: a flash
// link may lead there and nowhere else outside, a memory stick link never.
TEST(StorageLinks, OnlyTheFlashReachesTheSystemFontsThroughLinks) {
    namespace fs = std::filesystem;
    for (bool fontsGiven : {true, false}) {
        Stick stick{false};
        const fs::path fonts = stick.dir / "fonts", beside = stick.dir / "fonts-beside";
        fs::create_directories(fonts);
        fs::create_directories(beside);
        { std::ofstream(fonts / "DejaVuSans.ttf") << "ok"; }
        { std::ofstream(beside / "face.ttf") << "ok"; }
        { std::ofstream(stick.dir / "secret.txt") << "ok"; }
        fs::create_directories(stick.flash0 / "font");
        fs::create_symlink(fonts / "DejaVuSans.ttf", stick.flash0 / "font/ltn0.pgf");
        fs::create_directory_symlink(fonts, stick.flash0 / "fonts");
        fs::create_symlink(beside / "face.ttf", stick.flash0 / "font/ltn4.pgf");
        fs::create_symlink(fonts / "../secret.txt", stick.flash0 / "font/ltn8.pgf");
        fs::create_symlink(fonts / "DejaVuSans.ttf", stick.ms0 / "ltn0.pgf");
        hh::MachineConfig config;
        config.ms0 = stick.ms0;
        config.flash0 = stick.flash0;
        config.systemFonts = fontsGiven ? fonts : fs::path();
        hh::Machine machine{config};
        const int refused = (int)SCE_ERROR_ERRNO_ENOENT;
        const struct {
            const char *path;
            int expect; // 0: opens and reads "ok"
        } cases[] = {
            {"flash0:/font/ltn0.pgf", fontsGiven ? 0 : refused},
            {"flash0:/fonts/DejaVuSans.ttf", fontsGiven ? 0 : refused},
            {"flash0:/font/ltn4.pgf", refused}, // a folder whose name only starts like the fonts'
            {"flash0:/font/ltn8.pgf", refused}, // through the fonts, out again
            {"flash0:/fonts/../../secret.txt", refused},
            {"ms0:/ltn0.pgf", refused},
        };
        for (const auto &c : cases) {
            SceUID fd = sceIoOpen(c.path, PSP_O_RDONLY, 0777);
            if (c.expect == 0) {
                EXPECT_GE(fd, 3) << c.path << " fonts given: " << fontsGiven;
                char buf[4] = {};
                EXPECT_EQ(sceIoRead(fd, buf, 3), 2) << c.path;
                EXPECT_STREQ(buf, "ok") << c.path;
                sceIoClose(fd);
            } else {
                EXPECT_EQ(fd, (SceUID)c.expect) << c.path << " fonts given: " << fontsGiven;
                if (fd >= 0) sceIoClose(fd);
            }
        }
        // The fonts stay read-only through the flash.
        if (fontsGiven) { EXPECT_EQ(sceIoOpen("flash0:/font/ltn0.pgf", PSP_O_WRONLY, 0777), (SceUID)0x8001000D); }
    }
}

TEST_F(StorageTest, NamesAreFoundWhateverTheirCaseAndKeepTheCaseTheyWereCreatedWith) {
    stick.write("ms0:/PSP/GAME/Vigilo/Alarm.mp3", "tune");
    stick.write("ms0:/seplugins/ALARM.WAV", "beep");
    stick.write("ms0:/twins/a.txt", "lower");
    stick.write("ms0:/twins/A.TXT", "upper");
    struct Case {
        const char *path;
        const char *content; // null: not found
    } cases[] = {
        {"ms0:/PSP/GAME/Vigilo/Alarm.mp3", "tune"},
        {"ms0:/psp/game/vigilo/ALARM.MP3", "tune"},
        {"ms0:/Psp/Game/VIGILO/alarm.Mp3", "tune"},
        {"ms0:/seplugins/alarm.wav", "beep"},
        {"ms0:/SEPLUGINS/Alarm.Wav", "beep"},
        {"ms0:/seplugins/alarm.wa", nullptr},
        {"ms0:/seplugins/alarm.wav.", nullptr},
        {"ms0:/twins/a.txt", "lower"}, // the exact name first
        {"ms0:/twins/A.TXT", "upper"},
        {"ms0:/twins/A.txt", "upper"}, // else the first in name order
    };
    for (const Case &c : cases) {
        SceUID fd = sceIoOpen(c.path, PSP_O_RDONLY, 0777);
        if (!c.content) {
            EXPECT_EQ(fd, (SceUID)SCE_ERROR_ERRNO_ENOENT) << c.path;
            continue;
        }
        ASSERT_GE(fd, 3) << c.path;
        char buf[16] = {};
        sceIoRead(fd, buf, sizeof buf - 1);
        EXPECT_STREQ(buf, c.content) << c.path;
        sceIoClose(fd);
    }

    // A new file keeps the case it was created with; any case finds it again.
    SceUID fd = sceIoOpen("ms0:/SEPLUGINS/VGPoweroffSupport.Qor", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    ASSERT_GE(fd, 3);
    sceIoWrite(fd, "0630", 4);
    sceIoClose(fd);
    fd = sceIoOpen("ms0:/seplugins/vgpoweroffsupport.qor", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    ASSERT_GE(fd, 3);
    sceIoWrite(fd, "0715", 4);
    sceIoClose(fd);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(stick.ms0 / "seplugins"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ALARM.WAV", "VGPoweroffSupport.Qor"}));
    EXPECT_EQ(stick.read("ms0:/seplugins/VGPoweroffSupport.Qor"), "0715");
    EXPECT_EQ(sceIoRemove("ms0:/Seplugins/alarm.WAV"), 0);
    EXPECT_FALSE(std::filesystem::exists(stick.ms0 / "seplugins/ALARM.WAV"));
}

TEST_F(StorageTest, CreatedFilesAndFoldersHaveOrdinaryModes) {
    mode_t old = ::umask(022);
    SceUID fd = sceIoOpen("ms0:/new.txt", PSP_O_WRONLY | PSP_O_CREAT, 0777);
    int made = sceIoMkdir("ms0:/NEWDIR", 0777);
    ::umask(old);
    ASSERT_GE(fd, 3);
    sceIoClose(fd);
    EXPECT_EQ(made, 0);
    struct stat st {};
    ASSERT_EQ(::stat((stick.ms0 / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((stick.ms0 / "NEWDIR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(StorageTest, TheSystemFlashIsReadOnly) {
    { std::ofstream(stick.flash0 / "ltn0.pgf") << "font"; }
    const int denied = (int)0x8001000D;
    EXPECT_EQ(sceIoOpen("flash0:/ltn0.pgf", PSP_O_WRONLY, 0777), (SceUID)denied);
    EXPECT_EQ(sceIoOpen("flash0:/ltn0.pgf", PSP_O_RDWR, 0777), (SceUID)denied);
    EXPECT_EQ(sceIoOpen("flash0:/new.bin", PSP_O_WRONLY | PSP_O_CREAT, 0777), (SceUID)denied);
    EXPECT_EQ(sceIoOpen("flash0:/ltn0.pgf", PSP_O_RDONLY | PSP_O_TRUNC, 0777), (SceUID)denied);
    EXPECT_EQ(sceIoRemove("flash0:/ltn0.pgf"), denied);
    EXPECT_EQ(sceIoMkdir("flash0:/dir", 0777), denied);
    SceUID fd = sceIoOpen("FLASH0:/LTN0.PGF", PSP_O_RDONLY, 0777);
    EXPECT_GE(fd, 3);
    sceIoClose(fd);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stick.flash0), {}), 1);
    EXPECT_EQ(sceIoRename("flash0:/ltn0.pgf", "ltn9.pgf"), denied);
}

// What the host's file system says, as a program on the device hears it.
TEST(StorageErrors, HostErrorsGiveTheDeviceCodes) {
    const struct {
        int hostErrno;
        unsigned code;
    } cases[] = {
        {ENOSPC, SCE_ERROR_ERRNO_ENOSPC}, {EACCES, SCE_ERROR_ERRNO_EACCES},  {EROFS, SCE_ERROR_ERRNO_EACCES},
        {ENOENT, SCE_ERROR_ERRNO_ENOENT}, {ENOTDIR, SCE_ERROR_ERRNO_ENOENT}, {EISDIR, SCE_ERROR_ERRNO_EISDIR},
        {EIO, SCE_ERROR_ERRNO_EIO},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<unsigned>(hh::errnoCode(c.hostErrno)), c.code) << std::strerror(c.hostErrno);
}

TEST_F(StorageTest, RenameKeepsTheFolderAndNeverReplaces) {
    stick.write("ms0:/seplugins/a.new", "0730");
    stick.write("ms0:/seplugins/taken", "0615");
    struct Case {
        const char *from, *to;
        int expect;
        const char *where; // where the file is afterwards; null: unchanged
    } cases[] = {
        {"ms0:/seplugins/a.new", "ms0:/seplugins/taken", (int)SCE_ERROR_ERRNO_EEXIST, nullptr},
        {"ms0:/seplugins/a.new", "TAKEN", (int)SCE_ERROR_ERRNO_EEXIST, nullptr}, // in any case
        {"ms0:/seplugins/a.new", "ms0:/seplugins/a.new", (int)SCE_ERROR_ERRNO_EEXIST, nullptr},
        {"ms0:/seplugins/none", "ms0:/seplugins/b", (int)SCE_ERROR_ERRNO_ENOENT, nullptr},
        {"ms0:/seplugins/a.new", "flash0:/a", (int)SCE_KERNEL_ERROR_XDEV, nullptr},
        {"ms0:/seplugins/a.new", "ms0:/seplugins/", (int)SCE_ERROR_ERRNO_EINVAL, nullptr},
        {"ms0:/seplugins/a.new", "ms0:/elsewhere/b", 0, "ms0:/seplugins/b"}, // the folder part is ignored
        {"ms0:/seplugins/b", "c", 0, "ms0:/seplugins/c"},
    };
    std::string at = "ms0:/seplugins/a.new";
    for (const Case &c : cases) {
        EXPECT_EQ(sceIoRename(c.from, c.to), c.expect) << c.from << " -> " << c.to;
        if (c.where) at = c.where;
        EXPECT_EQ(stick.read(at), "0730") << c.to;
        EXPECT_EQ(stick.read("ms0:/seplugins/taken"), "0615");
    }
    EXPECT_FALSE(stick.exists("ms0:/elsewhere/b"));
    EXPECT_FALSE(stick.exists("ms0:/seplugins/a.new"));
}

// FAT holds only folders and plain files: a pipe (or any other special file)
// in the host folder is refused as a folder is, at once, whatever the flags,
// where opening it would wait for a writer and stop the whole handheld.
TEST_F(StorageTest, APipeIsRefusedLikeAFolder) {
    ASSERT_EQ(::mkfifo((stick.ms0 / "seplugins.fifo").c_str(), 0644), 0);
    std::filesystem::create_directories(stick.ms0 / "folder");
    for (const char *path : {"ms0:/seplugins.fifo", "ms0:/SEPLUGINS.FIFO", "ms0:/folder"})
        for (int flags : {PSP_O_RDONLY, PSP_O_WRONLY, PSP_O_RDWR | PSP_O_CREAT}) {
            SCOPED_TRACE(std::string(path) + " flags " + std::to_string(flags));
            EXPECT_EQ(sceIoOpen(path, flags, 0777), (SceUID)SCE_ERROR_ERRNO_EISDIR);
        }
}

// The test hook for a failing stick: a refused change changes nothing, and a
// refused close still gives the descriptor back.
TEST_F(StorageTest, ARefusedChangeChangesNothing) {
    stick.write("ms0:/a.txt", "0630");
    std::vector<std::string> asked;
    machine.setStorageFault([&](const std::string &call, const std::string &path) {
        asked.push_back(call + " " + path);
        return call == "sceIoOpen" ? 0 : (int)SCE_ERROR_ERRNO_EIO;
    });
    SceUID fd = sceIoOpen("ms0:/a.txt", PSP_O_WRONLY | PSP_O_APPEND, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "99", 2), (int)SCE_ERROR_ERRNO_EIO);
    EXPECT_EQ(sceIoClose(fd), (int)SCE_ERROR_ERRNO_EIO);
    EXPECT_EQ(sceIoClose(fd), (int)SCE_KERNEL_ERROR_BADF);
    EXPECT_EQ(sceIoRemove("ms0:/a.txt"), (int)SCE_ERROR_ERRNO_EIO);
    EXPECT_EQ(sceIoRename("ms0:/a.txt", "b.txt"), (int)SCE_ERROR_ERRNO_EIO);
    EXPECT_EQ(sceIoMkdir("ms0:/d", 0777), (int)SCE_ERROR_ERRNO_EIO);
    EXPECT_EQ(stick.read("ms0:/a.txt"), "0630");
    EXPECT_FALSE(stick.exists("ms0:/b.txt"));
    EXPECT_FALSE(stick.exists("ms0:/d"));
    // Reads change nothing and are not asked about.
    fd = sceIoOpen("ms0:/a.txt", PSP_O_RDONLY, 0777);
    char buf[4];
    EXPECT_EQ(sceIoRead(fd, buf, 4), 4);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"sceIoOpen ms0:/a.txt", "sceIoWrite ms0:/a.txt", "sceIoClose ms0:/a.txt",
                                        "sceIoRemove ms0:/a.txt", "sceIoRename ms0:/a.txt", "sceIoMkdir ms0:/d"}));
}

// ------------------------------------------------------------ durability

namespace {
// The host calls that make the stick durable, logged, and the one named
// failing with its errno; the host's own again at the end.
struct HostOps {
    std::vector<std::string> log;
    std::string failing;
    int error = 0;
    HostOps() {
        hh::hostFileOps() = {[this](int fd) { return step("sync file", fd, ::fsync); },
                             [this](int fd) { return step("sync folder", fd, ::fsync); },
                             [this](int fd) { return step("close file", fd, ::close); }};
    }
    ~HostOps() { hh::hostFileOps() = {}; }
    int step(const char *name, int fd, int (*host)(int)) {
        log.push_back(name);
        if (host(fd) == 0 && failing != name) return 0; // a failed close is still closed
        errno = failing == name ? error : errno;
        return -1;
    }
};

// Writes "0715" to path (opened with flags) and closes it; the close's answer.
// Whatever it is, the descriptor is given back.
int writeAndClose(const char *path, int flags) {
    SceUID fd = sceIoOpen(path, flags, 0777);
    if (fd < 0) return fd;
    if (flags & (PSP_O_WRONLY | PSP_O_RDWR)) sceIoWrite(fd, "0715", 4);
    int closed = sceIoClose(fd);
    EXPECT_EQ(sceIoClose(fd), (int)SCE_KERNEL_ERROR_BADF) << path;
    return closed;
}

const int kWrite = PSP_O_WRONLY | PSP_O_TRUNC, kCreate = PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC;

struct StorageDurability : StorageTest {
    void SetUp() override {
        stick.write("ms0:/seplugins/a.txt", "0630");
        stick.write("ms0:/seplugins/b.txt", "0645");
    }
};
} // namespace

// A change is on the host's disk when its call returns, as on the device: a
// written file before its descriptor is closed, and a folder whose names
// changed (a file made, removed or renamed, a folder made) after the change.
// A host crash then loses nothing the program was told is stored.
TEST_F(StorageDurability, AChangeReachesTheHostsDiskBeforeItsCallReturns) {
    const struct {
        const char *what;
        std::function<int()> call;
        std::vector<std::string> host; // the host's calls, in order
    } cases[] = {
        {"a written file closed",
         [] { return writeAndClose("ms0:/seplugins/a.txt", kWrite); },
         {"sync file", "close file"}},
        {"a file made and closed",
         [] { return writeAndClose("ms0:/seplugins/new.txt", kCreate); },
         {"sync file", "close file", "sync folder"}},
        {"a file only read", [] { return writeAndClose("ms0:/seplugins/a.txt", PSP_O_RDONLY); }, {"close file"}},
        {"a remove", [] { return sceIoRemove("ms0:/seplugins/b.txt"); }, {"sync folder"}},
        {"a rename", [] { return sceIoRename("ms0:/seplugins/a.txt", "c.txt"); }, {"sync folder"}},
        {"a folder made", [] { return sceIoMkdir("ms0:/saves", 0777); }, {"sync folder"}},
    };
    for (const auto &c : cases) {
        HostOps ops;
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(ops.log, c.host) << c.what;
    }
}

// A host that cannot make a change durable (a failing disk, a full one, a
// network folder that reports its write errors late) fails the call, so that
// the program does not count on what may be lost; the descriptor is given
// back all the same.
TEST_F(StorageDurability, AChangeTheHostCannotMakeDurableFailsItsCall) {
    const struct {
        const char *what;
        const char *failing;
        int error;
        std::function<int()> call;
        int expect;
    } cases[] = {
        {"a written file's sync", "sync file", EIO, [] { return writeAndClose("ms0:/seplugins/a.txt", kWrite); },
         (int)SCE_ERROR_ERRNO_EIO},
        {"a written file's sync, disk full", "sync file", ENOSPC,
         [] { return writeAndClose("ms0:/seplugins/a.txt", kWrite); }, (int)SCE_ERROR_ERRNO_ENOSPC},
        {"a written file's close", "close file", EIO, [] { return writeAndClose("ms0:/seplugins/a.txt", kWrite); },
         (int)SCE_ERROR_ERRNO_EIO},
        {"a read file's close: nothing to lose", "close file", EIO,
         [] { return writeAndClose("ms0:/seplugins/a.txt", PSP_O_RDONLY); }, 0},
        {"the folder of a file made", "sync folder", EIO,
         [] { return writeAndClose("ms0:/seplugins/new.txt", kCreate); }, (int)SCE_ERROR_ERRNO_EIO},
        {"the folder after a remove", "sync folder", EIO, [] { return sceIoRemove("ms0:/seplugins/b.txt"); },
         (int)SCE_ERROR_ERRNO_EIO},
        {"the folder after a rename", "sync folder", EIO, [] { return sceIoRename("ms0:/seplugins/a.txt", "c.txt"); },
         (int)SCE_ERROR_ERRNO_EIO},
        {"the folder after a folder made", "sync folder", EIO, [] { return sceIoMkdir("ms0:/saves", 0777); },
         (int)SCE_ERROR_ERRNO_EIO},
    };
    for (const auto &c : cases) {
        SetUp(); // each case on the files as they were
        HostOps ops;
        ops.failing = c.failing;
        ops.error = c.error;
        EXPECT_EQ(c.call(), c.expect) << c.what;
    }
}
