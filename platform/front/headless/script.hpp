// Scripts of timed input for the headless handheld.
//
//   # comment
//   6.5 press CROSS          at 6.5 s of virtual time since power-on
//   +0.5 down LTRIGGER+UP    0.5 s after the previous line
//   +3 up LTRIGGER
//   10 shot frame.png
//   12 home | power | quit
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hh {

class Machine;

struct ScriptLine {
    int line = 0;
    std::uint64_t timeUs = 0;
    enum class Action { Down, Up, Press, Home, Power, Shot, Quit } action;
    std::uint32_t buttons = 0;
    std::string file;
};

// Parses a script; on the first bad line returns nullopt and sets error to
// "line N: what is wrong".
std::optional<std::vector<ScriptLine>> parseScript(const std::string &text, std::string &error);

// Button names joined by '+'; 0 and error set when a name is unknown.
std::uint32_t parseButtons(const std::string &names, std::string &error);

// Schedules every line on the machine. A press holds its buttons for 3 frames.
// Screenshots that cannot be written are counted in shotFailures when given.
void scheduleScript(Machine &machine, const std::vector<ScriptLine> &lines,
                    std::shared_ptr<int> shotFailures = nullptr);

} // namespace hh
