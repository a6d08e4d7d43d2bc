// The textures operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// The texture bits: saving, locking and unlocking a texture or a render target; false for an
// operation of another family.
inline bool Sequence::TextureOps(int op) {
    switch (op) {
        case kSaveToFile: {
            static const char* const kKinds[] = {"bmp", "png", "dds", "tga", "jpg"};
            Entry* texture = Pick(kTexture | kRenderTarget, Byte());
            const std::string path = std::string("scratch/saved.") + kKinds[Byte() % 5];
            if (!texture)
                return true;
            const bool saved = AsTexture(texture)->SaveToFile(path.c_str());
            Trace("%s->SaveToFile(\"%s\") -> %d", Name(texture).c_str(), path.c_str(), saved);
            if (saved && !texture->bound)
                Fail("unbound %s saved a file", Name(texture).c_str());
            return true;
        }
        case kLock: {
            Entry* texture = Pick(kTexture | kRenderTarget, Byte());
            const int level = Byte() % 3;
            if (!texture)
                return true;
            std::int32_t pitch = 0;
            void* bits = AsTexture(texture)->Lock(level, &pitch);
            Trace("%s->Lock(%d) -> %s, pitch %d", Name(texture).c_str(), level,
                  bits ? "bits" : "null", pitch);
            if (bits && !texture->bound)
                Fail("unbound %s answered bits", Name(texture).c_str());
            // The first row is the host's to write.
            if (bits && pitch > 0)
                std::memset(bits, 0x5A, static_cast<std::size_t>(pitch));
            return true;
        }
        case kUnlock: {
            Entry* texture = Pick(kTexture | kRenderTarget, Byte());
            Trace("%s->Unlock()", Name(texture).c_str());
            if (texture)
                AsTexture(texture)->Unlock();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
