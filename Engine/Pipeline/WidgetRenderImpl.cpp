/*
 * Implements the host's box widgets, the instanced Direct3D 9 renderer that draws them, and the
 * widget renderer that lists them. The host hands widgets to WidgetRenderImpl::AddWidget, which
 * files them by GetType and records itself in each box's owner list. Render passes the box list to
 * AABBObjRender8, which splits boxes by their draw flags and draws faces and then edges in
 * batches, feeding corners and packed colours to the effect. The owner links run both ways, so
 * whichever of a box and a renderer goes first unlinks itself from the other. The renderer's
 * buffers follow device loss and reset, and its setup may wait until the first draw that finds a
 * device.
 */
#include "Pipeline/WidgetRenderImpl.h"

#include <algorithm>
#include <cstring>

#include "Core/ErrorReport.h"
#include "Core/FrameStats.h"
#include "Core/Globals.h"
#include "Core/HostHeldRegistry.h"
#include "Device/RenderResourceRegistry.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/d3d9/RenderEffectD3D.h"
#include "Entity/Scene/SceneManager.h"
#include "Pipeline/RenderSystem.h"
#include "Platform/D3DX9/ID3DXEffect.h"

namespace Zel {

namespace {

// Corners 0..3 run around one face, 4..7 around the opposite one; k + 4 faces k.
constexpr std::uint16_t kBoxLines[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                         6, 7, 7, 4, 3, 7, 2, 6, 1, 5, 0, 4};
// Two triangles on each of the six faces, over the same corner numbering: 36 indices, or 12
// primitives a box, the same count as the 12 lines above.
constexpr std::uint16_t kBoxTriangles[36] = {0, 1, 2, 0, 2, 3, 3, 2, 6, 3, 6, 7, 7, 6, 5, 7, 5, 4,
                                             4, 5, 1, 4, 1, 0, 1, 5, 6, 1, 6, 2, 3, 7, 4, 3, 4, 0};
// The effect's view-projection parameter number.
constexpr std::uint32_t kViewProjectionParameter = 3;

// Repeats the box's index pattern once for each instance slot, offset by slot * 8 so that each
// copy reaches its own slot's vertices. For example, slot 2 with index 5 gives 21, and the highest
// index, 119 * 8 + 7 = 959, fits in 16 bits. Lines take 120 * 24 * 2 = 5760 bytes. Reports and
// returns null on failure.
template <std::size_t N>
IDirect3DIndexBuffer9* MakeIndexBuffer(IDirect3DDevice9* device, const std::uint16_t (&box)[N]) {
    const UINT bytes = UINT(AABBObjRender8::kBoxesPerDraw * N * sizeof(std::uint16_t));
    IDirect3DIndexBuffer9* buffer = nullptr;
    if (FAILED(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &buffer, nullptr)) ||
        !buffer) {
        ReportError("aabb CreateIB Failed,sz=%d", int(bytes));
        return nullptr;
    }
    void* memory = nullptr;
    // Offset and size 0 lock the whole buffer; a failed lock releases the new buffer so that
    // nothing leaks.
    if (FAILED(buffer->Lock(0, 0, &memory, 0)) || !memory) {
        ReportError("m_pIB->Lock failed");
        buffer->Release();
        return nullptr;
    }
    auto* out = static_cast<std::uint16_t*>(memory);
    for (std::uint32_t slot = 0; slot < AABBObjRender8::kBoxesPerDraw; ++slot)
        for (std::size_t i = 0; i < N; ++i)
            *out++ = std::uint16_t(slot * AABBObjRender8::kVerticesPerBox + box[i]);
    buffer->Unlock();
    return buffer;
}

// Nulls the pointer, so a second call, for example ReleaseBuffers after a device loss and again in
// the destructor, releases nothing twice.
template <class T>
void ReleaseCom(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// Does nothing when no frame statistics exist.
void Count(FrameStatWord word, std::uint32_t amount) {
    if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats))
        (*stats)[word] += amount;
}

}  // namespace

// ---- Widgets

WidgetAABBImpl::WidgetAABBImpl(const float* minimum, const float* maximum) {
    SetMinMax(minimum, maximum);
}

WidgetAABBImpl::~WidgetAABBImpl() {
    // Renderers only point at their widgets: take this one out of each before it goes (the
    // library's unload deletes a box the host never released, wherever it is listed).
    for (WidgetRenderImpl* owner : owners_) owner->RemoveWidget(this);
}

// Zero when no registry exists.
std::size_t WidgetAABBImpl::LiveCount() {
    const HostHeldRegistry* held = Globals::Find(&Globals::GetHostHeldRegistry);
    return held ? held->CountOf<WidgetAABBImpl>() : 0;
}

// The destructor is private, so Release is the only way a box goes, and the destructor unlinks it
// from every renderer first.
void WidgetAABBImpl::Release() {
    delete this;
}

// Null is ignored and each renderer is kept once, so the destructor calls RemoveWidget once for
// each renderer even if a renderer listed the box twice.
void WidgetAABBImpl::AddOwner(WidgetRenderImpl* owner) {
    if (owner && std::find(owners_.begin(), owners_.end(), owner) == owners_.end())
        owners_.push_back(owner);
}

// Removes every occurrence; an absent owner is a no-op.
void WidgetAABBImpl::RemoveOwner(WidgetRenderImpl* owner) {
    std::erase(owners_, owner);
}

// A null corner or size is neither read nor written: the box keeps that part.
void WidgetAABBImpl::SetMinMax(const float* minimum, const float* maximum) {
    if (minimum)
        std::memcpy(min_, minimum, sizeof min_);
    if (maximum)
        std::memcpy(max_, maximum, sizeof max_);
}

void WidgetAABBImpl::GetMinMax(float* minimum, float* maximum) {
    if (minimum)
        std::memcpy(minimum, min_, sizeof min_);
    if (maximum)
        std::memcpy(maximum, max_, sizeof max_);
}

// Needs both pointers. The maximum is the minimum plus the size: a minimum of (1, 2, 3) with a
// size of (4, 0, 2) gives (5, 2, 5).
void WidgetAABBImpl::SetPositionSize(const float* minimum, const float* size) {
    if (!minimum || !size)
        return;
    for (int i = 0; i < 3; ++i) {
        min_[i] = minimum[i];
        max_[i] = minimum[i] + size[i];
    }
}

void WidgetAABBImpl::SetWireColour(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    std::memcpy(wire_, colour, sizeof wire_);
}

void WidgetAABBImpl::SetSolidColour(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    std::memcpy(solid_, colour, sizeof solid_);
}

// Bit 1 means edges and bit 2 means faces, so both give 3 and SortByFlags puts the box in both
// lists. A new box has 0 and is drawn by neither until this is called.
void WidgetAABBImpl::SetDrawModes(bool wire, bool solid) {
    flags_ = (wire ? 1u : 0u) | (solid ? 2u : 0u);
}

// Writes four floats, the last 0, so out must hold four.
void WidgetAABBImpl::GetSize(float* out) {
    if (!out)
        return;
    for (int i = 0; i < 3; ++i) out[i] = max_[i] - min_[i];
    out[3] = 0.0f;
}

// Each channel is clamped, scaled to 0..63 and truncated, then shifted in base 64. (1, 0, 0.5, 1)
// gives 63, then 4032, then 258079, then 16517119. The largest value, 64^4 - 1 = 2^24 - 1, still
// fits a float's 24-bit mantissa.
float PackWidgetColour(const float* rgba) {
    float packed = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float channel = std::clamp(rgba[i], 0.0f, 1.0f);
        packed = packed * 64.0f + float(int(channel * 63.0f));
    }
    return packed;
}

// ---- Box renderer

AABBObjRender8::AABBObjRender8() {
    // Registers so that device loss and reset reach OnLostDevice and OnResetDevice; the destructor
    // unregisters first, so no callback arrives during teardown.
    RegisterRenderResourceManager(this);
}

AABBObjRender8::~AABBObjRender8() {
    UnregisterRenderResourceManager(this);
    ReleaseBuffers();
    ReleaseCom(declaration_);
    // Cleared, not released: the pointer was taken from the program's effect without a reference
    // of its own.
    effect_ = nullptr;
    program_.Reset();
}

// LoadEffect nulls technique_ whenever a parameter handle is missing, so technique_ also stands
// for minParameter_ and maxElements_.
bool AABBObjRender8::IsReady() const {
    return renderDevice_ && device_ && declaration_ && vertexBuffer_ && lineIndices_ &&
           triangleIndices_ && effect_ && technique_;
}

// The device is found through the scene manager and the render system; dynamic_cast makes any
// device other than Direct3D 9 count as none. Each vertex is a float4 position and a float2
// coordinate, 16 + 8 = 24 bytes, the same as kVertexStride.
bool AABBObjRender8::Init() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    RenderSystem* system = scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    auto* d3d9 = system ? dynamic_cast<RenderDeviceD3D9*>(system->GetRenderDevice()) : nullptr;
    renderDevice_ = d3d9;
    device_ = d3d9 ? d3d9->GetD3DDevice() : nullptr;
    if (!device_)
        return false;
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    ReleaseCom(declaration_);
    device_->CreateVertexDeclaration(elements, &declaration_);
    // Both run before the results are combined, so each failure is reported even when the other
    // also fails.
    const bool buffers = CreateBuffers();
    const bool effect = LoadEffect();
    return buffers && effect && declaration_;
}

// Releases the old buffers first, so remaking them after a reset leaks nothing. The vertex buffer
// takes 120 * 8 * 24 = 23040 bytes.
bool AABBObjRender8::CreateBuffers() {
    if (!device_)
        return false;
    ReleaseBuffers();
    const UINT bytes = kBoxesPerDraw * kVerticesPerBox * kVertexStride;
    if (FAILED(device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                           &vertexBuffer_, nullptr)) ||
        !vertexBuffer_) {
        ReportError("aabb CreateVB Failed,sz=%d", int(kVerticesPerBox));
        vertexBuffer_ = nullptr;
        return false;
    }
    void* memory = nullptr;
    if (FAILED(vertexBuffer_->Lock(0, 0, &memory, 0)) || !memory) {
        ReportError("m_pVBResource->Lock failed");
        ReleaseCom(vertexBuffer_);
        return false;
    }
    // Corner number in position w, instance slot in the first texture coordinate.
    auto* out = static_cast<float*>(memory);
    // Slot s, corner c lands at vertex s * 8 + c, the numbering MakeIndexBuffer offsets by; the
    // position's x, y and z stay zero, since the effect places corners from the arrays.
    for (std::uint32_t slot = 0; slot < kBoxesPerDraw; ++slot)
        for (std::uint32_t corner = 0; corner < kVerticesPerBox; ++corner) {
            const float vertex[6] = {0.0f, 0.0f, 0.0f, float(corner), float(slot), 0.0f};
            std::memcpy(out, vertex, sizeof vertex);
            out += 6;
        }
    vertexBuffer_->Unlock();
    lineIndices_ = MakeIndexBuffer(device_, kBoxLines);
    triangleIndices_ = MakeIndexBuffer(device_, kBoxTriangles);
    return lineIndices_ && triangleIndices_;
}

void AABBObjRender8::ReleaseBuffers() {
    ReleaseCom(vertexBuffer_);
    ReleaseCom(lineIndices_);
    ReleaseCom(triangleIndices_);
}

// Loads the program only once, so a later retry reuses it. Succeeds only when the technique, the
// minimum array and all 120 maximum elements are found.
bool AABBObjRender8::LoadEffect() {
    if (!program_) {
        GpuProgramManager* programs = Globals::Find(&Globals::GetGpuProgramManager);
        if (GpuProgram* program = programs ? programs->LoadProgram(kEffectPath) : nullptr)
            program_ = SharedPtr<GpuProgram>(program);
    }
    // Yields null unless the program is a Direct3D effect, which the check below then reports.
    auto* effect = dynamic_cast<RenderEffectD3D*>(program_.Get());
    if (!program_ || !program_->IsLoadSucceeded() || !effect || !effect->GetEffect()) {
        ReportError("Fx %s Complie Error!", kEffectPath);
        return false;
    }
    effect_ = effect->GetEffect();
    technique_ = effect_->GetTechniqueByName("Diffuse_Ambient");
    minParameter_ = effect_->GetParameterByName(nullptr, "BoxMinPos");
    const D3DXHANDLE maxParameter = effect_->GetParameterByName(nullptr, "BoxMaxPos");
    maxElements_.clear();
    for (std::uint32_t i = 0; maxParameter && i < kBoxesPerDraw; ++i)
        if (D3DXHANDLE element = effect_->GetParameterElement(maxParameter, i))
            maxElements_.push_back(element);
    if (!technique_ || !minParameter_ || maxElements_.size() != kBoxesPerDraw) {
        ReportError("Fx %s Complie Error!", kEffectPath);
        technique_ = nullptr;
        return false;
    }
    return true;
}

// Skips widgets that are not boxes and keeps the input order; a box with flags 3 goes to both
// lists, and one with 0 goes to neither.
void AABBObjRender8::SortByFlags(const std::vector<ZelI::IWidget*>& widgets) {
    wire_.clear();
    solid_.clear();
    for (ZelI::IWidget* widget : widgets) {
        auto* box = dynamic_cast<WidgetAABBImpl*>(widget);
        if (!box)
            continue;
        if (box->GetFlags() & 2u)
            solid_.push_back(box);
        if (box->GetFlags() & 1u)
            wire_.push_back(box);
    }
}

// lastDraws_ is emptied first, so an empty list or an unready renderer leaves no records.
void AABBObjRender8::Render(const std::vector<ZelI::IWidget*>& widgets) {
    lastDraws_.clear();
    if (widgets.empty())
        return;
    // A renderer made before the window found no device: it comes up at its first draw with one.
    if (!device_)
        Init();
    if (!IsReady())
        return;
    SortByFlags(widgets);
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // Through the cache, which then knows the device's FVF is gone (see the states below).
    RenderStateCache& cache = renderDevice_->GetStateCache();
    cache.SetVertexDeclaration(declaration_);
    device_->SetStreamSource(0, vertexBuffer_, 0, kVertexStride);
    effect_->SetTechnique(technique_);
    UINT passes = 0;
    // With these flags the effect neither saves nor restores device state, so states set here stay
    // after End.
    effect_->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE |
                                D3DXFX_DONOTSAVESAMPLERSTATE);
    Count(FRAME_EFFECTS_BEGUN, 1);
    // Without a scene manager the view-projection parameter keeps whatever value it held before.
    if (scene)
        program_->SetMatrix(kViewProjectionParameter, scene->GetViewProjectionMatrix(), 0);
    // Only pass 0 runs, whatever the count in passes.
    effect_->BeginPass(0);
    Count(FRAME_EFFECT_PASSES_BEGUN, 1);
    // Through the device's cache: a state written past it would leave the cache believing the
    // device still holds the old value, and the next draw asking for that value would be dropped.
    const auto depthStates = [&cache] {
        // The boxes are depth-tested against the scene but do not write depth, so they hide
        // nothing drawn after them.
        cache.SetRenderState(D3DRS_ZENABLE, TRUE);
        cache.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        cache.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        cache.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    };
    if (!solid_.empty()) {
        depthStates();
        cache.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        device_->SetIndices(triangleIndices_);
        DrawInstanced(solid_, true);
    }
    if (!wire_.empty()) {
        // Fill mode stays as the faces left it; it does not affect line lists.
        depthStates();
        device_->SetIndices(lineIndices_);
        DrawInstanced(wire_, false);
    }
    effect_->EndPass();
    effect_->End();
}

// Draws the list in batches of up to 120: 250 boxes draw 120, 120 and then 10, each recorded in
// lastDraws_. A batch of n boxes draws 8n vertices and 12n primitives, lines or triangles alike; n
// = 10 gives 80 and 120.
void AABBObjRender8::DrawInstanced(const std::vector<WidgetAABBImpl*>& list, bool solid) {
    for (std::size_t first = 0; first < list.size(); first += kBoxesPerDraw) {
        const std::uint32_t n =
            std::uint32_t(std::min<std::size_t>(kBoxesPerDraw, list.size() - first));
        // Unused slots stay zero: their boxes collapse to a point and draw nothing.
        minArray_.assign(kBoxesPerDraw * 4, 0.0f);
        maxArray_.assign(kBoxesPerDraw * 3, 0.0f);
        for (std::uint32_t i = 0; i < n; ++i) {
            const WidgetAABBImpl& box = *list[first + i];
            std::memcpy(&minArray_[i * 4], box.GetMinimum(), 3 * sizeof(float));
            minArray_[i * 4 + 3] =
                PackWidgetColour(solid ? box.GetSolidColour() : box.GetWireColour());
            std::memcpy(&maxArray_[i * 3], box.GetMaximum(), 3 * sizeof(float));
        }
        effect_->SetValue(minParameter_, minArray_.data(), UINT(minArray_.size() * sizeof(float)));
        for (std::uint32_t i = 0; i < kBoxesPerDraw; ++i)
            effect_->SetValue(maxElements_[i], &maxArray_[i * 3], 3 * sizeof(float));
        // Parameters changed inside an active pass reach the device only on CommitChanges.
        effect_->CommitChanges();
        Count(FRAME_DRAW_INDEXED, 1);
        Count(FRAME_PRIMITIVES, 12 * n);
        device_->DrawIndexedPrimitive(solid ? D3DPT_TRIANGLELIST : D3DPT_LINELIST, 0, 0,
                                      kVerticesPerBox * n, 0, 12 * n);
        lastDraws_.push_back({solid, n});
    }
}

// ---- Widget renderer

WidgetRenderImpl::WidgetRenderImpl() {
    // Fails without a report when no device exists yet; the box renderer's Render retries.
    boxes_.Init();
}

// Unlinks every listed box, so a box the host still holds never calls back into this renderer once
// it is gone.
WidgetRenderImpl::~WidgetRenderImpl() {
    for (auto& list : lists_) ForgetWidgets(list);
}

void WidgetRenderImpl::ForgetWidgets(std::vector<ZelI::IWidget*>& list) {
    // A widget the host keeps must not reach back into a renderer that no longer lists it.
    for (ZelI::IWidget* widget : list)
        if (auto* box = dynamic_cast<WidgetAABBImpl*>(widget))
            box->RemoveOwner(this);
    list.clear();
}

// Empties only the box list; lists 1 and 2 keep their widgets.
void WidgetRenderImpl::Clear() {
    ForgetWidgets(lists_[0]);
}

void WidgetRenderImpl::Render() {
    boxes_.Render(lists_[0]);
}

// Null widgets and types outside 0..2 are ignored. A widget added twice is listed twice, but is
// recorded as an owner only once.
void WidgetRenderImpl::AddWidget(ZelI::IWidget* widget) {
    if (!widget)
        return;
    const int type = widget->GetType();
    if (type < 0 || type >= kWidgetTypes)
        return;
    lists_[type].push_back(widget);
    if (auto* box = dynamic_cast<WidgetAABBImpl*>(widget))
        box->AddOwner(this);
}

// Runs from a box's destructor; it erases every occurrence in every list and leaves the box's
// owner list alone, since the box is already going.
void WidgetRenderImpl::RemoveWidget(ZelI::IWidget* widget) {
    for (auto& list : lists_) std::erase(list, widget);
}

}  // namespace Zel
