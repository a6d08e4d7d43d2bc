/*
 * Gives a vertex buffer of length bytes held in a BufferMemory; Lock and Unlock take the device
 * guard and pass straight through to that memory, and the description is set once when the buffer
 * is made.
 */
#include "Platform/D3D9/SoftVertexBuffer9.h"

#include "Platform/D3D9/ComQuery.h"
#include "Platform/D3D9/SoftDevice9.h"

SoftVertexBuffer9::SoftVertexBuffer9(SoftDevice9* device, UINT length, DWORD usage, DWORD fvf,
                                     D3DPOOL pool, bool blocksReset)
    : SoftDeviceChild(device, blocksReset, true),
      desc_{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf},
      memory_(length) {}

// Null for a buffer of any other class, and for null.
SoftVertexBuffer9* SoftVertexBuffer9::From(IDirect3DVertexBuffer9* buffer) {
    return dynamic_cast<SoftVertexBuffer9*>(buffer);
}

HRESULT SoftVertexBuffer9::QueryInterface(REFIID riid, void** out) {
    return AnswerQuery<IDirect3DVertexBuffer9>(
        this, riid, out, {IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DVertexBuffer9});
}

// The lock flags are ignored; offset and size go to BufferMemory as given.
HRESULT SoftVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD) {
    const SoftDeviceGuard serial(Device());
    return memory_.Lock(offset, size, data);
}

HRESULT SoftVertexBuffer9::Unlock() {
    const SoftDeviceGuard serial(Device());
    return memory_.Unlock();
}

// Only a null pointer fails; the copy is the description fixed at construction.
HRESULT SoftVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}
