/*
 * Shared handling for pooled bound shapes. ReleaseBody gives up the owned physics body, and both
 * Reset and the destructor go through it. CreateBody builds a fresh body in the shape's scene.
 * CloneInto fills a pooled copy with this shape's scene, a cloned body and the fields CopyTo
 * carries. RecycleBound forwards to the shape's own pool.
 */
#include "Physics/BoundBase.h"

#include <algorithm>

#include "Math/MathUtil.h"
#include "Physics/PhxEntity.h"
#include "Physics/PhxScene.h"

namespace Zel {

BoundBase::BoundBase() = default;

BoundBase::~BoundBase() {
    ReleaseBody();
}

void BoundBase::ReleaseBody() {
    if (body_ != nullptr) {
        // body_ is cleared before the release call, so later reads of this shape never see a
        // released body and a second call does nothing.
        PhxEntity* body = body_;
        body_ = nullptr;
        PhxEntity::ReleaseIfLive(body);
    }
}

void BoundBase::Reset() {
    ReleaseBody();
    bone_ = nullptr;
    scene_ = nullptr;
    flag_ = 1;
    SetLocalTransform(IdentityMatrix());
    name_.clear();
    identifier_ = 0;
}

BoundBase* BoundBase::CopyTo(BoundBase* target) const {
    if (target != nullptr) {
        target->bone_ = bone_;
        target->flag_ = flag_;
        target->SetLocalTransform(localTransform_);
    }
    return target;
}

void BoundBase::SetLocalTransform(const float* m) {
    std::copy(m, m + 16, localTransform_);
}

bool BoundBase::CreateBody(std::int32_t shapeKind, const float* params) {
    // A second Setup replaces the body rather than leaking the first.
    ReleaseBody();
    if (scene_ == nullptr) {
        return false;
    }
    // The body starts at the identity pose, with the three params as its first dimensions and 1 as
    // the fourth; the shape's local transform is not applied to it.
    PhxBodyDesc desc = {};
    desc.dimensions[0] = params[0];
    desc.dimensions[1] = params[1];
    desc.dimensions[2] = params[2];
    desc.dimensions[3] = 1.0f;
    desc.scalar = 1.0f;
    std::copy(IdentityMatrix(), IdentityMatrix() + 16, desc.pose);
    desc.shapeKind = shapeKind;
    desc.extra = 0;
    body_ = scene_->CreateEntity(&desc);
    return body_ != nullptr;
}

void BoundBase::CloneInto(BoundBase* copy) const {
    copy->scene_ = scene_;
    // Any body the pooled copy still held is released before the clone is stored; a null result
    // from Clone leaves the copy with no body.
    copy->ReleaseBody();
    if (body_ != nullptr) {
        copy->body_ = body_->Clone();
    }
    // The scene is set above because CopyTo does not carry it.
    CopyTo(copy);
}

void RecycleBound(BoundBase* shape) {
    if (shape != nullptr) {
        shape->Recycle();
    }
}

}  // namespace Zel
