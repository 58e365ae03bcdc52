/*
 * Builds the table of front ends and looks names up in it; choosing one adds to the plain lookup a
 * refusal with its reason, for a name not found and for an entry marked unavailable.
 */
#include "frontends.hpp"

namespace hh {

std::vector<FrontEndChoice> frontEnds() { return {windowFrontEnd(), headlessFrontEnd()}; }

// The result points into table, so it holds only while table lives and its entries stay in place.
const FrontEndChoice *findFrontEnd(const std::vector<FrontEndChoice> &table, const std::string &name) {
    if (name.empty()) return table.empty() ? nullptr : &table.front();
    for (const FrontEndChoice &c : table)
        if (c.name == name) return &c;
    return nullptr;
}

const FrontEndChoice *chooseFrontEnd(const std::vector<FrontEndChoice> &table, const std::string &name,
                                     std::string &error) {
    const FrontEndChoice *c = findFrontEnd(table, name);
    if (!c) {
        std::string known;
        for (const FrontEndChoice &k : table)
            known += (known.empty() ? "" : ", ") + k.name + (k.unavailable.empty() ? "" : " (not in this build)");
        error = "--frontend: there is no front end \"" + name + "\"; the front ends are " + known;
        return nullptr;
    }
    if (!c->unavailable.empty()) {
        error = c->unavailable;
        return nullptr;
    }
    return c;
}

} // namespace hh
