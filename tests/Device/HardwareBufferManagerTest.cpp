// The buffer manager on a software device: totals and listeners, shared stream buffers and the
// purge, declarations per vertex-format mask, and a device loss and reset through the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/IResList_Impl.h"
#include "Entity/Scene/SceneManager.h"
#include "Device/HardwareBufferManager.h"
#include "Device/HardwareIndexBuffer.h"
#include "Device/HardwareVertexBuffer.h"
#include "Device/RenderResourceRegistry.h"
#include "Host/IHardwareIndexBufferMngProxy_Impl.h"
#include "Host/IHardwareVertexBufferMngProxy_Impl.h"
#include "Pipeline/RenderSystem.h"
#include "Device/VertexBufferBinding.h"
#include "Device/d3d9/GraphicsAPIManagerD3D9.h"
#include "Device/d3d9/HardwareIndexBufferD3D9.h"
#include "Device/d3d9/HardwareVertexBufferD3D9.h"
#include "Device/d3d9/VertexBufferDeclarationD3D9.h"
#include "tests/Device/d3d9/DeviceFixture.h"

namespace {

using namespace Zel;

// One listener call: which event kind fired, the buffer pointer, and the thread number passed with
// it.
struct Heard {
    int kind;
    void* buffer;
    std::uint32_t thread;
};
// Shared by every Listen instance; the fixture empties it before each test.
std::vector<Heard>& Events() {
    static std::vector<Heard> events;
    return events;
}
// Kind is fixed per instantiation, so each Kind is a distinct function and the log shows which one
// fired. Listen<99> is always removed before anything happens, so an entry with kind 99 would show
// that a removed listener was still called.
template <int Kind>
void Listen(void* buffer, std::uint32_t thread) {
    Events().push_back({Kind, buffer, thread});
}

class HardwareBufferManagerTest : public ZelTest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Events().clear();
        // The device is initialised before the manager is made on it.
        ASSERT_TRUE(Init(Settings()));
        manager_ = std::make_unique<HardwareBufferManager>(&api_, &Device());
    }
    void TearDown() override {
        // The manager goes first, releasing its buffers while the device they were made on still
        // exists.
        manager_.reset();
        DeviceTest::TearDown();
    }

    // The D3D9 API object the manager is built with; the test also makes a buffer straight from
    // it.
    GraphicsAPIManagerD3D9 api_;
    std::unique_ptr<HardwareBufferManager> manager_;
};

TEST_F(HardwareBufferManagerTest, TotalsAndListenersFollowCreationAndDestruction) {
    HardwareBufferManager& m = *manager_;
    // AddListener answers the slot the listener took in that kind's list; the first listener of a
    // kind gets 0.
    EXPECT_EQ(m.AddListener(HardwareBufferManager::VERTEX_CREATED,
                            &Listen<HardwareBufferManager::VERTEX_CREATED>),
              0u);
    // Listen<99> takes slot 0 of the release list and the real listener takes slot 1; removing
    // slot 0 below leaves only the real one.
    EXPECT_EQ(m.AddListener(HardwareBufferManager::VERTEX_RELEASED, &Listen<99>), 0u);
    EXPECT_EQ(m.AddListener(HardwareBufferManager::VERTEX_RELEASED,
                            &Listen<HardwareBufferManager::VERTEX_RELEASED>),
              1u);
    m.RemoveListener(HardwareBufferManager::VERTEX_RELEASED, 0);
    m.RemoveListener(HardwareBufferManager::VERTEX_RELEASED, 7);  // past the end: nothing
    // No INDEX_CREATED listener is added, so creating the index buffer is not heard.
    m.AddListener(HardwareBufferManager::INDEX_RELEASED,
                  &Listen<HardwareBufferManager::INDEX_RELEASED>);

    HardwareVertexBuffer* first = m.CreateVertexBuffer(1000, BU_STATIC, false, false);
    HardwareVertexBuffer* second = m.CreateVertexBuffer(500, BU_DYNAMIC, false, false);
    // 100 32-bit indices take 100 × 4 = 400 bytes.
    HardwareIndexBuffer* indices = m.CreateIndexBuffer(IS_32BIT, 100, BU_DYNAMIC, false, false);
    ASSERT_TRUE(first && second && indices);
    // With the last flag false the buffer lands in the default pool.
    EXPECT_EQ(first->GetPoolCode(), static_cast<std::uint32_t>(MP_DEFAULT));
    EXPECT_EQ(first->GetManager(), &m);
    // 1000 + 500 = 1500 vertex bytes, of which only the BU_DYNAMIC buffer's 500 count as dynamic;
    // the index buffer is dynamic, so all 400 index bytes are.
    EXPECT_EQ(m.GetVertexBytes(), 1500u);
    EXPECT_EQ(m.GetDynamicVertexBytes(), 500u);
    EXPECT_EQ(m.GetIndexBytes(), 400u);
    EXPECT_EQ(m.GetDynamicIndexBytes(), 400u);

    // A buffer the manager does not hold: nothing changes, nobody is told.
    HardwareVertexBuffer* foreign =
        api_.NewVertexBuffer(nullptr, 64, 0, false, false, MP_DEFAULT, &Device());
    // foreign was made straight from api_, so the manager does not hold it; destroying it through
    // the manager changes nothing, and the test deletes it itself.
    m.DestroyVertexBuffer(foreign);
    m.DestroyVertexBuffer(nullptr);
    delete foreign;
    // Two creation events so far, one for each vertex buffer.
    EXPECT_EQ(Events().size(), 2u);

    // The extra reference shows in the list entry as a count of 2; DecRef afterwards brings it
    // back.
    second->AddRef();
    IResList_Impl* list = m.BuildVertexResourceList();
    ASSERT_EQ(list->GetCount(), 2u);
    // Entries follow creation order: entry 1 is second, whose name is empty, and entry 0 is first,
    // with its 1000 bytes.
    EXPECT_STREQ(list->GetAt(1)->GetName(), "");
    EXPECT_EQ(list->GetAt(0)->GetSize(), 1000u);
    EXPECT_EQ(list->GetAt(1)->GetRefCount(), 2);
    second->DecRef();
    // The index list reports the 400 bytes computed above.
    EXPECT_EQ(m.BuildIndexResourceList()->GetAt(0)->GetSize(), 400u);

    // Destroying first removes its 1000 bytes; the dynamic total keeps second's 500.
    m.DestroyVertexBuffer(first);
    EXPECT_EQ(m.GetVertexBytes(), 500u);
    EXPECT_EQ(m.BuildVertexResourceList()->GetCount(), 1u);
    EXPECT_EQ(m.GetDynamicVertexBytes(), 500u);
    EXPECT_FALSE(m.ContainsVertexBuffer(first));
    // Destroying through the buffer itself reaches the manager: both index totals drop to zero and
    // the release listener fires.
    indices->Destroy();
    EXPECT_EQ(m.GetIndexBytes(), 0u);
    EXPECT_EQ(m.GetDynamicIndexBytes(), 0u);

    // Exactly four events, in order, all on this thread.
    ASSERT_EQ(Events().size(), 4u);
    const std::uint32_t thread = static_cast<std::uint32_t>(GetCurrentThreadId());
    const Heard expected[] = {{HardwareBufferManager::VERTEX_CREATED, first, thread},
                              {HardwareBufferManager::VERTEX_CREATED, second, thread},
                              {HardwareBufferManager::VERTEX_RELEASED, first, thread},
                              {HardwareBufferManager::INDEX_RELEASED, indices, thread}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Events()[i].kind, expected[i].kind) << i;
        EXPECT_EQ(Events()[i].buffer, expected[i].buffer) << i;
        EXPECT_EQ(Events()[i].thread, expected[i].thread) << i;
    }
}

TEST_F(HardwareBufferManagerTest, StreamBuffersAreSharedAndReusedAfterThePurge) {
    HardwareBufferManager& m = *manager_;
    // The first stream-buffer request of a usage makes a 16384-byte buffer, even for 100 bytes.
    HardwareVertexBuffer* a = m.GetStreamBuffer(100, BU_DYNAMIC);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetSizeInBytes(), 16384u);
    EXPECT_EQ(a->GetUsage(), static_cast<std::uint32_t>(BU_DYNAMIC));
    // Appending 100 bytes uses part of a, leaving 16284 free.
    ASSERT_NE(a->LockAppend(100, LO_NO_OVERWRITE), nullptr);
    a->Unlock();
    EXPECT_EQ(m.GetStreamBuffer(16000, BU_DYNAMIC), a);  // 16284 bytes are free
    // 16300 exceeds those 16284 bytes, so a second dynamic buffer is made.
    HardwareVertexBuffer* b = m.GetStreamBuffer(16300, BU_DYNAMIC);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    // A different usage value has its own list; a request over 16384 bytes gets a buffer of
    // exactly the size asked for.
    HardwareVertexBuffer* big = m.GetStreamBuffer(20000, BU_DYNAMIC | BU_WRITE_ONLY);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetSizeInBytes(), 20000u);

    // b is still held by someone else: only a and big go.
    b->AddRef();
    // The listener is added only now, so just the purge's releases are counted.
    m.AddListener(HardwareBufferManager::VERTEX_RELEASED,
                  &Listen<HardwareBufferManager::VERTEX_RELEASED>);
    // The purge releases the buffers nobody else references, a and big, hence two events.
    m.PurgeUnused();
    EXPECT_EQ(Events().size(), 2u);
    // Only b is left, with its 16384 bytes.
    EXPECT_EQ(m.GetVertexBuffers().size(), 1u);
    EXPECT_EQ(m.GetVertexBytes(), 16384u);
    // The purge empties entries in place rather than erasing them: entry 0, where a was, is null
    // and b keeps entry 1.
    const auto& dynamic = m.GetStreamBuffers().at(BU_DYNAMIC);
    ASSERT_EQ(dynamic.size(), 2u);
    EXPECT_EQ(dynamic[0], nullptr);
    EXPECT_EQ(dynamic[1], b);
    // The write-only list also keeps its single entry.
    ASSERT_EQ(m.GetStreamBuffers().at(BU_DYNAMIC | BU_WRITE_ONLY).size(), 1u);

    // b has no room for this; the new buffer takes the first empty entry.
    HardwareVertexBuffer* c = m.GetStreamBuffer(16385, BU_DYNAMIC);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, b);
    // c fills the null entry 0, and the list does not grow.
    EXPECT_EQ(m.GetStreamBuffers().at(BU_DYNAMIC)[0], c);
    EXPECT_EQ(m.GetStreamBuffers().at(BU_DYNAMIC).size(), 2u);
    // Balances the AddRef taken before the purge.
    b->DecRef();
}

TEST_F(HardwareBufferManagerTest, DeclarationPerMaskHoldsItsElementsInTheFixedOrder) {
    HardwareBufferManager& m = *manager_;
    // Declarations are cached per format mask; 0x11 is the mask GetFormatMask reports for
    // VF_POSITION | VF_TEXCOORD0, so the same object comes back.
    VertexBufferDeclaration* declaration = m.GetVertexDeclaration(VF_POSITION | VF_TEXCOORD0);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(m.GetVertexDeclaration(0x11), declaration);
    const VertexBufferStream* stream = declaration->GetStream(0);
    ASSERT_NE(stream, nullptr);
    // The mask's two bits become two elements on stream 0.
    ASSERT_EQ(stream->GetElements().size(), 2u);
    EXPECT_EQ(stream->GetElements()[0].semantic, static_cast<std::uint32_t>(VF_POSITION));
    EXPECT_EQ(stream->GetElements()[1].semantic, static_cast<std::uint32_t>(VF_TEXCOORD0));
    EXPECT_EQ(stream->GetFormatMask(), 0x11u);
    // Stream 0 is taken, so the next free stream index is 1.
    EXPECT_EQ(declaration->GetNextFreeIndex(), 1u);

    // The manager here makes D3D9 declarations, so the cast is to that type.
    auto& d3d9 = static_cast<VertexBufferDeclarationD3D9&>(*declaration);
    // Offsets run on: the FLOAT3 position takes 3 × 4 = 12 bytes, so the texture coordinate starts
    // at 12. The list ends with D3D9's end marker: stream 0xFF and type D3DDECLTYPE_UNUSED, which
    // is 17.
    const std::vector<D3DVERTEXELEMENT9> elements = d3d9.BuildElements();
    const D3DVERTEXELEMENT9 expected[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0xFF, 0, 17, 0, 0, 0},
    };
    ASSERT_EQ(elements.size(), 3u);
    // memcmp compares every field of each element at once.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&elements[i], &expected[i], sizeof expected[i]), 0) << i;
    // Build creates the device declaration from those elements.
    d3d9.Build();
    EXPECT_NE(d3d9.GetD3DDeclaration(), nullptr);

    // Every element of a full mask, blend weights and indices left out.
    VertexBufferDeclaration* full = m.GetVertexDeclaration(0x3FFFF);
    const auto& all = full->GetStream(0)->GetElements();
    const std::uint32_t order[] = {VF_POSITION,  VF_NORMAL,    VF_DIFFUSE,   VF_SPECULAR,
                                   VF_COLOUR,    VF_COLOUR2,   VF_TEXCOORD0, VF_TEXCOORD1,
                                   VF_TEXCOORD2, VF_TEXCOORD3, VF_TEXCOORD4, VF_TEXCOORD5,
                                   VF_TEXCOORD6, VF_TEXCOORD7, VF_BINORMAL,  VF_TANGENT};
    // The count must match the sixteen semantics listed, each checked at its position.
    ASSERT_EQ(all.size(), std::size(order));
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].semantic, order[i]) << i;

    // Destroying drops the cache entry: the next request makes a new one.
    m.DestroyVertexDeclaration(declaration);
    VertexBufferDeclaration* again = m.GetVertexDeclaration(0x11);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetStream(0)->GetElements().size(), 2u);
}

TEST_F(HardwareBufferManagerTest, StreamsAreReplacedOnlyWhenAsked) {
    // A declaration made directly, with no streams, so its streams are set by hand.
    VertexBufferDeclaration* declaration = manager_->CreateVertexDeclaration();
    ASSERT_NE(declaration, nullptr);
    VertexBufferStream first;
    first.AddElement(VF_POSITION, VET_FLOAT3);
    VertexBufferStream second;
    second.AddElement(VF_NORMAL, VET_FLOAT3);
    // The third argument allows replacing: the first call fills the empty slot 0, and the second
    // is refused because 0 is taken, leaving the position stream in place.
    EXPECT_TRUE(declaration->SetStream(0, first, false));
    EXPECT_FALSE(declaration->SetStream(0, second, false));
    EXPECT_EQ(declaration->GetStream(0)->GetFormatMask(), static_cast<std::uint32_t>(VF_POSITION));
    // With replacing allowed, the normal stream takes slot 0.
    EXPECT_TRUE(declaration->SetStream(0, second, true));
    EXPECT_EQ(declaration->GetStream(0)->GetFormatMask(), static_cast<std::uint32_t>(VF_NORMAL));
    // Replacing slot 0 leaves the next free index at 1.
    EXPECT_EQ(declaration->GetNextFreeIndex(), 1u);
    EXPECT_TRUE(declaration->SetStream(3, first, false));  // not the next free index
    EXPECT_EQ(declaration->GetNextFreeIndex(), 1u);
    // Two elements: the normal on stream 0 and the position on stream 3.
    EXPECT_EQ(declaration->GetElementCount(), 2u);
    // The stream was copied.
    first.AddElement(VF_NORMAL, VET_FLOAT3);
    EXPECT_EQ(declaration->GetStream(3)->GetElements().size(), 1u);

    // A bound buffer is referenced by the binding, so the purge keeps it.
    VertexBufferBinding* binding = manager_->CreateVertexBufferBinding();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->GetManager(), manager_.get());
    HardwareVertexBuffer* bound = manager_->CreateVertexBuffer(64, BU_STATIC, false, false);
    // Binding the buffer to slot 1 adds a reference, bringing the count to 2.
    binding->SetBinding(1, bound, 12);
    EXPECT_EQ(bound->GetRefCount(), 2);
    // The binding's reference keeps the buffer from being purged.
    manager_->PurgeUnused();
    EXPECT_TRUE(manager_->ContainsVertexBuffer(bound));
    // Unbinding drops that reference, so the next purge takes the buffer.
    binding->SetBinding(1, nullptr, 0);
    manager_->PurgeUnused();
    EXPECT_FALSE(manager_->ContainsVertexBuffer(bound));
    // The binding and the declaration go back to the manager before the fixture destroys it.
    manager_->DestroyVertexBufferBinding(binding);
    manager_->DestroyVertexDeclaration(declaration);
}

// The host's proxies see one buffer kind each and share the manager's listener lists.
TEST_F(HardwareBufferManagerTest, HostProxiesForwardPerBufferKind) {
    HardwareBufferManager& m = *manager_;
    ZelI::IHardWareResMngProxy* vertices =
        new IHardwareVertexBufferMngProxy_Impl<HardwareBufferManager>(&m);
    ZelI::IHardWareResMngProxy* indices =
        new IHardwareIndexBufferMngProxy_Impl<HardwareBufferManager>(&m);

    // The proxies use the manager's own slots: the vertex create list starts at 0.
    EXPECT_EQ(vertices->AddCreateListener(&Listen<HardwareBufferManager::VERTEX_CREATED>), 0u);
    // Listen<99> takes release slot 0 and the real listener takes slot 1.
    EXPECT_EQ(vertices->AddReleaseListener(&Listen<99>), 0u);
    EXPECT_EQ(vertices->AddReleaseListener(&Listen<HardwareBufferManager::VERTEX_RELEASED>), 1u);
    // Removing slot 0 empties it and leaves the real listener in slot 1.
    vertices->RemoveReleaseListener(0);
    vertices->RemoveReleaseListener(5);  // past the end: nothing
    // The emptied entry is the next one filled.
    EXPECT_EQ(vertices->AddReleaseListener(&Listen<HardwareBufferManager::VERTEX_RELEASED>), 0u);
    // Removing slot 1 leaves one real release listener, in slot 0, so each vertex release is heard
    // once.
    vertices->RemoveReleaseListener(1);
    EXPECT_EQ(indices->AddCreateListener(&Listen<HardwareBufferManager::INDEX_CREATED>), 0u);
    EXPECT_EQ(indices->AddReleaseListener(&Listen<HardwareBufferManager::INDEX_RELEASED>), 0u);
    // The index create listener is removed again, so index creation is not heard.
    indices->RemoveCreateListener(0);

    HardwareVertexBuffer* a = m.CreateVertexBuffer(96, BU_STATIC, false, false);
    HardwareVertexBuffer* b = m.CreateVertexBuffer(32, BU_DYNAMIC, false, false);
    // Six 16-bit indices take 6 × 2 = 12 bytes, as the index list reports below.
    HardwareIndexBuffer* i = m.CreateIndexBuffer(IS_16BIT, 6, BU_STATIC, false, false);
    ASSERT_TRUE(a && b && i);
    // Contains looks only at the proxy's own buffer kind, and null is not contained.
    EXPECT_TRUE(vertices->Contains(a));
    EXPECT_FALSE(vertices->Contains(i));
    EXPECT_TRUE(indices->Contains(i));
    EXPECT_FALSE(indices->Contains(a));
    EXPECT_FALSE(indices->Contains(nullptr));

    ZelI::IResList* list = vertices->GetResList();
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetAt(0)->GetSize(), 96u);
    EXPECT_EQ(list->GetAt(1)->GetSize(), 32u);
    // List entries carry the buffer's size but answer null for GetResource.
    EXPECT_EQ(list->GetAt(1)->GetResource(), nullptr);
    // An index past the end answers null.
    EXPECT_EQ(list->GetAt(2), nullptr);
    ZelI::IResList* indexList = indices->GetResList();
    ASSERT_EQ(indexList->GetCount(), 1u);
    EXPECT_EQ(indexList->GetAt(0)->GetSize(), 12u);

    m.DestroyVertexBuffer(a);
    m.DestroyIndexBuffer(i);
    EXPECT_FALSE(vertices->Contains(a));
    // A fresh GetResList no longer lists a.
    EXPECT_EQ(vertices->GetResList()->GetCount(), 1u);
    // The thread field is left 0 here because only kind and buffer are compared below.
    const Heard expected[] = {{HardwareBufferManager::VERTEX_CREATED, a, 0},
                              {HardwareBufferManager::VERTEX_CREATED, b, 0},
                              {HardwareBufferManager::VERTEX_RELEASED, a, 0},
                              {HardwareBufferManager::INDEX_RELEASED, i, 0}};
    ASSERT_EQ(Events().size(), std::size(expected));
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        EXPECT_EQ(Events()[n].kind, expected[n].kind) << n;
        EXPECT_EQ(Events()[n].buffer, expected[n].buffer) << n;
    }
    // Releasing the proxies leaves the manager and its buffers alone.
    vertices->Release();
    indices->Release();
    EXPECT_TRUE(m.ContainsVertexBuffer(b));
}

// The render system hands its device to the buffer manager Globals holds, whose buffers are then
// made on that device.
class BufferManagerDeviceTest : public ZelTest::DeviceTest {};

TEST_F(BufferManagerDeviceTest, TheRenderSystemsDeviceReachesGlobalsBufferManager) {
    // This fixture calls Init itself, before the device is set up.
    G()->Init();
    ASSERT_TRUE(Init(Settings()));
    HardwareBufferManager* m = G()->GetHardwareBufferManager();
    ASSERT_NE(m, nullptr);
    // The buffer manager has no device until a render system hands one over.
    EXPECT_EQ(m->GetRenderDevice(), nullptr);

    RenderSystem system;
    // Setting the device on the render system also sets it on Globals' buffer manager.
    system.SetRenderDevice(&Device());
    EXPECT_EQ(system.GetRenderDevice(), &Device());
    EXPECT_EQ(m->GetRenderDevice(), &Device());
    // Calls counts the device's CreateVertexBuffer calls, which shows the buffer is made on that
    // device.
    const ULONGLONG before = Calls(D3D9Call::CreateVertexBuffer);
    HardwareVertexBuffer* buffer = m->CreateVertexBuffer(256, BU_STATIC, false, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Calls(D3D9Call::CreateVertexBuffer), before + 1);
    EXPECT_NE(static_cast<HardwareVertexBufferD3D9*>(buffer)->GetD3DBuffer(), nullptr);
    // A normal lock works on the new device buffer.
    ASSERT_NE(buffer->Lock(LO_NORMAL), nullptr);
    buffer->Unlock();

    // Clearing the render system's device clears the manager's as well.
    system.SetRenderDevice(nullptr);
    EXPECT_EQ(m->GetRenderDevice(), nullptr);
    // The buffer goes before the device it was made on.
    m->DestroyVertexBuffer(buffer);
    G()->Shutdown();
}

// Globals with its own buffer manager on the device: only default-pool buffers cycle.
class DeviceLossTest : public ZelTest::DeviceTest {};

TEST_F(DeviceLossTest, OnlyDefaultPoolBuffersCycleAndTheResetSucceeds) {
    G()->Init();
    ASSERT_TRUE(Init(Settings()));
    HardwareBufferManager* m = G()->GetHardwareBufferManager();
    ASSERT_NE(m, nullptr);
    // Here the device is given to the manager directly, without a render system.
    m->SetRenderDevice(&Device());
    HardwareVertexBuffer* vertices = m->CreateVertexBuffer(256, BU_DYNAMIC, false, false);
    // Usage 0 with the last flag false still puts this index buffer in the default pool.
    HardwareIndexBuffer* indices = m->CreateIndexBuffer(IS_16BIT, 30, 0, false, false);
    // The third flag true keeps a shadow copy, and the buffer stays in the default pool.
    HardwareVertexBuffer* shadowed = m->CreateVertexBuffer(128, BU_STATIC, true, false);
    // The last flag true puts these two outside the default pool, so the device loss leaves them
    // alone.
    HardwareVertexBuffer* system = m->CreateVertexBuffer(64, 0, false, true);
    HardwareIndexBuffer* systemIndices = m->CreateIndexBuffer(IS_32BIT, 4, 0, false, true);
    std::vector<RenderResource*> cycling{vertices, indices, shadowed};
    std::vector<RenderResource*> staying{system, systemIndices};
    for (RenderResource* r : cycling) ASSERT_TRUE(r->IsDefaultPool());
    for (RenderResource* r : staying) ASSERT_FALSE(r->IsDefaultPool());
    // The refill flags are zeroed so that the marks the reset sets can be seen.
    for (RenderResource* r : cycling) r->SetRefillFlag(0);
    for (RenderResource* r : staying) r->SetRefillFlag(0);

    // Advancing the frame before and after the reset keeps the frame id captured below away from
    // 0, the stamp the untouched resources keep.
    G()->GetSceneManager()->AdvanceFrame();
    // The software device answers the cooperative-level check with D3DERR_DEVICENOTRESET, the
    // state in which a lost device can be reset.
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    // The registry tells its managers of the loss: default-pool buffers drop their device objects,
    // while the other buffers keep theirs.
    G()->GetRenderResourceRegistry()->NotifyDeviceLost();
    EXPECT_EQ(static_cast<HardwareVertexBufferD3D9*>(vertices)->GetD3DBuffer(), nullptr);
    EXPECT_EQ(static_cast<HardwareIndexBufferD3D9*>(indices)->GetD3DBuffer(), nullptr);
    EXPECT_NE(static_cast<HardwareVertexBufferD3D9*>(system)->GetD3DBuffer(), nullptr);
    // Nothing of the default pool is alive, so the plain device's reset goes through.
    ASSERT_TRUE(Device().ResetDevice(Settings()));
    G()->GetSceneManager()->AdvanceFrame();
    const std::uint32_t frame = G()->GetFrameId();
    // The reset rebuilds the default-pool buffers, sets their refill flag to 1 and stamps them
    // with the current frame id.
    G()->GetRenderResourceRegistry()->NotifyDeviceReset();

    for (RenderResource* r : cycling) {
        EXPECT_EQ(r->GetRefillFlag(), 1u);
        EXPECT_EQ(r->GetResetStamp(), frame);
    }
    for (RenderResource* r : staying) {
        EXPECT_EQ(r->GetRefillFlag(), 0u);
        EXPECT_EQ(r->GetResetStamp(), 0u);
    }
    EXPECT_NE(static_cast<HardwareVertexBufferD3D9*>(vertices)->GetD3DBuffer(), nullptr);
    EXPECT_NE(static_cast<HardwareIndexBufferD3D9*>(indices)->GetD3DBuffer(), nullptr);
    // The shadow kept its bytes; a write goes through to the new device buffer.
    ASSERT_NE(shadowed->Lock(LO_NORMAL), nullptr);
    shadowed->Unlock();
    // The device and its buffers go before Globals.
    G()->Shutdown();
}

}  // namespace
