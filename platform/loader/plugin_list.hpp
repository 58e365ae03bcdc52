// The custom firmware's plugin lists: which list a start reads, and which of
// its lines start a plugin.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hh {

struct Storage;

// Read at every start of the system menu (at power-on, after a program ends)
// and at every start of a program: the custom firmware reads the list of the
// mode each reboot of the device comes up in.
inline constexpr const char *kMenuPluginList = "ms0:/seplugins/vsh.txt";
inline constexpr const char *kProgramPluginList = "ms0:/seplugins/game.txt";

// The path a line of a list starts, as the firmware reads it: the path ends
// at the line's first space or tab; a line with none starts its path, and a
// line with one starts it when the first character after the blanks is '1'.
// Carriage returns are dropped wherever they stand, and a NUL ends the line.
// A line with no path (empty, or starting with a blank) starts nothing.
std::optional<std::string> pluginLinePath(std::string_view line);

// The paths a list's text starts, in order. Lines end at a newline, or after
// kPluginLineBytes bytes read (carriage returns counted), and the rest of a
// longer line is read as the next line.
inline constexpr std::size_t kPluginLineBytes = 255;
std::vector<std::string> pluginListPaths(std::string_view text);

// The paths the list at guest path list starts: none when it is missing, and
// none, with a message, when it is no plain file or longer than any list of
// plugins (64 KiB): reading it could wait forever or take all the host's
// memory.
std::vector<std::string> pluginList(const Storage &s, const char *list);

} // namespace hh
