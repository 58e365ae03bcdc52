// sonelle_play: plays one WAV file through Sonelle and waits until it ends.
//
//   sonelle_play [--volume N] [--pan N] [--driver ALIAS] [--params TEXT] FILE
#include <sonelle.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

namespace {

// Exit status for a malformed command line; failures with the file or the sound output return 1
// instead.
constexpr int kUsageError = 2;

// The stream is a parameter because requested help goes to stdout, while usage errors go to
// stderr.
void print_usage(std::FILE *out) {
    std::fputs("usage: sonelle_play [--volume N] [--pan N] [--driver ALIAS] [--params TEXT] FILE\n"
               "  Plays a mono PCM WAV file and waits until it has finished.\n"
               "  --volume N      0 (silent) .. 255 (full, the default)\n"
               "  --pan N         0 (left) .. 255 (right), 128 is centre (the default)\n"
               "  --driver ALIAS  libmikmod driver, e.g. \"wav\" to write a file instead\n"
               "                  (default: autodetect a sound device)\n"
               "  --params TEXT   driver parameters, e.g. \"file=out.wav\"\n",
               out);
}

// Parses a whole decimal integer in 0..255.
bool parse_byte(std::string_view text, int &value) {
    // from_chars works on a range, so the end is passed explicitly and no terminating zero is
    // relied on.
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first character that does not fit, so "12x" leaves ptr short of end and
    // is refused, as is empty text. "300" and "-5" do parse and fail only on the range, with value
    // already overwritten, so value counts only when the result is true.
    return ec == std::errc() && ptr == end && value >= 0 && value <= 255;
}

int usage_error(const char *what, const char *arg) {
    std::fprintf(stderr, "sonelle_play: %s: %s\n", what, arg);
    print_usage(stderr);
    return kUsageError;
}

} // namespace

int main(int argc, char **argv) {
    int volume = 255;
    int pan = 128;
    const char *driver = nullptr;
    const char *params = "";
    const char *file = nullptr;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            print_usage(stdout);
            return 0;
        }
        const bool takes_value = arg == "--volume" || arg == "--pan" || arg == "--driver" || arg == "--params";
        if (takes_value) {
            if (i + 1 >= argc) return usage_error("missing value for option", argv[i]);
            // The next argument is taken whatever it looks like: "--pan --volume" fails with
            // "--volume" as the bad number. A repeated option overrides the earlier one.
            const char *value = argv[++i];
            if (arg == "--volume" && !parse_byte(value, volume))
                return usage_error("--volume needs a whole number from 0 to 255, got", value);
            if (arg == "--pan" && !parse_byte(value, pan))
                return usage_error("--pan needs a whole number from 0 to 255, got", value);
            if (arg == "--driver") driver = value;
            if (arg == "--params") params = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to match and is taken as a file name.
            return usage_error("unknown option", argv[i]);
        } else if (file) {
            return usage_error("more than one file given", argv[i]);
        } else {
            file = argv[i];
        }
    }
    if (!file) {
        std::fputs("sonelle_play: no WAV file given\n", stderr);
        print_usage(stderr);
        return kUsageError;
    }

    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; directories are refused here
    // too.
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "sonelle_play: %s: no such file\n", file);
        return 1;
    }

    WAV_InitWith(driver, params);
    // WAV_InitWith returns nothing, so libmikmod itself is asked whether it is running.
    if (!MikMod_Active()) {
        std::fputs("sonelle_play: no sound output could be opened (see the messages above)\n", stderr);
        WAV_End();
        return 1;
    }

    WAV *wav = WAV_Load(file);
    if (!wav || !wav->sample) {
        std::fprintf(stderr, "sonelle_play: %s: cannot be played (a mono PCM WAV file is needed)\n", file);
        WAV_Unload(wav);
        WAV_End();
        return 1;
    }

    // Volume and panning must be stored before WAV_Play, which hands them to the voice as it
    // starts.
    WAV_SetVolume(wav, volume);
    WAV_SetPan(wav, pan);
    WAV_Play(wav);
    // The voice counts as playing only once it has been mixed, hence at
    // least one update before asking.
    const auto voice = static_cast<SBYTE>(wav->voice);
    // A negative voice means that nothing started, and the loop then ends after one pass.
    do {
        MikMod_Update();
        // Mixing happens only inside MikMod_Update, so the pause avoids a busy loop but must stay
        // short enough to keep a device supplied.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (voice >= 0 && !Voice_Stopped(voice));

    WAV_Unload(wav);
    WAV_End();
    return 0;
}
