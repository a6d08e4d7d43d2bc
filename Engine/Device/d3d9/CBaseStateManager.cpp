/*
 * Implements the effect state manager by passing each D3DX call either to the render-state cache
 * or to the device, and returning their HRESULT unchanged. Direct calls bump their counter and the
 * total before the device call, so a call that fails is still counted. The reference count starts
 * at one and the last Release deletes the object. EndFrame rolls the running counters into the
 * previous-frame ones, so the previous set always describes the last finished frame.
 */
#include "Device/d3d9/CBaseStateManager.h"

#include <algorithm>

#include "Device/d3d9/RenderStateCache.h"

namespace Zel {

CBaseStateManager::CBaseStateManager(RenderStateCache& cache, IDirect3DDevice9* device)
    : cache_(cache), device_(device) {}

HRESULT CBaseStateManager::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    // Both IIDs hand out the same ID3DXEffectStateManager pointer, so an IUnknown query yields the
    // same address. The AddRef before returning leaves the caller one reference that it must
    // Release.
    if (riid == IID_IUnknown || riid == IID_ID3DXEffectStateManager) {
        AddRef();
        *out = static_cast<ID3DXEffectStateManager*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CBaseStateManager::AddRef() {
    // fetch_add returns the count before the increment, so adding one gives the new count; for
    // example 1 becomes 2 and 2 is returned.
    return static_cast<ULONG>(refs_.fetch_add(1) + 1);
}

ULONG CBaseStateManager::Release() {
    // fetch_sub returns the count before the decrement, so left is the count after it. Going from
    // 1 to 0 deletes the object, and the return reads only the local, never the freed object.
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT CBaseStateManager::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Count(COUNTER_TRANSFORMS);
    return device_->SetTransform(state, matrix);
}

HRESULT CBaseStateManager::SetMaterial(const D3DMATERIAL9* material) {
    Count(COUNTER_MATERIALS);
    return device_->SetMaterial(material);
}

HRESULT CBaseStateManager::SetLight(DWORD index, const D3DLIGHT9* light) {
    Count(COUNTER_LIGHTS);
    return device_->SetLight(index, light);
}

HRESULT CBaseStateManager::LightEnable(DWORD index, BOOL enable) {
    Count(COUNTER_LIGHTS);
    return device_->LightEnable(index, enable);
}

HRESULT CBaseStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // States the cache holds go to it without being counted; only the direct device calls below
    // add to the counters.
    return cache_.SetRenderState(state, value);
}

HRESULT CBaseStateManager::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    return cache_.SetTexture(stage, texture);
}

HRESULT CBaseStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                DWORD value) {
    return cache_.SetTextureStageState(stage, type, value);
}

HRESULT CBaseStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return cache_.SetSamplerState(sampler, type, value);
}

HRESULT CBaseStateManager::SetNPatchMode(float segments) {
    // The N-patch mode is neither cached nor counted.
    return device_->SetNPatchMode(segments);
}

HRESULT CBaseStateManager::SetFVF(DWORD fvf) {
    return cache_.SetFVF(fvf);
}

HRESULT CBaseStateManager::SetVertexShader(IDirect3DVertexShader9* shader) {
    return cache_.SetVertexShader(shader);
}

HRESULT CBaseStateManager::SetVertexShaderConstantF(UINT startRegister, const float* data,
                                                    UINT vector4fCount) {
    // One count per call whatever the register count, so uploading 4 vectors in one call adds 1 to
    // counter 9 and 1 to the total.
    Count(COUNTER_VERTEX_CONSTANTS);
    return device_->SetVertexShaderConstantF(startRegister, data, vector4fCount);
}

HRESULT CBaseStateManager::SetVertexShaderConstantI(UINT startRegister, const int* data,
                                                    UINT vector4iCount) {
    Count(COUNTER_VERTEX_CONSTANTS);
    return device_->SetVertexShaderConstantI(startRegister, data, vector4iCount);
}

HRESULT CBaseStateManager::SetVertexShaderConstantB(UINT startRegister, const BOOL* data,
                                                    UINT boolCount) {
    Count(COUNTER_VERTEX_CONSTANTS);
    return device_->SetVertexShaderConstantB(startRegister, data, boolCount);
}

HRESULT CBaseStateManager::SetPixelShader(IDirect3DPixelShader9* shader) {
    return cache_.SetPixelShader(shader);
}

HRESULT CBaseStateManager::SetPixelShaderConstantF(UINT startRegister, const float* data,
                                                   UINT vector4fCount) {
    Count(COUNTER_PIXEL_CONSTANTS);
    return device_->SetPixelShaderConstantF(startRegister, data, vector4fCount);
}

HRESULT CBaseStateManager::SetPixelShaderConstantI(UINT startRegister, const int* data,
                                                   UINT vector4iCount) {
    Count(COUNTER_PIXEL_CONSTANTS);
    return device_->SetPixelShaderConstantI(startRegister, data, vector4iCount);
}

HRESULT CBaseStateManager::SetPixelShaderConstantB(UINT startRegister, const BOOL* data,
                                                   UINT boolCount) {
    Count(COUNTER_PIXEL_CONSTANTS);
    return device_->SetPixelShaderConstantB(startRegister, data, boolCount);
}

void CBaseStateManager::EndFrame() {
    // Copying must come before zeroing; the other order would leave previous_ all zeros. The
    // counters are 32-bit unsigned and wrap on overflow.
    std::copy(std::begin(running_), std::end(running_), previous_);
    std::fill(std::begin(running_), std::end(running_), 0u);
}

}  // namespace Zel
