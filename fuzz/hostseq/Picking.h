// The picking operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// Picking; false for an operation of another family.
inline bool Sequence::PickingOps(int op) {
    // Each case reads its argument bytes through Byte() in a fixed order, so reordering those
    // reads changes what every kept replay's bytes mean.
    switch (op) {
        case kSelectInRect: {
            // x runs 0 to 63 and y 0 to 47, but the rectangle may reach past them: x 0 with bit 1
            // set gives a left edge of -16.
            const int x = Byte() % 64, y = Byte() % 48;
            const std::uint8_t flags = Byte();
            // Bit 0 asks for up to 8 hits, otherwise 1; wanted goes by address to SelectInRect.
            int wanted = (flags & 1) ? 8 : 1;
            // Bit 1: a rectangle of half the window's size, else one of 4 x 4 pixels.
            const int half = (flags & 2) ? 16 : 2, halfHeight = (flags & 2) ? 12 : 2;
            // Example: x 10, y 5, flags 2 give {-6, -7, 26, 17}.
            const int rect[4] = {x - half, y - halfHeight, x + half, y + halfHeight};
            Trace("SelectInRect({%d, %d, %d, %d}, %d)", rect[0], rect[1], rect[2], rect[3], wanted);
            render_->SelectInRect(rect, &wanted);
            float origin[3], direction[3];
            // The ray lands only in these locals; nothing reads it afterwards.
            render_->PickRay(reinterpret_cast<std::intptr_t>(origin),
                             reinterpret_cast<std::intptr_t>(direction));
            return true;
        }
        case kTestObject: {
            Entry* e = Pick(kDrawable | kCamera, Byte());
            Trace("TestObject(%s)", Name(e).c_str());
            // AsMoveObject answers null for a null pick, so no call is made when no object of
            // these kinds lives.
            if (ZelI::IMoveObject* object = AsMoveObject(e))
                render_->TestObject(object, e->id);
            return true;
        }
        case kPixelPick: {
            // The byte puts the value between 1000 and 1255.
            const std::intptr_t value = 1000 + Byte();
            // A square from -1 to 1 at z 0, drawn as two triangles by the six indices; both arrays
            // are static, so their addresses outlive the call.
            static const float kQuad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
            static const std::uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
            Trace("BeginPixelCountQuery(%ld) + DrawPicked(quad)", static_cast<long>(value));
            render_->BeginPixelCountQuery(value);
            render_->DrawPicked(3, reinterpret_cast<std::intptr_t>(kQuad), 4, 12,
                                reinterpret_cast<std::intptr_t>(kIndices), 6, 0, 0, 0);
            return true;
        }
        case kGetSelectResults: {
            void* hits[8] = {};
            // The buffer has room for 8 hits, the most kSelectInRect asks for; the count is only
            // traced.
            const int count = render_->GetSelectResults(hits, 8);
            Trace("GetSelectResults() -> %d", count);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
