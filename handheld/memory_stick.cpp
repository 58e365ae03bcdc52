#include "memory_stick.hpp"
#include "paths.hpp"

#include "devices/fat_names.hpp"
#include "host/machine.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace hh {

namespace {

bool readAll(const fs::path &file, std::string &out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return static_cast<bool>(in) || in.eof();
}

// A fingerprint of a file's bytes (FNV-1a, 64 bits): enough to tell whether a
// copy was changed since it was made.
std::string fingerprint(const std::string &bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// A file being copied has its name, this and the process id until it is
// whole, so that no two processes ever write one partial copy.
const std::string kPartSuffix = ".vigilo-part";

fs::path partOf(const fs::path &file) { return file.string() + kPartSuffix + "." + std::to_string(::getpid()); }

// Whether name is a partial copy of base (any process's, or an older build's
// without the id).
bool isPartOf(const std::string &name, const std::string &base) {
    if (name.size() < base.size() + kPartSuffix.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(base.size(), kPartSuffix.size(), kPartSuffix) != 0)
        return false;
    std::string id = name.substr(base.size() + kPartSuffix.size());
    return id.empty() || (id.size() > 1 && id[0] == '.' && id.find_first_not_of("0123456789", 1) == std::string::npos);
}

// Whether name is a partial copy of some file.
bool isPart(const std::string &name) {
    auto at = name.rfind(kPartSuffix);
    return at != std::string::npos && at > 0 && isPartOf(name, name.substr(0, at));
}

void syncFolder(const fs::path &dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes bytes to file with an ordinary mode (0644, the umask applied): into
// a file of its own beside it, then renamed over it, so that a run killed at
// any point leaves the file as it was or whole. durable: on the disk before
// the rename, and the rename too, so that a host crash does the same.
bool writeFile(const fs::path &file, const std::string &bytes, bool durable, std::string &error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path part = partOf(file);
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && durable && ::fsync(fd) != 0) ok = false;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && ::rename(part.c_str(), file.c_str()) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + file.string() + " (" + std::strerror(errno) +
                "); free some space or fix the folder's permissions, then start again";
        ::unlink(part.c_str());
        return false;
    }
    if (durable) syncFolder(file.parent_path());
    return true;
}

// Removes the partial copies killed runs left in dir, and those of the record
// file beside it. Only the holder of the stick's lock seeds it, so each one
// is a leftover.
void removeParts(const fs::path &dir, const fs::path &recordFile) {
    std::error_code ec;
    std::vector<fs::path> parts;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (isPart(it->path().filename().string()) && it->is_regular_file(ec)) parts.push_back(it->path());
    if (!recordFile.empty())
        for (fs::directory_iterator it(recordFile.parent_path(), ec), end; !ec && it != end; it.increment(ec))
            if (isPartOf(it->path().filename().string(), recordFile.filename().string()) && it->is_regular_file(ec))
                parts.push_back(it->path());
    for (const fs::path &p : parts) fs::remove(p, ec);
}

std::vector<std::string> components(const fs::path &relative) {
    std::vector<std::string> out;
    for (const auto &c : relative) out.push_back(c.string());
    return out;
}

// What the seedings put into the stick, in a file beside it. Lines
// "FINGERPRINT RELATIVE/PATH": the file as the last seeding left it (the only
// lines older builds wrote). Lines "copying FINGERPRINT RELATIVE/PATH": what a
// seeding was about to put there, written before its copies start and gone
// once it ends, so that a file one renamed into place before it was cut off
// is still known as the seeding's.
struct Record {
    std::map<std::string, std::string> copied, copying;
};

const std::string kCopying = "copying ";

Record readRecord(const fs::path &file) {
    Record r;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto *into = &r.copied;
        if (line.compare(0, kCopying.size(), kCopying) == 0) {
            line.erase(0, kCopying.size());
            into = &r.copying;
        }
        if (line.size() > 17 && line[16] == ' ') (*into)[line.substr(17)] = line.substr(0, 16);
    }
    return r;
}

bool writeRecord(const fs::path &file, const Record &r, std::string &error) {
    std::string text = "# Files of the memory stick beside this one as last copied from the handheld's image.\n";
    for (const auto &[path, print] : r.copied) text += print + " " + path + "\n";
    for (const auto &[path, print] : r.copying) text += kCopying + print + " " + path + "\n";
    return writeFile(file, text, true, error);
}

// The fingerprint of the file at dst, or "" when it is not a file or
// cannot be read.
std::string fingerprintOf(const fs::path &dst) {
    std::error_code ec;
    std::string bytes;
    return fs::is_regular_file(dst, ec) && readAll(dst, bytes) ? fingerprint(bytes) : "";
}

// Takes what a seeding that was cut off left: a file it was copying that is
// in place whole is its copy; one it had not reached is as the record had it.
void settle(Record &record, const fs::path &dir) {
    for (const auto &[rel, print] : record.copying)
        if (fingerprintOf(findIgnoringCase(dir, components(rel))) == print) record.copied[rel] = print;
    record.copying.clear();
}

struct Copy {
    fs::path dst;
    std::string rel, bytes, print;
};

// Copies the image's files into dir as the class comment says; with no
// record file, copies every file that is absent. A file is refreshed only
// while its bytes are what the record says a seeding put there: any other
// content, an empty file or the start of the image's file too, is the
// user's. Every copy is whole under its own name before it is renamed into
// place, so a seeding cut off leaves no short file. (Builds that copied in
// place could; their record cannot tell such a file from the user's, so it
// is kept like one, and deleting it brings the image's back.)
bool seed(const fs::path &image, const fs::path &dir, const fs::path &recordFile, std::string &error) {
    std::error_code ec;
    if (!fs::is_directory(image, ec)) {
        error = "the memory stick image " + image.string() + " is missing; build it with make (or give --ms0 DIR)";
        return false;
    }
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        error = "cannot create the memory stick " + dir.string() + " (" + ec.message() + ")";
        return false;
    }
    removeParts(dir, recordFile);
    Record record = recordFile.empty() ? Record{} : readRecord(recordFile);
    settle(record, dir);
    std::vector<Copy> copies;
    for (fs::recursive_directory_iterator it(image, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), image).generic_string();
        if (rel.find('\n') != std::string::npos) continue;
        std::string want;
        if (!readAll(it->path(), want)) {
            error = "cannot read " + it->path().string() + " of the memory stick image";
            return false;
        }
        std::string wantPrint = fingerprint(want);
        fs::path dst = findIgnoringCase(dir, components(rel));
        std::string havePrint = fingerprintOf(dst);
        bool present = !havePrint.empty();
        auto known = record.copied.find(rel);
        bool untouched = present && known != record.copied.end() && known->second == havePrint;
        if (!present || (untouched && havePrint != wantPrint)) {
            if (!present && fs::exists(fs::symlink_status(dst, ec))) continue; // a folder of the user's
            copies.push_back({dst, rel, std::move(want), wantPrint});
        } else if (havePrint == wantPrint) {
            record.copied[rel] = wantPrint; // the same bytes: the image's copy
        }
    }
    if (ec) {
        error = "cannot read the memory stick image " + image.string() + " (" + ec.message() + ")";
        return false;
    }
    if (!recordFile.empty() && !copies.empty()) {
        for (const Copy &c : copies) record.copying[c.rel] = c.print;
        if (!writeRecord(recordFile, record, error)) return false;
        record.copying.clear();
    }
    for (const Copy &c : copies) {
        if (!writeFile(c.dst, c.bytes, !recordFile.empty(), error)) return false;
        record.copied[c.rel] = c.print;
    }
    return recordFile.empty() || writeRecord(recordFile, record, error);
}

} // namespace

std::unique_ptr<MemoryStick> MemoryStick::given(const fs::path &dir, std::string &error) {
    std::unique_ptr<StickLock> lock = lockStick(dir, error);
    if (!lock) return nullptr;
    return std::unique_ptr<MemoryStick>(new MemoryStick(dir, {}, Kind::Given, std::move(lock)));
}

std::unique_ptr<MemoryStick> MemoryStick::persistent(const fs::path &image, const fs::path &dir, std::string &error) {
    std::unique_ptr<StickLock> lock = lockStick(dir, error);
    if (!lock) return nullptr;
    fs::path record = dir.parent_path() / (dir.filename().string() + ".seeded");
    if (!seed(image, dir, record, error)) return nullptr;
    return std::unique_ptr<MemoryStick>(new MemoryStick(dir, image, Kind::Persistent, std::move(lock)));
}

std::unique_ptr<MemoryStick> MemoryStick::temporary(const fs::path &image, std::string &error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vigilo-ms0-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        error = "cannot create a temporary memory stick in " + fs::path(tmpl).parent_path().string() + " (" +
                std::strerror(errno) + "); set TMPDIR or give --ms0 DIR";
        return nullptr;
    }
    std::unique_ptr<StickLock> lock = lockStick(tmpl, error);
    std::unique_ptr<MemoryStick> stick(new MemoryStick(tmpl, image, Kind::Temporary, std::move(lock)));
    if (!stick->lock_ || !seed(image, stick->dir_, {}, error)) return nullptr; // the destructor removes it
    return stick;
}

MemoryStick::~MemoryStick() {
    if (!temporary_) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (lock_) lock_->removeFile();
}

std::string MemoryStick::describe() const {
    switch (kind_) {
    case Kind::Given: return "memory stick " + dir_.string() + " (--ms0)";
    case Kind::Persistent:
        return "memory stick " + dir_.string() + " (kept between runs of the window; made from " + image_.string() +
               ")";
    case Kind::Temporary: break;
    }
    return "memory stick " + dir_.string() + " (a fresh copy of " + image_.string() +
           ", removed at the end; --ms0 DIR keeps one)";
}

std::unique_ptr<MemoryStick> stickForRun(MachineConfig &config, bool personDriven, std::string &error) {
    Image image = findImage();
    if (config.flash0.empty()) config.flash0 = image.flash0;
    std::unique_ptr<MemoryStick> stick;
    if (!config.ms0.empty())
        stick = MemoryStick::given(config.ms0, error);
    else if (personDriven)
        stick = MemoryStick::persistent(image.ms0, userDataDir() / "ms0", error);
    else
        stick = MemoryStick::temporary(image.ms0, error);
    if (stick) config.ms0 = stick->dir();
    return stick;
}

} // namespace hh
