// Runs in real time on a stand-in host clock (host_clock.hpp), so that
// nothing really waits: a window as the machine sees it, which notes the host
// time of all it is given, and a run with one.
#pragma once
#include "handheld_test.hpp"
#include "host_clock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace hh::test {

inline constexpr std::uint64_t kFrameUs = 1001000 / 60; // one vblank, rounded down
inline constexpr std::uint64_t kRate = 44100;

// A window with a sound device, as the machine sees it: live, and it notes
// the host time of everything it is given.
struct LiveFrontEnd : hh::FrontEnd {
    std::shared_ptr<HostClock> host;
    struct Frame {
        std::uint64_t timeUs, vblank, hostUs;
        std::int64_t rtcUs;
    };
    struct Sound {
        std::uint64_t hostUs, frames;
        int peak;
        std::int16_t first; // the first sample (left), 0 for silence
    };
    std::vector<Frame> frames;
    std::vector<Sound> sound;
    std::vector<std::uint64_t> polls; // host times input was read at
    bool live() const override { return true; }
    void poll(hh::Machine &) override { polls.push_back(host->since()); }
    bool wantsPixels() const override { return false; }
    void frame(const hh::FrameInfo &f) override {
        if (f.power == hh::Power::On) frames.push_back({f.timeUs, f.vblank, host->since(), f.rtcUs});
    }
    void audio(const std::int16_t *stereo, std::size_t n) override {
        int peak = 0;
        for (std::size_t i = 0; i < 2 * n; i++) peak = std::max(peak, std::abs(static_cast<int>(stereo[i])));
        sound.push_back({host->since(), n, peak, n ? stereo[0] : std::int16_t{0}});
    }
    void audioGap(std::size_t n) override { sound.push_back({host->since(), n, 0, 0}); }
    std::uint64_t soundFrames() const {
        std::uint64_t n = 0;
        for (const Sound &s : sound) n += s.frames;
        return n;
    }
    // The loudest sample given between two host times, in µs since the start.
    int peakBetween(std::uint64_t from, std::uint64_t to) const {
        int peak = 0;
        for (const Sound &s : sound)
            if (s.hostUs >= from && s.hostUs < to) peak = std::max(peak, s.peak);
        return peak;
    }
};

// Every frame a front end that is not live gets (a capture, a test).
struct FrameLog : hh::FrontEnd {
    std::vector<std::uint64_t> vblanks;
    bool wantsPixels() const override { return false; }
    void frame(const hh::FrameInfo &f) override {
        if (f.power == hh::Power::On) vblanks.push_back(f.vblank);
    }
};

// A run on virtual time (stand-in null) or in real time on the stand-in host clock.
struct HostRun {
    Stick stick;
    std::shared_ptr<HostClock> host;
    std::unique_ptr<Session> session;
    LiveFrontEnd live;
    HostRun(bool staged, Session::Options o, std::shared_ptr<HostClock> clock) : stick(staged), host(std::move(clock)) {
        if (host) o.speed = o.speed > 0 ? o.speed : 1;
        session = std::make_unique<Session>(stick, o);
        if (host) {
            session->machine().setWallClock(host);
            live.host = host;
            session->machine().addFrontEnd(&live);
        }
    }
    Session &operator*() { return *session; }
    Session *operator->() { return session.get(); }
};

} // namespace hh::test
