/*
 * Runs a machine inside the test process and gathers what it leaves behind. A Stick supplies the
 * directories, a Session turns its options into a machine configuration, and actions are queued
 * before run() blocks until the machine ends. Sound, screens, stderr text and the trace are then
 * read back. The Stick must outlive the Session's use, since the machine's storage and the trace
 * file lie in its directory. Sound is addressed by frame at 44,100 Hz, scheduled actions by
 * microsecond.
 */
#include "handheld_test.hpp"

#include "front/headless/script.hpp"
#include "pspaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hh::test {

// Rounds instead of cutting, so a product that lands just below a whole number still gives the
// intended microsecond.
std::uint64_t us(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * 1e6)); }

void playTone(double seconds) {
    int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
    static std::int16_t block[2 * 1024];
    // The level is constant, with no zero crossings that would look like gaps in the sound.
    std::fill(std::begin(block), std::end(block), 6000);
    // Only whole blocks are played: 1 second gives 44100 / 1024 = 43 blocks, or 44,032 frames.
    // Less than one block's time, about 0.023 s, plays nothing.
    for (int i = 0; i < static_cast<int>(seconds * 44100 / 1024); i++) sceAudioOutputBlocking(ch, 0x8000, block);
    sceAudioChRelease(ch);
}

// ------------------------------------------------------------ Stick

Stick::Stick(bool staged) {
    char tmpl[] = "/tmp/handheld-test-XXXXXX";
    dir = mkdtemp(tmpl);
    ms0 = dir / "ms0";
    flash0 = dir / "flash0";
    fs::create_directories(ms0);
    fs::create_directories(flash0);
    // Tests work on a copy, so what they write or delete does not touch the built image.
    if (staged) {
        fs::copy(VIGILO_IMAGE_MS0, ms0, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(VIGILO_IMAGE_FLASH0, flash0, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

Stick::~Stick() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    fs::remove_all(dir, ec);
}

// "flash0:/font/a" maps to font/a under flash0; every other device name falls to ms0. Leading
// slashes are stripped because joining an absolute path would discard the directory on the left.
// Without a colon, npos + 1 wraps to 0, so the whole string is taken as a path under ms0.
fs::path Stick::host(const std::string &guest) const {
    auto colon = guest.find(':');
    std::string dev = guest.substr(0, colon), rest = guest.substr(colon + 1);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    return (dev == "flash0" ? flash0 : ms0) / rest;
}

void Stick::write(const std::string &guest, const std::string &bytes) const {
    fs::path p = host(guest);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
// them apart.
std::string Stick::read(const std::string &guest) const {
    std::ifstream in(host(guest), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Stick::exists(const std::string &guest) const { return fs::exists(host(guest)); }
void Stick::remove(const std::string &guest) const { fs::remove(host(guest)); }

// ------------------------------------------------------------ SoundCapture

void SoundCapture::audio(const std::int16_t *stereo, std::size_t frames) {
    // Silence is only counted, so that hours of it cost nothing.
    bool silent = true;
    // The scan stops at the first nonzero sample, and one such sample is enough to store the whole
    // block.
    for (std::size_t i = 0; i < 2 * frames && silent; i++) silent = stereo[i] == 0;
    if (silent) {
        position_ += frames;
        return;
    }
    // A block extends the last chunk only when it follows without a gap: a chunk starting at frame
    // 1000 with 2048 samples ends at 2024. Chunks therefore stay in time order and never overlap.
    if (chunks_.empty() || chunks_.back().start + chunks_.back().lr.size() / 2 != position_)
        chunks_.push_back(Chunk{position_, {}});
    chunks_.back().lr.insert(chunks_.back().lr.end(), stereo, stereo + 2 * frames);
    position_ += frames;
}

// Frames between chunks and frames past the end both give 0.
std::int16_t SoundCapture::sample(std::uint64_t frame) const {
    for (const Chunk &c : chunks_)
        if (frame >= c.start && frame < c.start + c.lr.size() / 2) return c.lr[2 * (frame - c.start)];
    return 0;
}

std::vector<std::int16_t> SoundCapture::stereo(std::uint64_t from, std::uint64_t frames) const {
    std::vector<std::int16_t> out(2 * frames, 0);
    for (const Chunk &c : chunks_) {
        // The output starts as silence and each chunk's overlap is laid over it. For from = 100,
        // frames = 50 and a chunk covering 120 to 200, lo = 120 and hi = 150, so 30 frames land 20
        // frames into the result.
        std::uint64_t lo = std::max(from, c.start), hi = std::min(from + frames, c.start + c.lr.size() / 2);
        if (lo < hi)
            std::copy(c.lr.begin() + 2 * (lo - c.start), c.lr.begin() + 2 * (hi - c.start),
                      out.begin() + 2 * (lo - from));
    }
    return out;
}

double SoundCapture::rms(double from, double to) const {
    std::uint64_t a = static_cast<std::uint64_t>(from * 44100), b = static_cast<std::uint64_t>(to * 44100);
    if (b <= a) return 0;
    double sum = 0;
    for (const Chunk &c : chunks_) {
        std::uint64_t lo = std::max(a, c.start), hi = std::min(b, c.start + c.lr.size() / 2);
        for (std::uint64_t i = lo; i < hi; i++) {
            double v = c.lr[2 * (i - c.start)];
            sum += v * v;
        }
    }
    // The divisor is the full window, so unstored silence lowers the result: a level of 6000 over
    // half the window gives about 4243.
    return std::sqrt(sum / static_cast<double>(b - a));
}

std::vector<std::pair<double, double>> SoundCapture::spans(int threshold, double minGap) const {
    std::vector<std::pair<double, double>> out;
    for (const Chunk &c : chunks_) {
        for (std::size_t i = 0; i < c.lr.size() / 2; i++) {
            // A frame counts as sound when either channel reaches the threshold.
            if (std::abs(c.lr[2 * i]) < threshold && std::abs(c.lr[2 * i + 1]) < threshold) continue;
            double t = static_cast<double>(c.start + i) / 44100.0;
            // The gap runs from the end of the last loud frame, and spans may join across chunks.
            // With 0.01 s, loud frames 0 and 441 merge (440 frames apart), while 0 and 500 make
            // two spans.
            if (!out.empty() && t - out.back().second <= minGap)
                out.back().second = t + 1 / 44100.0;
            else
                out.push_back({t, t + 1 / 44100.0});
        }
    }
    return out;
}

// ------------------------------------------------------------ Session

static DateTime parseClock(const std::string &s) {
    DateTime d;
    // Parts that do not match keep DateTime's initial values. %d reads "08" as decimal 8, where %i
    // would take the leading zero as octal.
    std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second);
    return d;
}

Session::Session(const Stick &stick, Options o) {
    MachineConfig c;
    c.ms0 = stick.ms0;
    c.flash0 = stick.flash0;
    if (!o.clock.empty()) c.clock = parseClock(o.clock);
    if (o.spinLimitSeconds > 0) c.spinLimitSeconds = o.spinLimitSeconds;
    c.virtualTime = o.speed <= 0;
    c.drawAtOnce = o.drawAtOnce;
    if (o.speed > 0) c.speed = o.speed;
    c.untilSeconds = o.until;
    c.systemMenu = o.menu;
    // boot wins over launch; with neither given, MachineConfig's own launch value stands.
    if (o.boot)
        c.launch.clear();
    else if (!o.launch.empty())
        c.launch = o.launch;
    if (o.trace) {
        // The trace lies beside ms0 and flash0, not inside them. With tracing off the path stays
        // empty and trace() returns nothing.
        tracePath_ = stick.dir / "trace.jsonl";
        c.trace = tracePath_;
    }
    machine_ = std::make_unique<Machine>(c);
    // The machine gets a pointer to this member. sound is declared before machine_, so it is
    // destroyed after it.
    machine_->addFrontEnd(&sound);
}

Session::~Session() = default;

void Session::script(const std::string &text) {
    std::string error;
    auto lines = parseScript(text, error);
    // On a bad line the assertion returns from this function only: nothing is scheduled, but the
    // calling test goes on.
    ASSERT_TRUE(lines.has_value()) << error;
    scheduleScript(*machine_, *lines);
}

void Session::at(double seconds, std::function<void(Machine &)> action) {
    machine_->at(us(seconds), std::move(action));
}

void Session::snapshot(double seconds) {
    std::uint64_t t = us(seconds);
    // The rounded microsecond is the key, so screen() needs the same time that was given here; a
    // time without a snapshot yields an empty vector.
    machine_->at(t, [this, t](Machine &m) { screens_[t] = m.screen(); });
}

const std::vector<std::uint32_t> &Session::screen(double seconds) const {
    static const std::vector<std::uint32_t> none;
    auto it = screens_.find(us(seconds));
    return it == screens_.end() ? none : it->second;
}

void Session::spawn(const std::string &name, int priority, std::function<int()> fn, bool userMode) {
    // fn is copied into the action, but whatever it captured by reference must last until run() is
    // over.
    machine_->at(0, [name, priority, fn, userMode](Machine &m) {
        m.startBuiltinThread(userMode ? "test" : "", name, priority, 0x4000, fn);
    });
}

int Session::run() {
    // Capture what the machine says on stderr.
    std::fflush(stderr);
    char tmpl[] = "/tmp/handheld-stderr-XXXXXX";
    // The redirection covers descriptor 2 of the whole process, so other threads' messages are
    // captured too. saved keeps the real stderr for the way back.
    int fd = mkstemp(tmpl), saved = dup(2);
    dup2(fd, 2);
    int status = machine_->run();
    // Buffered text must be flushed before the descriptor is switched back, or it would miss the
    // file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(tmpl);
    std::stringstream s;
    s << in.rdbuf();
    stderrText = s.str();
    close(fd);
    unlink(tmpl);
    return status;
}

static std::string field(const std::string &line, const std::string &key) {
    // Matches the exact spelling with one space after the colon and takes the first hit; a missing
    // key gives an empty string.
    std::string k = "\"" + key + "\": ";
    auto p = line.find(k);
    if (p == std::string::npos) return "";
    p += k.size();
    if (line[p] == '"') {
        auto e = p + 1;
        while (e < line.size() && !(line[e] == '"' && line[e - 1] != '\\')) e++;
        // The quotes are dropped, but escape sequences inside are returned undecoded.
        return line.substr(p + 1, e - p - 1);
    }
    if (line[p] == '[') {
        // Counting depth finds the matching bracket: [1, [2, 3]] yields 1, [2, 3] without the
        // outer pair.
        int depth = 0;
        auto e = p;
        for (; e < line.size(); e++) {
            if (line[e] == '[') depth++;
            if (line[e] == ']' && --depth == 0) break;
        }
        return line.substr(p + 1, e - p - 1);
    }
    auto e = line.find_first_of(",}", p);
    return line.substr(p, e - p);
}

std::vector<TraceCall> Session::trace() const {
    std::vector<TraceCall> out;
    std::ifstream in(tracePath_);
    std::string line;
    while (std::getline(in, line)) {
        TraceCall c;
        // std::stoull throws when "t" is missing or not a number, so every line must carry it.
        c.t = std::stoull(field(line, "t"));
        c.thread = field(line, "thread");
        c.module = field(line, "module");
        c.call = field(line, "call");
        c.args = field(line, "args");
        c.ret = field(line, "ret");
        c.line = line;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<TraceCall> Session::calls(const std::string &name) const {
    std::vector<TraceCall> out;
    // The trace file is read and parsed anew on each call.
    for (auto &c : trace())
        if (c.call == name) out.push_back(c);
    return out;
}

} // namespace hh::test
