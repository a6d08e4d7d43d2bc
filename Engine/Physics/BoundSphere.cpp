/*
 * Pool access and lifecycle for spheres, laid out like capsules but with only a radius. Setup
 * builds a sphere body, Recycle returns the shape to the static factory, and Clone copies into a
 * fresh pooled sphere.
 */
#include "Physics/BoundSphere.h"

#include "Physics/PhxBodyDesc.h"

namespace Zel {

Factory<BoundSphere>& BoundSphere::GetFactory() {
    static Factory<BoundSphere> factory;
    return factory;
}

BoundSphere* AcquireBoundSphere() {
    return BoundSphere::GetFactory().Acquire();
}

bool BoundSphere::Setup(const float* params) {
    radius_ = params[0];
    // params[1] and params[2] still reach the body's dimensions through CreateBody.
    return CreateBody(PHX_SHAPE_SPHERE, params);
}

void BoundSphere::Recycle() {
    GetFactory().Release(this);
}

BoundBase* BoundSphere::Clone() const {
    BoundSphere* copy = AcquireBoundSphere();
    if (copy == nullptr) {
        return nullptr;
    }
    copy->radius_ = radius_;
    CloneInto(copy);
    return copy;
}

}  // namespace Zel
