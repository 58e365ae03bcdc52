// The boot sequence: at power-on the program to launch or the system menu
// comes up, each after the plugins of its list; the menu hands over to a
// program it loaded; after a program ended the menu comes up again. Each start
// runs on a system thread of its own, as the device's reboot into it.
#include "board_record.hpp"

#include "loader/plugin_list.hpp"

#include <cstdio>
#include <functional>

namespace hh {

namespace {
// Loads and starts the plugins of a list, each module_start waited for, on
// the calling system thread; their ids.
std::vector<SceUID> startPlugins(Board &m, const char *list) {
    std::vector<SceUID> started;
    for (const std::string &path : pluginList(m.storage, list)) {
        int err = 0;
        if (Module *mod = loadModule(m.loader, path, err)) {
            started.push_back(mod->id);
            startModule(m.loader, mod, true);
        } else {
            std::fprintf(stderr, "handheld: plugin %s not started (error %08X)\n", path.c_str(), (unsigned)err);
        }
    }
    return started;
}

// Plugins end with what they were started for, as the device's next reboot
// ends them.
void endWith(Board &m, const std::vector<SceUID> &plugins, Module *front) {
    for (SceUID id : plugins)
        if (Module *mod = m.loader.find(id); mod && !mod->ending) mod->loadedBy = front;
}

// A start as the device's reboot into it: the program's plugins and the
// program (loaded already) when there is one, else the system menu's
// plugins and the menu (when this machine has one).
void startInFront(Board &m, SceUID programId) {
    if (Module *program = programId ? m.loader.find(programId) : nullptr) {
        std::vector<SceUID> plugins = startPlugins(m, kProgramPluginList);
        startModule(m.loader, program, false);
        endWith(m, plugins, program);
        return;
    }
    std::vector<SceUID> plugins = startPlugins(m, kMenuPluginList);
    if (!m.config.systemMenu) return;
    m.loader.menu = startBuiltinThread(m, "VSH", "VshMain", 0x20, 0x10000, systemMenuMain);
    endWith(m, plugins, m.loader.menu);
}

// The system thread a start runs on.
void startInitThread(Board &m, std::function<int()> body) {
    Kernel &k = m.kernel;
    SceUID id = k.create("SceKernelInit", 0x10, 0x4000, 0, m.loader.system);
    Thread *t = k.find(id);
    t->deleteOnExit = true;
    t->hostEntry = std::move(body);
    k.start(t, nullptr, 0);
}
} // namespace

void startSystemThreads(Board &m, bool launch) {
    Board *mp = &m;
    startInitThread(m, [mp, launch] {
        SceUID program = 0;
        if (launch) {
            int err = 0;
            if (Module *mod = loadModule(mp->loader, mp->config.launch, err))
                program = mod->id;
            else
                std::fprintf(stderr, "handheld: cannot launch %s (error %08X); showing the system menu\n",
                             mp->config.launch.c_str(), (unsigned)err);
        }
        startInFront(*mp, program);
        return 0;
    });
}

void startProgramFromMenu(Module *program) {
    Board &m = board();
    m.loader.foreground = program; // in front from now on: the menu's end starts no other
    endProgram(m.loader, m.loader.menu);
    Board *mp = &m;
    SceUID id = program->id;
    startInitThread(m, [mp, id] {
        startInFront(*mp, id);
        return 0;
    });
}

// After a program ended: the system menu's plugins start again, then the menu.
static void startMenuAgain(Board &m) {
    Board *mp = &m;
    startInitThread(m, [mp] {
        startInFront(*mp, 0);
        return 0;
    });
}

void unloadEnded(Board &m) {
    if (m.loader.unloadEnded() && m.config.systemMenu) startMenuAgain(m);
}

} // namespace hh
