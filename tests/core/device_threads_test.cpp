// The thread manager answers as the device does: creation and start checks,
// their codes and their order, for user-mode and kernel-mode callers.
#include "device_answers.hpp"

#include "psploadexec.h"
#include "pspthreadman.h"

using namespace hh::test;

namespace {

// A valid entry that ends at once and ignores its arguments, so that a refused creation can only
// come from the parameter a row varies.
int idle(SceSize, void *) { return 0; }

// 1 when the thread is created (and deleted again), otherwise the error code.
int created(const char *name, SceKernelThreadEntry entry, int priority, int stack, SceUInt attr) {
    // The last argument, the options, is null here and in the other creations of these tests, so
    // no row depends on them.
    SceUID id = sceKernelCreateThread(name, entry, priority, stack, attr, nullptr);
    // Errors are negative as a SceUID, since their top bit is set; the code goes back unchanged
    // for the row to compare.
    if (id < 0) return id;
    // The thread was never started, so it can be deleted directly. Without this, each accepted row
    // would leave a thread and its stack behind for the rows after it.
    sceKernelDeleteThread(id);
    // Ids are not fixed values a table could expect, so success is folded to 1, which no error
    // code equals.
    return 1;
}

// Fixes a good name and entry, leaving priority, stack size and attributes to vary. A row that
// passes two bad values shows which check comes first by the code it gets: stack 0 with priority 0
// answers 0x80020194, the stack's code, not 0x80020193.
int create(int priority, int stack, SceUInt attr = 0) { return created("create", idle, priority, stack, attr); }

} // namespace

// The attribute rows test a mask in which one refused bit is enough: 0x6000 passes and 0x1000 does
// not, so 0xF000, which holds both, is refused with 0x80020191. The stack rows meet the lower
// limit from both sides, 0x1FF refused and 0x200 taken.
TEST(DeviceAnswers, ThreadsFromUserMode) {
    // Ids handed from one row to a later one, captured by reference. The rows that set them must
    // therefore come before those that use them, and these locals must outlive the run of the
    // table.
    SceUID started = 0, deleted = 0, waiting = 0;
    expectDeviceAnswers({
        // threads/threads/create.expected of the PSP hardware tests.
        {"create NULL name", [] { return created(nullptr, idle, 0x20, 0x10000, 0); }, 0x80020001},
        {"create blank name", [] { return created("", idle, 0x20, 0x10000, 0); }, 1},
        {"create stack 0", [] { return create(0x20, 0); }, 0x80020194},
        {"create stack 0x1FF", [] { return create(0x20, 0x1FF); }, 0x80020194},
        {"create stack 0x200", [] { return create(0x20, 0x200); }, 1},
        {"create stack 0x1000001", [] { return create(0x20, 0x1000001); }, 1},
        {"create stack 0x20000000", [] { return create(0x20, 0x20000000); }, 0x80020190},
        {"create stack -1", [] { return create(0x20, -1); }, 0x80020190},
        {"create stack -0x10000", [] { return create(0x20, -0x10000); }, 0x80020190},
        {"create priority 0", [] { return create(0x00, 0x200); }, 0x80020193},
        {"create priority 7", [] { return create(0x07, 0x200); }, 0x80020193},
        {"create priority 8", [] { return create(0x08, 0x200); }, 1},
        {"create priority 0x77", [] { return create(0x77, 0x200); }, 1},
        {"create priority 0x78", [] { return create(0x78, 0x200); }, 0x80020193},
        {"create priority -1", [] { return create(-1, 0x200); }, 0x80020193},
        {"create attr 0x50", [] { return create(0x20, 0x10000, 0x50); }, 1},
        {"create attr 0x100", [] { return create(0x20, 0x10000, 0x100); }, 0x80020191},
        {"create attr 0x1000", [] { return create(0x20, 0x10000, 0x1000); }, 0x80020191},
        {"create attr 0x6000", [] { return create(0x20, 0x10000, 0x6000); }, 1},
        {"create attr 0xF000", [] { return create(0x20, 0x10000, 0xF000); }, 0x80020191},
        {"create attr 0xF0000", [] { return create(0x20, 0x10000, 0xF0000); }, 0x80020191},
        {"create attr 0xF00000", [] { return create(0x20, 0x10000, 0xF00000); }, 1},
        {"create attr 0x1000000", [] { return create(0x20, 0x10000, 0x1000000); }, 0x80020191},
        {"create attr 0xF0000000", [] { return create(0x20, 0x10000, 0xF0000000); }, 1},
        {"create NULL entry", [] { return created("create", nullptr, 0x20, 0x10000, 0); }, 1},
        {"create entry 0xDEADBEEF",
         [] { return created("create", reinterpret_cast<SceKernelThreadEntry>(0xDEADBEEF), 0x20, 0x10000, 0); },
         0x800200D3},
        // The order of the checks (an emulator's, hrydgard/ppsspp): name, stack
        // size, priority, entry, attributes, then memory.
        {"create NULL name, stack 0", [] { return created(nullptr, idle, 0x20, 0, 0); }, 0x80020001},
        {"create stack 0, priority 0", [] { return create(0, 0); }, 0x80020194},
        {"create priority 0, entry 0xDEADBEEF",
         [] { return created("create", reinterpret_cast<SceKernelThreadEntry>(0xDEADBEEF), 0, 0x200, 0); }, 0x80020193},
        {"create entry 0xDEADBEEF, attr 0x100",
         [] { return created("create", reinterpret_cast<SceKernelThreadEntry>(0xDEADBEEF), 0x20, 0x200, 0x100); },
         0x800200D3},
        {"create priority 0, attr 0x100", [] { return create(0, 0x200, 0x100); }, 0x80020193},
        {"create attr 0x100, stack 0x20000000", [] { return create(0x20, 0x20000000, 0x100); }, 0x80020191},
        // threads/threads/start.expected.
        {"start 0", [] { return sceKernelStartThread(0, 0, nullptr); }, 0x80020197},
        {"start normal",
         [&] {
             // Priority 0x30 must not be better than that of the thread running the rows. The new
             // thread then waits its turn after the start, and the next row finds it already
             // started; had it run, idle would have ended it and a second start would not be
             // refused with 0x800201A4.
             started = sceKernelCreateThread("test", idle, 0x30, 0x1000, 0, nullptr);
             return sceKernelStartThread(started, 0, nullptr);
         },
         0},
        {"start twice", [&] { return sceKernelStartThread(started, 0, nullptr); }, 0x800201A4},
        {"start current", [] { return sceKernelStartThread(sceKernelGetThreadId(), 0, nullptr); }, 0x800201A4},
        {"start deleted",
         [&] {
             // The id is kept after the deletion so that the start gets a number that was once
             // valid. It answers 0x80020198, as a made-up id does, while id 0 has a code of its
             // own, 0x80020197.
             deleted = sceKernelCreateThread("deleted", idle, 0x30, 0x1000, 0, nullptr);
             sceKernelDeleteThread(deleted);
             return sceKernelStartThread(deleted, 0, nullptr);
         },
         0x80020198},
        {"start 0xDEADBEEF", [] { return sceKernelStartThread(static_cast<SceUID>(0xDEADBEEF), 0, nullptr); },
         0x80020198},
        {"delete a thread that exited and deleted itself",
         [] {
             // The entry captures nothing, so it converts to the plain function pointer the call
             // takes.
             SceUID gone = sceKernelCreateThread(
                 "exitDelete", [](SceSize, void *) { return sceKernelExitDeleteThread(0); }, 0x10, 0x1000, 0, nullptr);
             sceKernelStartThread(gone, 0, nullptr); // the better priority: it runs and ends at once
             // The id names no thread by now, hence the unknown-id code. With a worse priority
             // than the caller's, the thread would still exist here and the row would test
             // something else.
             return sceKernelDeleteThread(gone);
         },
         0x80020198},
        {"start arg length -1",
         [&] {
             // Created here and used again by the next row. The refused start must leave the
             // thread startable, since that row starts the same id with length 8 and a null
             // pointer and expects 0.
             waiting = sceKernelCreateThread("argLength", idle, 0x30, 0x800, 0, nullptr);
             // The cast turns -1 into the largest SceSize, a length no argument block can have.
             return sceKernelStartThread(waiting, static_cast<SceSize>(-1), nullptr);
         },
         0x800200D3},
        {"start arg length 8, NULL", [&] { return sceKernelStartThread(waiting, 8, nullptr); }, 0},
        // threads/callbacks/create.expected and delete.expected.
        {"create callback, NULL name", [] { return sceKernelCreateCallback(nullptr, nullptr, nullptr); }, 0x80020001},
        {"create callback, NULL function; delete it",
         [] {
             // A null function is accepted at creation, so the answer is the deletion's 0; if
             // creation failed, its code would be returned instead and the row would show it.
             SceUID cb = sceKernelCreateCallback("test", nullptr, nullptr);
             return cb < 0 ? cb : sceKernelDeleteCallback(cb);
         },
         0},
        {"create callback, function 0xDEADBEEF",
         [] {
             // The address is made up and is never called: creation itself refuses it. A null
             // function passes and a bad non-null one does not, the same split as for a thread's
             // entry.
             return sceKernelCreateCallback("test", reinterpret_cast<SceKernelCallbackFunction>(0xDEADBEEF), nullptr);
         },
         0x800200D3},
        {"delete callback 0", [] { return sceKernelDeleteCallback(0); }, 0x800201A1},
        {"delete callback 0x7FFF0000", [] { return sceKernelDeleteCallback(0x7FFF0000); }, 0x800201A1},
        {"delete a deleted callback",
         [] {
             // The first deletion's answer is dropped, as an earlier row covers it. Only the
             // second counts, and it gets the same 0x800201A1 as an id that was never given out.
             SceUID cb = sceKernelCreateCallback("test", nullptr, nullptr);
             sceKernelDeleteCallback(cb);
             return sceKernelDeleteCallback(cb);
         },
         0x800201A1},
        // threads/callbacks/exit.expected: a program that set no compiled SDK
        // version registers any id.
        {"register exit callback",
         [] { return sceKernelRegisterExitCallback(sceKernelCreateCallback("exit", nullptr, nullptr)); }, 0},
        {"register exit callback 0", [] { return sceKernelRegisterExitCallback(0); }, 0},
        {"register exit callback 0xDEADBEEF",
         [] { return sceKernelRegisterExitCallback(static_cast<SceUID>(0xDEADBEEF)); }, 0},
        {"register a deleted exit callback",
         [] {
             // Creating and then deleting yields an id that was valid once, a different case from
             // 0 and 0xDEADBEEF; registration accepts all three.
             SceUID cb = sceKernelCreateCallback("exit", nullptr, nullptr);
             sceKernelDeleteCallback(cb);
             return sceKernelRegisterExitCallback(cb);
         },
         0},
    });
}

// Holds the values where the two modes differ: priorities 7 and 0x78 and attribute 0x1000 are
// refused in the user-mode test and accepted here. The false that ends the call selects the
// kernel-mode caller.
TEST(DeviceAnswers, ThreadsFromKernelMode) {
    expectDeviceAnswers(
        {
            // The kernel's priority limits, 1 to 0x7E, as a firmware
            // re-implementation (uofw/uofw) names them.
            {"create priority -1", [] { return create(-1, 0x200); }, 0x80020193},
            {"create priority 0", [] { return create(0, 0x200); }, 0x80020193},
            {"create priority 1", [] { return create(1, 0x200); }, 1},
            {"create priority 7", [] { return create(7, 0x200); }, 1},
            {"create priority 0x78", [] { return create(0x78, 0x200); }, 1},
            {"create priority 0x7E", [] { return create(0x7E, 0x200); }, 1},
            {"create priority 0x7F", [] { return create(0x7F, 0x200); }, 0x80020193},
            {"create priority 0xFF", [] { return create(0xFF, 0x200); }, 0x80020193},
            // Kernel callers may give any attribute: the check is for user mode (hrydgard/ppsspp).
            {"create attr 0x1000", [] { return create(0x20, 0x10000, 0x1000); }, 1},
        },
        false);
}

// Kept apart from the creation rows, where a null entry counts as success: here the refusal has to
// come from the start, with 0x80020192.
TEST(DeviceAnswers, ThreadWithNullEntryIsNotRun) {
    // Creation takes a null entry; the handheld refuses to start it rather than jump to it.
    expectDeviceAnswers({
        {"start a thread with a NULL entry",
         [] {
             // The id needs no check of its own. A failed creation would hand a negative id to the
             // start, which answers 0x80020198 for an unknown one, and the row would not match.
             SceUID id = sceKernelCreateThread("null", nullptr, 0x30, 0x1000, 0, nullptr);
             return sceKernelStartThread(id, 0, nullptr);
         },
         0x80020192},
    });
}
