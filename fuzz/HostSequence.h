// Host call sequences: a byte string decoded into calls on the public interfaces, the way a game
// host drives the library, over the demo's data tree. Shared by the libFuzzer target
// (HostSequenceFuzz) and the seed replay that runs under ThreadSanitizer and AddressSanitizer.
//
// Each input runs on a renderer of its own: CreateRenderer, a 64 x 48 window, the sequence, then
// every object the sequence still holds is given back and DeleteRenderer runs, so that the leak
// check sees what a host's whole life leaves behind. The library is then unloaded the way the
// tests unload it (its Globals deleted), so that the next input starts on a new renderer; only the
// process-wide object pools carry over, as they do for a host that loads the library again.
//
// The bytecode: one byte picks the operation (modulo the operation count), the bytes after it are
// its arguments; a missing byte reads as 0. An argument that names a live object counts from the
// newest object of the kinds the operation takes (0: the one made last), modulo how many there
// are. The host's own rules still hold: a wrapper the sequence gave back is dropped from its
// table and never called again. Anything else (any release at any moment, any cancel, any frame
// order) is legal and must not crash, hang or leak.
//
// The answers are checked too. The sequence keeps its own record of each wrapper it holds: bound,
// or unbound because the library took its object away (ReleaseAllEntities takes every entity;
// a released model takes the channels it handed out). After every operation each wrapper answers
// IsValid as the record says, and a wrapper the host holds unbound is never handed out again.
// At the end, once everything is given back and the queued work has run, the pools hold as many
// objects as they did when the window opened. A creation given a file makes an object or none the same
// way in direct and queued mode; a task whose end the queue reported stays unknown to it, and CancelTask answers
// only what the queue gives, leaves the tasks pending as its answer says, never lets a task it
// found not begun begin, and answers a second time 4 or -1; a buffer a creation listener hears of
// is one its manager holds; the host's effect manager lists the listeners the host put on the
// effect proxies' lists and took off while that manager was set; a call made inside a whole frame leaves that frame as it was queued
// (same draw calls, same pixels); a whole frame drawn culled and unculled shows the same pixels,
// and so does a view placed with LookAt and the same view set by the host. Whole frames draw the
// shadows and post effects the sequence chose last. A mismatch aborts with "hostseq: wrong
// answer".
//
// The data tree also holds copies of a model, the skinned model, the actor, a body part and the
// level cut short, which the creations take as a host meets a file whose copy stopped short.
//
// With ZEL_HOSTFUZZ_TRACE set in the environment every call is printed on stderr before it runs,
// as a host would have written it.
//
// The pieces live under fuzz/hostseq/: Operations.h (the bytecode), Sequence.h (the class),
// Record.h (the host's record), Checks.h (the checks), one file per family of operations
// (Effects.h: shadows and post effects), Relations.h (the relations judged over whole frames),
// Callbacks.h (listeners and the host's effect manager, EffectManager.h, whose callbacks make
// host calls of their own: from inside the library's work none of them may crash, hang or lose
// an object), ToldSubject.h (calls whose loads tell a listener that releases their object and
// makes the next of its kind, and the channels' playing calls), Stepped.h (one queued load pumped a
// step at a time between whole frames: nothing of it shows before the pump that ends it, all of
// it from that pump on, as the same call in direct mode draws it), HostCalls.h (the renderer's
// calls that reach every object at once, the roads to a device reset, the view and projection
// stacks, the host's viewport and RunTaskSync, with the relations each keeps over whole frames)
// and Seeds.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/hostseq/Checks.h"
#include "fuzz/hostseq/Actors.h"
#include "fuzz/hostseq/Attachments.h"
#include "fuzz/hostseq/Callbacks.h"
#include "fuzz/hostseq/Creation.h"
#include "fuzz/hostseq/Effects.h"
#include "fuzz/hostseq/Frame.h"
#include "fuzz/hostseq/GivingBack.h"
#include "fuzz/hostseq/HandedOut.h"
#include "fuzz/hostseq/HostCalls.h"
#include "fuzz/hostseq/Materials.h"
#include "fuzz/hostseq/Picking.h"
#include "fuzz/hostseq/Record.h"
#include "fuzz/hostseq/Relations.h"
#include "fuzz/hostseq/Seeds.h"
#include "fuzz/hostseq/Sequence.h"
#include "fuzz/hostseq/Stepped.h"
#include "fuzz/hostseq/Tasks.h"
#include "fuzz/hostseq/Textures.h"
#include "fuzz/hostseq/ToldSubject.h"
#include "fuzz/hostseq/World.h"

namespace ZelHostFuzz {

// Runs one input; false when no renderer with a window could be made.
inline bool RunSequence(const std::uint8_t* data, std::size_t size) {
    return Sequence(data, size).Run();
}

}  // namespace ZelHostFuzz
