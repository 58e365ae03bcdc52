// The handheld's twelve buttons by name, as scripts, key maps and help texts
// name them: one table, in the order of the controller's bits.
#pragma once
#include "../include/pspctrl.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hh {

struct ButtonName {
    std::string_view name;
    std::uint32_t bit;
};

inline constexpr ButtonName kButtonNames[] = {
    {"SELECT", PSP_CTRL_SELECT},     {"START", PSP_CTRL_START},       {"UP", PSP_CTRL_UP},
    {"RIGHT", PSP_CTRL_RIGHT},       {"DOWN", PSP_CTRL_DOWN},         {"LEFT", PSP_CTRL_LEFT},
    {"LTRIGGER", PSP_CTRL_LTRIGGER}, {"RTRIGGER", PSP_CTRL_RTRIGGER}, {"TRIANGLE", PSP_CTRL_TRIANGLE},
    {"CIRCLE", PSP_CTRL_CIRCLE},     {"CROSS", PSP_CTRL_CROSS},       {"SQUARE", PSP_CTRL_SQUARE},
};

// The button of that name (exactly as in the table), or 0.
constexpr std::uint32_t buttonNamed(std::string_view name) {
    for (const ButtonName &b : kButtonNames)
        if (b.name == name) return b.bit;
    return 0;
}

// The name of one button's bit, or "" for anything else.
constexpr std::string_view buttonName(std::uint32_t bit) {
    for (const ButtonName &b : kButtonNames)
        if (b.bit == bit) return b.name;
    return {};
}

// Every name, in the table's order, separated by spaces.
inline std::string buttonNameList() {
    std::string all;
    for (const ButtonName &b : kButtonNames) (all += all.empty() ? "" : " ") += b.name;
    return all;
}

} // namespace hh
