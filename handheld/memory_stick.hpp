// The memory stick a run uses: a folder named with --ms0; for the window, one
// that persists in the user's data folder, so that the alarm time survives
// like on the device; for a headless run, a fresh copy of the staged image,
// so that the same command gives the same result. Each holds its stick's lock
// (stick_lock.hpp) from before it is seeded to its end: one run per stick.
#pragma once
#include "stick_lock.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace hh {

struct MachineConfig;

class MemoryStick {
public:
    // The folder as given; nothing is copied into it. Null with the reason in
    // error (another run holds it).
    static std::unique_ptr<MemoryStick> given(const std::filesystem::path &dir, std::string &error);
    // dir, created from the image on first use. Later uses add the files the
    // image gained and refresh a file only while it is still the copy made
    // from the image (a record beside dir holds what was copied): a file the
    // user changed, emptied or cut is never overwritten. Each file is copied
    // whole under a name of its own (with the process id), on the disk, then
    // renamed into place; the record names the files about to be copied
    // before the copies start and what was copied once they end, so that a
    // later use completes a seeding that was cut off. Null with the reason in
    // error (another run holds dir).
    static std::unique_ptr<MemoryStick> persistent(const std::filesystem::path &image, const std::filesystem::path &dir,
                                                   std::string &error);
    // A copy of the image in the temporary folder, removed when this ends.
    static std::unique_ptr<MemoryStick> temporary(const std::filesystem::path &image, std::string &error);

    ~MemoryStick();
    MemoryStick(const MemoryStick &) = delete;
    MemoryStick &operator=(const MemoryStick &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    bool isTemporary() const { return temporary_; }
    // One line for the user: which folder, and what becomes of it.
    std::string describe() const;
    // Keeps a temporary stick after this ends (a run that crashed).
    void keep() { temporary_ = false; }

private:
    enum class Kind { Given, Persistent, Temporary };
    MemoryStick(std::filesystem::path dir, std::filesystem::path image, Kind kind, std::unique_ptr<StickLock> lock)
        : dir_(std::move(dir)), image_(std::move(image)), kind_(kind), temporary_(kind == Kind::Temporary),
          lock_(std::move(lock)) {}
    std::filesystem::path dir_, image_;
    Kind kind_;
    bool temporary_;
    std::unique_ptr<StickLock> lock_; // let go last, after a temporary stick is removed
};

// The stick for a run: the folder config names (--ms0); else, for a run a
// person drives, the persistent one in the user's data folder; else a
// temporary copy of the image. Sets config.ms0 to its folder, and
// config.flash0, when not given, to the image's. Null with the reason in error.
std::unique_ptr<MemoryStick> stickForRun(MachineConfig &config, bool personDriven, std::string &error);

} // namespace hh
