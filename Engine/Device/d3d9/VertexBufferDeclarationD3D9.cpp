/*
 * Turns the base declaration's streams and components into a Direct3D 9 vertex declaration. Build
 * recreates it only when the element list is dirty and a usable Direct3D device exists. It
 * releases any old declaration first and creates the new one inside the thread manager's
 * device-access bracket.
 */
#include "Device/d3d9/VertexBufferDeclarationD3D9.h"

#include "Core/threadmng.h"
#include "Device/d3d9/D3D9Mapping.h"
#include "Device/d3d9/RenderDeviceD3D9.h"

namespace Zel {

VertexBufferDeclarationD3D9::VertexBufferDeclarationD3D9(HardwareBufferManager* manager,
                                                         RenderDevice* device)
    : manager_(manager), device_(device) {}

VertexBufferDeclarationD3D9::~VertexBufferDeclarationD3D9() {
    if (declaration_)
        declaration_->Release();
}

// One extra slot is reserved for the end marker. Offsets restart at 0 for each stream, so a
// component's offset is the sum of the sizes of the components before it in the same stream.
std::vector<D3DVERTEXELEMENT9> VertexBufferDeclarationD3D9::BuildElements() const {
    std::vector<D3DVERTEXELEMENT9> elements;
    elements.reserve(GetElementCount() + 1);
    for (const auto& [index, stream] : GetStreams()) {
        std::uint32_t offset = 0;
        for (const VertexComponent& component : stream->GetElements()) {
            elements.push_back(D3DVERTEXELEMENT9{
                static_cast<WORD>(index), static_cast<WORD>(offset),
                static_cast<BYTE>(D3DDeclTypeFromElementType(component.type)),
                D3DDECLMETHOD_DEFAULT,
                static_cast<BYTE>(D3DDeclUsageFromVertexFormat(component.semantic)),
                D3DUsageIndexFromVertexFormat(component.semantic)});
            offset += VertexElementTypeSize(component.type);
        }
    }
    elements.push_back(D3DDECL_END());
    return elements;
}

void VertexBufferDeclarationD3D9::Build() {
    // A device that is not a RenderDeviceD3D9 leaves the declaration as it is and still dirty.
    auto* device = dynamic_cast<RenderDeviceD3D9*>(device_);
    if (!IsDirty() || !device || !device->GetD3DDevice() ||
        device->GetDeviceState() != DEVICE_USABLE)
        return;
    // Cleared before creation, so a failed creation is not retried until the elements change
    // again.
    ClearDirty();
    if (declaration_) {
        declaration_->Release();
        declaration_ = nullptr;
    }
    const std::vector<D3DVERTEXELEMENT9> elements = BuildElements();
    threadmng* threads = threadmng::GetInstance();
    const int access = threads->BeginDeviceAccess();
    const HRESULT hr =
        device->GetD3DDevice()->CreateVertexDeclaration(elements.data(), &declaration_);
    // EndDeviceAccess is called only when BeginDeviceAccess returned nonzero.
    if (access)
        threads->EndDeviceAccess();
    if (FAILED(hr)) {
        // Keeps the pointer null so the destructor and GetD3DDeclaration see no declaration.
        declaration_ = nullptr;
        device->LogD3DError("CreateVertexDeclaration", hr, "");
    }
}

}  // namespace Zel
