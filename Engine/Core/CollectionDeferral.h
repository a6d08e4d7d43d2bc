// When a collection of unused resources may run now, and what waits for the host's next pump when
// it may not. A collection takes away what only its manager holds. It never runs on a worker (the
// host may be loading beside the step without the main lock) nor inside a host listener (the
// listener is told in the middle of the library's work, maybe a load whose resources, a material
// being read or a texture just made, nothing counts yet): it is left to the host's next pump.
// Every collection the library or a host call asks for goes through here.
#pragma once

namespace Zel {

class CResourceManager;
class Globals;

// One manager's share of a collection: what only the manager still holds moves to its garbage
// list (Collect), and what nothing took back from there is deleted (Purge). Nothing for null.
void CollectThenPurge(CResourceManager* manager);

// True when the collection is left to the host's next pump, where collect runs
// (threadmng::DeferToHost); false when the caller may collect now. hostCall names the host call
// that asked, for the one line the log gets when it is asked from a listener; null for the
// library's own collection after a release, which logs nothing and, asked from a listener on the
// host's thread, makes the library's collection under way run its passes once more
// (RunCollectionPasses): the listener was told from inside it and may have released more. Any
// thread.
bool CollectionLeftToLater(const char* hostCall, void (*collect)());

// Runs pass(globals), and again while a release inside a listener it told left the library's
// collection to later, at most a few times (the rest waits for the next pump). Host thread,
// outside any listener.
void RunCollectionPasses(Globals* globals, void (*pass)(Globals*));

}  // namespace Zel
