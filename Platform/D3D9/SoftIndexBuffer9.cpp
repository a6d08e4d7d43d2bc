/*
 * An index buffer whose bytes live in a BufferMemory. The constructor records the description,
 * sizes the memory and starts with one caller reference, which it reports to the device. Lock and
 * Unlock pass to that memory under the device lock.
 */
#include "Platform/D3D9/SoftIndexBuffer9.h"

#include "Platform/D3D9/ComQuery.h"
#include "Platform/D3D9/SoftDevice9.h"

SoftIndexBuffer9::SoftIndexBuffer9(SoftDevice9* device, UINT length, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, bool blocksReset)
    : SoftDeviceChild(device, blocksReset, true),
      desc_{format, D3DRTYPE_INDEXBUFFER, usage, pool, length},
      memory_(length) {}

SoftIndexBuffer9* SoftIndexBuffer9::From(IDirect3DIndexBuffer9* buffer) {
    return dynamic_cast<SoftIndexBuffer9*>(buffer);
}

HRESULT SoftIndexBuffer9::QueryInterface(REFIID riid, void** out) {
    return AnswerQuery<IDirect3DIndexBuffer9>(
        this, riid, out, {IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DIndexBuffer9});
}

// The flags are ignored. On a multithreaded device the lock keeps a loading thread's Lock or
// Unlock from overlapping a draw that reads these bytes.
HRESULT SoftIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD) {
    const SoftDeviceGuard serial(Device());
    return memory_.Lock(offset, size, data);
}

HRESULT SoftIndexBuffer9::Unlock() {
    const SoftDeviceGuard serial(Device());
    return memory_.Unlock();
}

// Needs no lock: desc_ is written only by the constructor.
HRESULT SoftIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}
