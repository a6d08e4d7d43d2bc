/*
 * Creates, lists and frees the hardware vertex and index buffers, vertex declarations and buffer
 * bindings made on one device, and tells registered listeners when a buffer is created or
 * released. Objects come from the graphics API manager given to the constructor, or from the
 * global one when none was given. Buffers are listed under lock_, with byte totals kept per kind
 * and for dynamic usage, and listeners are told with the lock let go. A free marks the buffer in
 * freeing_ under the lock, tells the release listeners unlocked, then unlinks it, subtracts its
 * bytes and deletes it. Shared append buffers per usage and a declaration cache per format mask
 * sit beside the lists.
 */
#include "Device/HardwareBufferManager.h"

#include <algorithm>
#include <new>

#include "Core/Globals.h"
#include "Core/IResList_Impl.h"
#include "Core/ListenerSlots.h"
#include "Core/SectionGuard.h"
#include "Device/GraphicsAPIManager.h"
#include "Device/HardwareIndexBuffer.h"
#include "Device/HardwareVertexBuffer.h"
#include "Device/IHardWareResInfo_Impl.h"
#include "Device/RenderCodes.h"
#include "Device/RenderResourceRegistry.h"
#include "Device/VertexBufferBinding.h"
#include "Device/VertexBufferDeclaration.h"
#include "Device/d3d9/GraphicsAPIManagerD3D9.h"
#include "Platform/Win32/Win32Sync.h"

namespace Zel {
namespace {

// The fixed order of a mask's elements; blend weights and indices never take part.
constexpr struct {
    // Each entry pairs a mask bit with the element type it adds; the table's order is the stream's
    // element order.
    std::uint32_t semantic, type;
} kMaskElements[] = {
    {VF_POSITION, VET_FLOAT3},  {VF_NORMAL, VET_FLOAT3},    {VF_DIFFUSE, VET_COLOUR},
    {VF_SPECULAR, VET_COLOUR},  {VF_COLOUR, VET_FLOAT4},    {VF_COLOUR2, VET_FLOAT4},
    {VF_TEXCOORD0, VET_FLOAT2}, {VF_TEXCOORD1, VET_FLOAT2}, {VF_TEXCOORD2, VET_FLOAT2},
    {VF_TEXCOORD3, VET_FLOAT2}, {VF_TEXCOORD4, VET_FLOAT2}, {VF_TEXCOORD5, VET_FLOAT2},
    {VF_TEXCOORD6, VET_FLOAT2}, {VF_TEXCOORD7, VET_FLOAT2}, {VF_BINORMAL, VET_FLOAT3},
    {VF_TANGENT, VET_FLOAT3},
};

template <class Buffer>
std::unique_ptr<IResList_Impl> BuildList(const std::list<Buffer*>& buffers) {
    auto list = std::make_unique<IResList_Impl>();
    for (const Buffer* buffer : buffers)
        list->Add(std::make_unique<IHardWareResInfo_Impl>(*buffer));
    return list;
}

// Vertex buffers first, then index buffers, each in creation order.
template <class Fn>
void ForEachDefaultPool(const std::list<HardwareVertexBuffer*>& vertices,
                        const std::list<HardwareIndexBuffer*>& indices, Fn fn) {
    // Buffers answering false to IsDefaultPool are skipped, which includes the system-memory fake
    // buffers.
    for (HardwareVertexBuffer* buffer : vertices)
        if (buffer->IsDefaultPool())
            fn(*buffer);
    for (HardwareIndexBuffer* buffer : indices)
        if (buffer->IsDefaultPool())
            fn(*buffer);
}

template <class T>
bool Unlink(std::list<T*>& list, T* item) {
    const auto at = std::find(list.begin(), list.end(), item);
    if (at == list.end())
        return false;
    list.erase(at);
    return true;
}

}  // namespace

HardwareBufferManager::HardwareBufferManager(GraphicsAPIManager* api, RenderDevice* device)
    : api_(api), device_(device) {
    // Paired with UnregisterRenderResourceManager in the destructor.
    RegisterRenderResourceManager(this);
}

HardwareBufferManager::~HardwareBufferManager() {
    // Bindings and declarations are deleted before the buffers, and no release listener hears of
    // any of these deletions.
    for (VertexBufferBinding* binding : bindings_) delete binding;
    bindings_.clear();
    for (VertexBufferDeclaration* declaration : declarations_) delete declaration;
    declarations_.clear();
    declarationCache_.clear();
    for (HardwareIndexBuffer* buffer : indexBuffers_) delete buffer;
    indexBuffers_.clear();
    indexBytes_ = dynamicIndexBytes_ = 0;
    for (HardwareVertexBuffer* buffer : vertexBuffers_) delete buffer;
    vertexBuffers_.clear();
    vertexBytes_ = dynamicVertexBytes_ = 0;
    streamBuffers_.clear();
    UnregisterRenderResourceManager(this);
    vertexResources_.reset();
    indexResources_.reset();
    for (std::vector<Listener>& list : listeners_) list.clear();
}

GraphicsAPIManager* HardwareBufferManager::Api() const {
    // The constructor's API manager comes first; a null one falls back to the global lookup each
    // time.
    if (api_)
        return api_;
    return Globals::Find(&Globals::GetGraphicsAPIManager);
}

void HardwareBufferManager::Notify(ListenerKind kind, void* buffer) const {
    // Each listener receives the notifying thread's id along with the buffer.
    const std::uint32_t thread = static_cast<std::uint32_t>(GetCurrentThreadId());
    // A listener may add another (which hears from the next buffer on) or remove one; another
    // thread may too. Told with the lock let go.
    TellListenerSlotsUnder(lock_, listeners_[kind],
                           [&](Listener listener) { listener(buffer, thread); });
}

void HardwareBufferManager::Account(std::uint32_t bytes, std::uint32_t usage, bool index,
                                    bool add) {
    // Example: a 4096-byte dynamic index buffer adds 4096 to both indexBytes_ and
    // dynamicIndexBytes_, while a static one adds only to indexBytes_; a shadowed dynamic buffer's
    // usage 6 still carries the dynamic bit.
    std::uint32_t& total = index ? indexBytes_ : vertexBytes_;
    std::uint32_t& dynamic = index ? dynamicIndexBytes_ : dynamicVertexBytes_;
    total = add ? total + bytes : total - bytes;
    if (usage & BU_DYNAMIC)
        dynamic = add ? dynamic + bytes : dynamic - bytes;
}

template <class Buffer>
void HardwareBufferManager::Publish(std::list<Buffer*>& buffers, Buffer* buffer, ListenerKind kind,
                                    bool index) {
    // Listed before the listeners hear of it, so that the proxy telling them holds it; held
    // meanwhile, so that a collection one of them (or a step on another thread) asks for cannot
    // free it under its maker.
    {
        SectionGuard guard(lock_);
        buffer->AddRef();
        buffers.push_back(buffer);
        Account(buffer->GetSizeInBytes(), buffer->GetUsage(), index, true);
    }
    Notify(kind, buffer);
    // Gives back the hold taken above once every listener has been told; the list entry remains.
    buffer->DecRef();
}

HardwareVertexBuffer* HardwareBufferManager::CreateVertexBuffer(std::uint32_t sizeInBytes,
                                                                std::uint32_t usage, bool useShadow,
                                                                bool systemMemory) {
    GraphicsAPIManager* api = Api();
    if (!api)
        return nullptr;
    // Every buffer made here asks for the MP_DEFAULT pool on this manager's device.
    HardwareVertexBuffer* buffer = api->NewVertexBuffer(this, sizeInBytes, usage, systemMemory,
                                                        useShadow, MP_DEFAULT, device_);
    // A null from the maker leaves nothing listed, counted or announced.
    if (!buffer)
        return nullptr;
    Publish(vertexBuffers_, buffer, VERTEX_CREATED, false);
    return buffer;
}

HardwareIndexBuffer* HardwareBufferManager::CreateIndexBuffer(std::uint32_t indexKind,
                                                              std::uint32_t indexCount,
                                                              std::uint32_t usage, bool useShadow,
                                                              bool systemMemory) {
    GraphicsAPIManager* api = Api();
    if (!api)
        return nullptr;
    // CreateIndexBuffer takes the kind first while the API maker takes the count first, so the
    // arguments are reordered here.
    HardwareIndexBuffer* buffer = api->NewIndexBuffer(this, indexCount, indexKind, usage,
                                                      systemMemory, useShadow, MP_DEFAULT, device_);
    if (!buffer)
        return nullptr;
    Publish(indexBuffers_, buffer, INDEX_CREATED, true);
    return buffer;
}

HardwareVertexBuffer* HardwareBufferManager::GetStreamBuffer(std::uint32_t bytes,
                                                             std::uint32_t usage) {
    {
        SectionGuard guard(lock_);
        // Answers the first shared buffer of this usage with room left; slots emptied by a destroy
        // or a purge are skipped.
        for (HardwareVertexBuffer* buffer : streamBuffers_[usage])
            if (buffer && buffer->GetFreeSize() >= bytes)
                return buffer;
    }
    HardwareVertexBuffer* buffer =
        CreateVertexBuffer(std::max(bytes, kStreamBufferBytes), usage, false, false);
    if (!buffer)
        return nullptr;
    SectionGuard guard(lock_);
    std::vector<HardwareVertexBuffer*>& buffers = streamBuffers_[usage];
    // An emptied slot is refilled before the vector grows.
    const auto empty = std::find(buffers.begin(), buffers.end(), nullptr);
    if (empty != buffers.end())
        *empty = buffer;
    else
        buffers.push_back(buffer);
    return buffer;
}

VertexBufferDeclaration* HardwareBufferManager::CreateVertexDeclaration() {
    GraphicsAPIManager* api = Api();
    // With no API manager the answer is null and nothing is listed.
    VertexBufferDeclaration* declaration = api ? api->NewVertexDeclaration(this, device_) : nullptr;
    if (declaration) {
        // Listed so that DestroyVertexDeclaration and the destructor can free it.
        SectionGuard guard(lock_);
        declarations_.push_back(declaration);
    }
    return declaration;
}

VertexBufferDeclaration* HardwareBufferManager::GetVertexDeclaration(std::uint32_t formatMask) {
    // Held while a missing one is made (no listener hears of a declaration): two threads asking
    // for the same mask get the same one.
    SectionGuard guard(lock_);
    // Mask 0 is cached like any other mask and gets a declaration whose stream has no elements.
    const auto cached = declarationCache_.find(formatMask);
    if (cached != declarationCache_.end())
        return cached->second;
    VertexBufferDeclaration* declaration = CreateVertexDeclaration();
    if (!declaration)
        return nullptr;
    VertexBufferStream stream;
    // Example: VF_POSITION | VF_TEXCOORD0 yields a FLOAT3 position followed by a FLOAT2 texcoord 0
    // in stream 0.
    for (const auto& element : kMaskElements)
        if (formatMask & element.semantic)
            stream.AddElement(element.semantic, element.type);
    declaration->SetStream(0, stream, true);
    declarationCache_[formatMask] = declaration;
    return declaration;
}

VertexBufferBinding* HardwareBufferManager::CreateVertexBufferBinding() {
    // nothrow: an allocation failure answers null and lists nothing.
    auto* binding = new (std::nothrow) VertexBufferBinding(this);
    if (binding) {
        SectionGuard guard(lock_);
        bindings_.push_back(binding);
    }
    return binding;
}

template <class Buffer>
void HardwareBufferManager::FreeBuffer(std::list<Buffer*>& buffers,
                                       typename std::list<Buffer*>::iterator at,
                                       ListenerKind released, bool index) {
    Buffer* buffer = *at;
    // Marked by the caller (under the lock) as being freed: no other free, here or on another
    // thread, unlinks it meanwhile, so the entry stays valid for the erase.
    Notify(released, buffer);
    {
        SectionGuard guard(lock_);
        // The mark is dropped and the entry erased under one hold, so no thread sees the buffer
        // unmarked while it is still listed.
        freeing_.End(buffer);
        buffers.erase(at);
        // PurgeList counts on this single edit to tell its own erase from others.
        freeing_.NoteEdit();
        Account(buffer->GetSizeInBytes(), buffer->GetUsage(), index, false);
    }
    // Deleted only after the lock is let go, once every release listener has heard.
    delete buffer;
}

template <class Buffer>
void HardwareBufferManager::DestroyBuffer(std::list<Buffer*>& buffers, Buffer* buffer,
                                          ListenerKind released, bool index) {
    typename std::list<Buffer*>::iterator at;
    {
        SectionGuard guard(lock_);
        at = std::find(buffers.begin(), buffers.end(), buffer);
        // A null, unlisted or already-freeing buffer returns quietly, so destroying one buffer
        // twice frees it only once.
        if (!buffer || at == buffers.end() || freeing_.IsReleasing(buffer))
            return;
        // A shared append buffer must not outlive its cache entry.
        if constexpr (!kIsIndex<Buffer>)
            for (auto& [usage, shared] : streamBuffers_)
                std::replace(shared.begin(), shared.end(), buffer, static_cast<Buffer*>(nullptr));
        // Marked before the lock is let go; FreeBuffer relies on this to keep the iterator valid.
        freeing_.Begin(buffer);
    }
    FreeBuffer(buffers, at, released, index);
}

void HardwareBufferManager::DestroyVertexBuffer(HardwareVertexBuffer* buffer) {
    DestroyBuffer(vertexBuffers_, buffer, VERTEX_RELEASED, false);
}

void HardwareBufferManager::DestroyIndexBuffer(HardwareIndexBuffer* buffer) {
    DestroyBuffer(indexBuffers_, buffer, INDEX_RELEASED, true);
}

void HardwareBufferManager::DestroyVertexDeclaration(VertexBufferDeclaration* declaration) {
    bool held = false;
    {
        SectionGuard guard(lock_);
        held = declaration && Unlink(declarations_, declaration);
        // Cache entries pointing at the declaration go even when it was not listed, but it is
        // deleted only when it was listed.
        std::erase_if(declarationCache_,
                      [&](const auto& entry) { return entry.second == declaration; });
    }
    if (held)
        delete declaration;
}

void HardwareBufferManager::DestroyVertexBufferBinding(VertexBufferBinding* binding) {
    bool held = false;
    {
        SectionGuard guard(lock_);
        // Only a binding listed by CreateVertexBufferBinding is deleted.
        held = binding && Unlink(bindings_, binding);
    }
    if (held)
        delete binding;
}

void HardwareBufferManager::OnLostDevice() {
    SectionGuard guard(lock_);
    // The lock is held while each default-pool buffer is told, vertex buffers first and then index
    // buffers.
    ForEachDefaultPool(vertexBuffers_, indexBuffers_, [](RenderResource& r) { r.OnDeviceLost(); });
}

void HardwareBufferManager::OnResetDevice() {
    SectionGuard guard(lock_);
    ForEachDefaultPool(vertexBuffers_, indexBuffers_, [](RenderResource& r) { r.OnDeviceReset(); });
}

void HardwareBufferManager::PurgeUnused() {
    {
        SectionGuard guard(lock_);
        for (auto& [usage, buffers] : streamBuffers_)
            for (HardwareVertexBuffer*& buffer : buffers)
                if (buffer && buffer->GetRefCount() == 1)
                    buffer = nullptr;
    }
    PurgeList(vertexBuffers_, VERTEX_RELEASED, false);
    PurgeList(indexBuffers_, INDEX_RELEASED, true);
}

template <class Buffer>
void HardwareBufferManager::PurgeList(std::list<Buffer*>& buffers, ListenerKind released,
                                      bool index) {
    // Entered and left by hand because the lock is let go around each free.
    lock_.Enter();
    for (auto at = buffers.begin(); at != buffers.end();) {
        // Buffers with other holders, or already being freed elsewhere, are passed over.
        if ((*at)->GetRefCount() != 1 || freeing_.IsReleasing(*at)) {
            ++at;
            continue;
        }
        // The successor is taken before the free, since the freed entry's iterator dies.
        const auto next = std::next(at);
        // FreeBuffer notes one edit of its own, so a count exactly one higher means no one else
        // changed the list.
        const std::uint64_t freed = freeing_.Edits();
        freeing_.Begin(*at);
        lock_.Leave();
        FreeBuffer(buffers, at, released, index);
        lock_.Enter();
        // A release listener that collected or released again, or another thread, may have
        // freed the next entry: the walk then starts over.
        at = freeing_.Edits() == freed + 1 ? next : buffers.begin();
    }
    lock_.Leave();
}

std::uint32_t HardwareBufferManager::AddListener(ListenerKind kind, Listener listener) {
    SectionGuard guard(lock_);
    // The index answered here is the one RemoveListener expects.
    return AddListenerSlot(listeners_[kind], listener);
}

void HardwareBufferManager::RemoveListener(ListenerKind kind, std::uint32_t index) {
    SectionGuard guard(lock_);
    RemoveListenerSlot(listeners_[kind], index);
}

IResList_Impl* HardwareBufferManager::BuildVertexResourceList() {
    SectionGuard guard(lock_);
    // The previous list is freed first, so a pointer answered by an earlier call is invalid after
    // the next call or after destruction.
    vertexResources_.reset();
    vertexResources_ = BuildList(vertexBuffers_);
    return vertexResources_.get();
}

IResList_Impl* HardwareBufferManager::BuildIndexResourceList() {
    SectionGuard guard(lock_);
    indexResources_.reset();
    indexResources_ = BuildList(indexBuffers_);
    return indexResources_.get();
}

bool HardwareBufferManager::ContainsVertexBuffer(const HardwareVertexBuffer* buffer) const {
    SectionGuard guard(lock_);
    // Compares pointers only; a buffer whose free is in progress still counts as contained until
    // FreeBuffer erases it.
    return std::find(vertexBuffers_.begin(), vertexBuffers_.end(), buffer) != vertexBuffers_.end();
}

bool HardwareBufferManager::ContainsIndexBuffer(const HardwareIndexBuffer* buffer) const {
    SectionGuard guard(lock_);
    return std::find(indexBuffers_.begin(), indexBuffers_.end(), buffer) != indexBuffers_.end();
}

}  // namespace Zel
