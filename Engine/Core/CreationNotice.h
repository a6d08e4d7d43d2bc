// While a manager tells its create listeners of a new resource, that resource, and whatever the
// load that made it is still building around it, is in the making: its loader has not taken it
// yet, so it sits at the count a collection takes away. Host code run from those listeners must
// not collect, purge or unload; the host calls that would check IsActive and refuse.
//
// Threads: the mark is per thread (a loading step tells its listeners on the worker, under the
// main lock that the host's collections wait for).
#pragma once

namespace Zel {

class CreationNotice {
public:
    CreationNotice() { ++Depth(); }
    ~CreationNotice() { --Depth(); }
    CreationNotice(const CreationNotice&) = delete;
    CreationNotice& operator=(const CreationNotice&) = delete;

    // Whether this thread is inside a create listener of any manager.
    static bool IsActive() { return Depth() > 0; }

private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};

}  // namespace Zel
