// Base of an object the library hands a host as its own, outside every pool: a proxy factory and
// the proxies, window proxies, text boxes and widget boxes it makes, and material proxy tables.
// From construction to destruction each is listed in the host-held registry of the Globals that
// exists when it is made (none: it is listed nowhere). DeleteRenderer tells every listed object to
// let go of the renderer; the object stays the host's, which may still give it back. The library's
// unload deletes those the host never gave back. Host thread.
#pragma once

namespace Zel {

class HostHeldRegistry;

class HostHeldObject {
public:
    // Leaves the registry it was listed in.
    virtual ~HostHeldObject();
    HostHeldObject(const HostHeldObject&) = delete;
    HostHeldObject& operator=(const HostHeldObject&) = delete;

    // The renderer is being deleted and its managers still exist: drop what belongs to it
    // (materials, device objects, pooled objects pointed at). Afterwards the object answers as one
    // over nothing, and its release and destruction reach nothing of the renderer. It must not
    // give back another host-held object.
    virtual void LetGoOfRenderer() {}

protected:
    HostHeldObject();

private:
    HostHeldRegistry* registry_;  // not owned; outlives the object (it deletes what is left)
};

}  // namespace Zel
