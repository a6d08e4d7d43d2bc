#include "Platform/D3D9/SoftDeviceChild.h"

#include "Platform/D3D9/SoftDevice9.h"

SoftDeviceChild::SoftDeviceChild(SoftDevice9* device, bool blocksReset, bool forCaller)
    : device_(device), blocksReset_(blocksReset), refs_(forCaller ? 1 : 0) {
    if (forCaller)
        device_->ChildAcquired(this);
}

SoftDeviceChild::~SoftDeviceChild() = default;

ULONG SoftDeviceChild::AddRefChild() {
    const ULONG before = refs_.fetch_add(1, std::memory_order_acq_rel);
    if (before == 0)
        device_->ChildAcquired(this);
    return before + 1;
}

ULONG SoftDeviceChild::ReleaseChild() {
    SoftDevice9* device = device_;
    ULONG left;
    {
        // The last release destroys the object, which shades the draws that may still read it.
        const SoftDeviceGuard serial(device);
        left = refs_.load(std::memory_order_acquire);
        do {
            if (left == 0)
                return 0;  // a release the caller does not own: refuse rather than underflow
        } while (!refs_.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel));
        if (--left == 0) {
            bool unheld = holds_ == 0;
            device->ChildDropped(this);
            if (unheld)
                delete this;
        }
    }
    if (left == 0)
        device->ReleaseFromChild();  // may destroy the device, which drops its holds on this
    return left;
}

void SoftDeviceChild::Hold() {
    holds_.fetch_add(1, std::memory_order_acq_rel);
}

void SoftDeviceChild::Drop() {
    ULONG left = holds_.load(std::memory_order_acquire);
    do {
        if (left == 0)
            return;
    } while (!holds_.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel));
    if (left == 1 && refs_.load(std::memory_order_acquire) == 0)
        delete this;
}

void SoftDeviceChild::FinishDraws() const {
    device_->FlushDraws();
}

HRESULT SoftDeviceChild::GetDeviceFor(IDirect3DDevice9** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = device_;
    device_->AddRef();
    return D3D_OK;
}
