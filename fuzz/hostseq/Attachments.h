// The attachments operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// Attachments and copies; false for an operation of another family.
inline bool Sequence::AttachmentOps(int op) {
    switch (op) {
        case kAttachTo: {
            Entry* child = Pick(kDrawable | kCamera, Byte());
            Entry* parent = Pick(kDrawable | kCamera, Byte());
            Trace("%s->AttachTo(%s)", Name(child).c_str(), Name(parent).c_str());
            // The call is traced before this check, so the log also records attachments skipped
            // for a missing entry or for an object attached to itself; either way the operation
            // counts as handled.
            if (!child || !parent || child == parent)
                return true;
            AsMoveObject(child)->AttachTo(AsMoveObject(parent));
            // The entry records its parent's id after the library call.
            child->parent = parent->id;
            return true;
        }
        case kPlaceAtBone: {
            static const char* const kBones[] = {"Bip01", "Bip01 Spine", "Bip01 Head",
                                                 "NoSuchBone"};
            Entry* object = Pick(kDrawable | kCamera, Byte());
            Entry* model = Pick(kSkeletal | kAnyActor, Byte());
            // The next byte modulo 4 picks the bone, e.g. byte 6 gives "Bip01 Head".
            const char* bone = kBones[Byte() % 4];
            Trace("%s->PlaceAtBone(%s, \"%s\")", Name(object).c_str(), Name(model).c_str(), bone);
            if (object && model)
                AsMoveObject(object)->PlaceAtBone(AsModel(model), bone);
            return true;
        }
        case kClone: {
            Entry* model = Pick(kModel | kSkeletal | kSky, Byte());
            // When the table is full or no model was picked, no clone is made.
            if (!model || Full())
                return true;
            const std::string call = Name(model) + "->Clone()";
            // A skeletal clone stays kSkeletal; a clone of a kModel or kSky entry is kept as
            // kModel.
            Keep(model->kind == kSkeletal ? kSkeletal : kModel, AsModel(model)->Clone(),
                 call.c_str());
            return true;
        }
        case kCloneFrom: {
            Entry* actor = Pick(kAnyActor, Byte());
            Entry* other = Pick(kAnyActor, Byte());
            Trace("%s->CloneFrom(%s)", Name(actor).c_str(), Name(other).c_str());
            if (actor && other)
                static_cast<ZelI::IActor*>(actor->object)
                    ->CloneFrom(static_cast<ZelI::IActor*>(other->object));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
