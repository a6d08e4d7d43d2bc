/*
 * Implements the device-independent buffer logic: range checks, lock routing and the shadow copy.
 * Lock checks the range first, then locks either the shadow or the device form through LockImpl,
 * and on success records the locked range and raises the append cursor to its end. Unlock either
 * unlocks a locked shadow and pushes the written range to the device form through
 * UpdateFromShadow, or unlocks the device form. LockAppend and CopyData are built on Lock and
 * Unlock.
 */
#include "Device/HardwareBuffer.h"

#include <algorithm>
#include <cstring>

#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"

namespace Zel {
namespace {

// Only the exact values BU_DYNAMIC and BU_STATIC gain BU_WRITE_ONLY: with a shadow, usage 2
// becomes 6, while a usage carrying other bits, such as 3, stays as it is.
std::uint32_t ShadowedUsage(std::uint32_t usage, bool useShadow) {
    if (!useShadow)
        return usage;
    if (usage == BU_DYNAMIC)
        return BU_DYNAMIC | BU_WRITE_ONLY;
    if (usage == BU_STATIC)
        return BU_STATIC | BU_WRITE_ONLY;
    return usage;
}

}  // namespace

HardwareBuffer::HardwareBuffer(std::uint32_t sizeInBytes, std::uint32_t usage, bool systemMemory,
                               bool useShadow)
    : sizeInBytes_(sizeInBytes),
      usage_(ShadowedUsage(usage, useShadow)),
      systemMemory_(systemMemory),
      useShadow_(useShadow) {}

HardwareBuffer::~HardwareBuffer() = default;

void* HardwareBuffer::Lock(std::uint32_t offset, std::uint32_t length, std::uint32_t option) {
    // Refused before anything is locked: a device lock of a range past the end may already have
    // handed out memory the caller would write beyond.
    if (std::uint64_t(offset) + length > sizeInBytes_) {
        LogError("HardwareBuffer::Lock offset=%u length=%u size=%u: the range leaves the buffer",
                 offset, length, sizeInBytes_);
        return nullptr;
    }
    void* data = nullptr;
    // With a shadow, locked_ stays false; IsLocked and Unlock see the lock through the shadow
    // instead.
    if (shadow_) {
        data = shadow_->Lock(offset, length, option);
    } else {
        data = LockImpl(offset, length, option);
        // Set only on success, so a failed device lock leaves IsLocked false.
        if (data)
            locked_ = true;
    }
    if (!data)
        return nullptr;
    // A read-only lock leaves the mark clear, so its Unlock copies nothing to the device form.
    if (shadow_ && option != LO_READ_ONLY)
        shadowUpdated_ = true;
    lockStart_ = offset;
    lockLength_ = length;
    // Example: a lock of 50 bytes at offset 100 raises a cursor of 120 to 150, but leaves a cursor
    // of 200 where it is.
    usedSize_ = std::max(usedSize_, offset + length);
    return data;
}

void HardwareBuffer::Unlock() {
    if (useShadow_ && shadow_ && shadow_->IsLocked()) {
        shadow_->Unlock();
        UpdateFromShadow();
        return;
    }
    UnlockImpl();
    locked_ = false;
}

bool HardwareBuffer::IsLocked() const {
    return locked_ || (shadow_ && shadow_->IsLocked());
}

void HardwareBuffer::CopyData(HardwareBuffer& source, std::uint32_t sourceOffset,
                              std::uint32_t destinationOffset, std::uint32_t length,
                              bool discardWholeBuffer) {
    // A failed source lock writes nothing and leaves the source unlocked.
    const void* data = source.Lock(sourceOffset, length, LO_READ_ONLY);
    if (!data)
        return;
    WriteData(destinationOffset, length, data, discardWholeBuffer);
    source.Unlock();
}

void HardwareBuffer::UpdateFromShadow() {
    if (!useShadow_ || !shadow_ || !shadowUpdated_)
        return;
    // The shadow's LockImpl is called directly, bypassing Lock, so the recorded range and the
    // append cursor stay untouched.
    const void* source = shadow_->LockImpl(lockStart_, lockLength_, LO_READ_ONLY);
    if (!source)
        return;
    // Example: a 4096-byte buffer last locked at offset 0 for 4096 bytes is copied under a discard
    // lock; any smaller range uses a normal lock.
    const bool whole = lockStart_ == 0 && lockLength_ == sizeInBytes_;
    if (void* destination = LockImpl(lockStart_, lockLength_, whole ? LO_DISCARD : LO_NORMAL)) {
        std::memcpy(destination, source, lockLength_);
        UnlockImpl();
    }
    // The updated mark is cleared even when the device lock failed, so that range is not copied
    // again.
    shadow_->UnlockImpl();
    shadowUpdated_ = false;
}

void* HardwareBuffer::LockAppend(std::uint32_t length, std::uint32_t option) {
    // Example: size 1000 with cursor 900 accepts up to 100 bytes; a request of 101 answers null
    // without locking.
    if (length > GetFreeSize())
        return nullptr;
    return Lock(usedSize_, length, option);
}

}  // namespace Zel
