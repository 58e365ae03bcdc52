/*
 * Turns script text into timed actions on a machine, in two stages. parseScript checks the whole
 * text without touching a machine and gives lines whose times never go back; parseButtons turns
 * button names into the mask a line carries. scheduleScript then hands each line to the machine as
 * one action, or two for a press. The button actions share one mask of what the script holds down,
 * so each sets the complete button state and not just its own change.
 */
#include "script.hpp"

#include "../../host/buttons.hpp"
#include "../../host/machine.hpp"
#include "../../host/user_text.hpp"
#include "capture.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

namespace hh {

namespace {
// Text of a script line in a message, in quotes, every byte shown.
std::string inQuotes(const std::string &text) { return "\"" + printable(text) + "\""; }
} // namespace

std::uint32_t parseButtons(const std::string &names, std::string &error) {
    std::uint32_t mask = 0;
    std::stringstream in(names);
    std::string name;
    // A name given twice sets the same bit once. An empty string gives no pass through the loop
    // and ends in the error below.
    while (std::getline(in, name, '+')) {
        std::uint32_t bit = buttonNamed(name);
        if (!bit) {
            error = "unknown button " + inQuotes(name) + " (buttons: " + buttonNameList() + ", joined by +)";
            return 0;
        }
        mask |= bit;
    }
    if (!mask) error = "no button named";
    return mask;
}

std::optional<std::vector<ScriptLine>> parseScript(const std::string &text, std::string &error) {
    std::vector<ScriptLine> out;
    std::istringstream in(text);
    std::string raw;
    std::uint64_t previous = 0;
    int number = 0;
    while (std::getline(in, raw)) {
        number++;
        // A '#' starts a comment even inside a word, so "shot a#1.png" names the file "a". Without
        // one, find gives npos and substr keeps the whole line.
        auto hash = raw.find('#');
        std::istringstream words(raw.substr(0, hash));
        std::string at, action, arg, extra;
        // Blank and comment lines are skipped but already counted, so messages give the line
        // number as an editor shows it.
        if (!(words >> at)) continue;
        auto fail = [&](const std::string &what) {
            error = "line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        };
        if (!(words >> action)) return fail("a time without an action");
        // Seconds as --speed and --until read numbers; a leading + counts from the previous line.
        bool relative = at[0] == '+';
        double secs = 0;
        // The word is passed with its '+', so parseDecimal has to accept a leading sign. A
        // negative step is refused here too.
        if (!parseDecimal(at, secs) || secs < 0)
            return fail("bad time " + inQuotes(at) + " (seconds like 6.5, or +0.5 after the previous line)");
        // Rounded to whole microseconds: 6.5 becomes 6500000, and "+0.5" on the next line gives
        // 7000000.
        std::uint64_t t = static_cast<std::uint64_t>(std::llround(secs * 1e6)) + (relative ? previous : 0);
        // An equal time is allowed, so several actions can share one moment.
        if (t < previous) return fail("time " + printable(at) + " goes back before the previous line");
        ScriptLine l;
        l.line = number;
        l.timeUs = t;
        words >> arg;
        if (action == "down" || action == "up" || action == "press") {
            if (arg.empty()) return fail(action + " needs buttons, like CROSS or LTRIGGER+UP");
            std::string why;
            l.buttons = parseButtons(arg, why);
            // A mask of 0 is the sign of failure, and parseButtons has then set why.
            if (!l.buttons) return fail(why);
            l.action = action == "down" ? ScriptLine::Action::Down
                       : action == "up" ? ScriptLine::Action::Up
                                        : ScriptLine::Action::Press;
        } else if (action == "shot") {
            // The name is a single word; with a space in it, the second part is refused below as
            // unexpected.
            if (arg.empty()) return fail("shot needs a file name, like frame.png");
            l.action = ScriptLine::Action::Shot;
            l.file = arg;
        } else if (action == "home" || action == "power" || action == "quit") {
            // arg stays empty when the line has no third word.
            if (!arg.empty()) return fail(action + " takes no argument");
            l.action = action == "home"    ? ScriptLine::Action::Home
                       : action == "power" ? ScriptLine::Action::Power
                                           : ScriptLine::Action::Quit;
        } else {
            return fail("unknown action " + inQuotes(action) + " (down, up, press, home, power, shot, quit)");
        }
        if (words >> extra) return fail("unexpected " + inQuotes(extra) + " after the action");
        // Actions of every kind move the base for the next relative time; skipped lines leave it
        // alone.
        previous = t;
        out.push_back(l);
    }
    return out;
}

void scheduleScript(Machine &machine, const std::vector<ScriptLine> &lines, std::shared_ptr<int> shotFailures) {
    // Buttons held by the script; a press releases only what it pressed.
    auto held = std::make_shared<std::uint32_t>(0);
    for (const ScriptLine &l : lines) {
        switch (l.action) {
        case ScriptLine::Action::Down:
            // Each action holds a share of the mask, which therefore lives on after this function
            // returns. The update and the call are one expression, so the machine gets the new
            // mask.
            machine.at(l.timeUs, [held, b = l.buttons](Machine &m) { m.setButtons(*held |= b); });
            break;
        case ScriptLine::Action::Up:
            machine.at(l.timeUs, [held, b = l.buttons](Machine &m) { m.setButtons(*held &= ~b); });
            break;
        case ScriptLine::Action::Press:
            machine.at(l.timeUs, [held, b = l.buttons](Machine &m) { m.setButtons(*held |= b); });
            // Three frames of 1001/60000 s.
            machine.at(l.timeUs + 3 * 1001000 / 60, [held, b = l.buttons](Machine &m) { m.setButtons(*held &= ~b); });
            break;
        case ScriptLine::Action::Home: machine.at(l.timeUs, [](Machine &m) { m.homeRequest(); }); break;
        case ScriptLine::Action::Power: machine.at(l.timeUs, [](Machine &m) { m.powerSwitch(); }); break;
        // The name is taken as a path as it stands, so a relative one depends on the working
        // directory.
        case ScriptLine::Action::Shot: scheduleScreenshot(machine, l.timeUs, l.file, shotFailures); break;
        case ScriptLine::Action::Quit: machine.at(l.timeUs, [](Machine &m) { m.quit(); }); break;
        }
    }
}

} // namespace hh
