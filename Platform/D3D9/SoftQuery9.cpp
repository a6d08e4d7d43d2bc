/*
 * Counts occlusion samples between a BEGIN and an END. Issue takes the device's running sample
 * count and stores the difference, then GetData answers S_FALSE for a set number of polls before
 * copying the result. Every call holds the device guard.
 */
#include "Platform/D3D9/SoftQuery9.h"

#include <algorithm>
#include <cstring>

#include "Platform/D3D9/ComQuery.h"
#include "Platform/D3D9/SoftDevice9.h"

HRESULT SoftQuery9::QueryInterface(REFIID riid, void** out) {
    return AnswerQuery<IDirect3DQuery9>(this, riid, out, {IID_IUnknown, IID_IDirect3DQuery9});
}

HRESULT SoftQuery9::Issue(DWORD issueFlags) {
    const SoftDeviceGuard serial(Device());
    if (issueFlags == D3DISSUE_BEGIN) {
        startSamples_ = Device()->OcclusionSamples();
        state_ = State::Building;
        return D3D_OK;
    }
    if (issueFlags == D3DISSUE_END) {
        // An END without a BEGIN counts nothing.
        ULONGLONG counted =
            state_ == State::Building ? Device()->OcclusionSamples() - startSamples_ : 0;
        // The answer is one DWORD, so a larger count is capped at 0xFFFFFFFF.
        result_ = static_cast<DWORD>(std::min<ULONGLONG>(counted, 0xFFFFFFFFu));
        // The device decides how many polls see S_FALSE before the result appears.
        pendingPolls_ = Device()->QueryPendingPolls();
        state_ = State::Issued;
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT SoftQuery9::GetData(void* data, DWORD size, DWORD) {
    const SoftDeviceGuard serial(Device());
    // A null buffer or zero size only polls; a buffer shorter than a DWORD is refused.
    if (data && size != 0 && size < sizeof(DWORD))
        return D3DERR_INVALIDCALL;
    // A query still counting has no answer yet, as one whose end is not reached.
    if (state_ == State::Building)
        return S_FALSE;
    if (Device()->IsLost())
        return D3DERR_DEVICELOST;
    if (state_ == State::Issued && pendingPolls_ > 0) {
        --pendingPolls_;
        return S_FALSE;
    }
    // Once signaled, later calls return the stored result at once.
    state_ = State::Signaled;
    if (data && size >= sizeof(DWORD))
        std::memcpy(data, &result_, sizeof(DWORD));
    return S_OK;
}
