// The host calls that wait for a loading step. The worker runs each loading step under the main
// lock (threadmng::kMainLock); a step loads into the resource managers (materials, textures, XML
// documents, action trees), inserts into the shared action sets and the skins' action lists, and
// marks what the material manager holds in use. A host call that changes or reads any of that
// takes the same lock, through HostCallLock, naming itself "Interface::Operation" (with the
// command number for IRender::DoCommand). The list below is the one place that says which calls
// do: a guard naming a call that is not listed does not compile, and the tests read the list to
// check that each listed call waits for a step and to judge every other operation of the
// interfaces. The manager proxies' collect, purge and unload take the lock inside the proxies, and
// the switch manager takes it wherever the host chooses a switch (GlobalConfigManager::SetHost*),
// whichever interface or command the choice comes through.
//
// Threads: the host thread (or the worker inside a step, where the lock is already held).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "Core/ListenerSlots.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/threadmng.h"

namespace Zel {

inline constexpr std::string_view kMainLockCalls[] = {
    // A material file the check or the purge loads or deletes beside a step's loads.
    "IRender::DoCommand(22)",
    "IRender::DoCommand(29)",
    // The actions of a model's skin, found and loaded into the action manager (command 8).
    "IRender::DoCommand(8)",
    // The material's in-use mark in the material manager.
    "IRender::SetPickMaterial",
    "IMoveObject::SetMaterial",
    // A material library loaded into the material manager.
    "IMoveObject::SetShaderFromFile",
    "IMoveObject::SetSubEntityShaderFromFile",
    // The skin's action list and the shared action sets a step inserts into; the tree actions
    // an actor loads into the action manager.
    "ISkeletonModel::PlayAnimation",
    "ISkeletonModel::PlayAnimationEx",
    "ISkeletonModel::GetAnimation",
    "ISkeletonModel::GetAnimationIds",
    "ISkeletonModel::GetAnimationNames",
    "IGeometrySkin::GetAnimationByIndex",
    "IGeometrySkin::GetAnimationCount",
    "IRender::GetTreeItemActionByName",
    "IRender::GetTreeItemActionAt",
    "IRender::DoCommand(2)",
    // The custom material made in the material manager from the host's texture.
    "ISkeletonModel::SetCustomTexture",
    "ISkeletonModel::ClearCustomTexture",
    // Actions a channel finds load into the action manager and the shared sets.
    "IAnimationChannel::SetBlendActions",
    "IAnimationChannel::SetPose",
    "IAnimationChannel::PlayCrossFadeList",
    "IAnimationChannel::PlaySequence",
    "IAnimationChannel::PlaySequenceLoop",
    "IAnimationChannel::QueueSequence",
    "IAnimationChannel::PlayTreeAction",
    "IAnimationChannel::SetNextTreeAction",
    "IAnimationChannel::PlayAction",
    "IAnimationChannel::SetNextAction",
    // The skin's action list and its skeleton's shared set.
    "IGeometrySkin::AddAnimation",
    "IGeometrySkin::GetAnimationByName",
    "IGeometrySkin::AddSharedAction",
    "IGeometrySkin::LoadSharedActions",
    "IGeometrySkin::HasSharedAction",
    // The shared action sets of a skeleton.
    "ISharedActionManager::GetActionCount",
    "ISharedActionManager::GetActionByIndex",
    "ISharedActionManager::GetActionByName",
    "ISharedActionManager::AddAction",
    "ISharedActionManager::HasAction",
    "ISharedActionManager::ReleaseSet",
    // A material's textures and program, loaded through the managers.
    "IShader::CollectTextures",
    "IShader::Pin",
    "IShader::Unpin",
    "IShader::LoadFromXmlText",
    "IMatProxy::CopyFrom",
    "IMatProxy::ApplyXmlText",
    "IMatProxy::SetEditorColor",
    "IMatProxy::ReloadTextures",
    "IShader::SetPassTexture",
    // A texture's levels and count, which a step's loads reach through the texture manager.
    "ITexture::Lock",
    "ITexture::Unlock",
    "ITexture::AddRef",
    "ITexture::ReleaseRef",
    // The material manager's list of the last library's materials, which a step loading a
    // library empties and fills; a material by its handle, which a step's purge may remove.
    "IRender::GetMaterialCount",
    "IRender::GetMaterialAt",
    "IRender::GetMaterialName",
    // The managers as a whole, the settings a step loads with, and the action library.
    "IRender::GetShader",
    "IRender::FindMaterial",
    "IRender::FindAndLoadMaterial",
    "IRender::SetCompressToDDS",
    "IRender::CompressToDDS",
    "IRender::SetTextureScaleLevel",
    "IRender::GetTextureScaleLevel",
    "IRender::SetGlobalRenderBit",
    "IRender::RemoveAllMaterials",
    "IRender::ReloadAllMaterials",
    "IRender::CollectResources",
    "IRender::ReleaseAllEntities",
    "IRender::OpenActionLib",
    "IRender::LoadAction",
    "IRender::ReloadActions",
    "IRender::ReleaseTreeAction",
    // Objects made beside a step's: the scene's lists, a level's files, a texture of the manager.
    "IRender::CreateLight",
    "IRender::CreateAndLoadLevel",
    "IRender::CreateAndLoadSimpLevel",
    "IRender::CreateClientTexture",
    "IModel::Clone",
    // A character's parts, materials and composed textures, loaded through the managers.
    "IActor::SetBodyPart",
    "IActor::RemoveBodyPart",
    "IActor::RebuildCloth",
    "IActor::RebuildMaterials",
    "IActor::CloneFrom",
    "IActor::ApplyCustomTexture",
    "IActor::SetPinchValue",
    "IActor::SetMakeupValue",
    // The snapshot's shaders stand in the render system, which a step's materials make their
    // programs with; the templates' materials rebuilt in the material manager.
    "IActor::RenderSnapshot",
    // A particle buffer's buffers, made in and given back to the buffer manager whose lists a
    // step's release collects.
    "IParticleVB::BuildVertexStream",
    // The body-part entries of an actor geometry, which a step loading a part adds to.
    "IGeometryActor::GetBodyPartMeshCount",
    "IGeometryActor::GetBodyPartMesh",
    // A body part's images, which a step loading that part reads and fills.
    "IRender::UnloadGeometryByName",
};

consteval bool IsMainLockCall(std::string_view call) {
    return std::find(std::begin(kMainLockCalls), std::end(kMainLockCalls), call) !=
           std::end(kMainLockCalls);
}

// A call's name as a template argument, so that HostCallLock can check it against the list.
template <std::size_t N>
struct HostCallName {
    consteval HostCallName(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view View() const { return {chars, N - 1}; }
    char chars[N] = {};
};

// Holds the main lock for the scope of a listed host call.
template <HostCallName Call>
class HostCallLock {
    static_assert(IsMainLockCall(Call.View()), "a host call that takes the main lock is listed");

public:
    HostCallLock() = default;
    HostCallLock(const HostCallLock&) = delete;
    HostCallLock& operator=(const HostCallLock&) = delete;

private:
    ScopedLock lock_{threadmng::kMainLock};
};

// A host call that unloads a resource by name, made from a manager's create listener while a load
// is under way: what the load is making would go under it, so the call does nothing and says so in
// the log. True when refused. Collections are left to the next pump instead
// (CollectionLeftToLater in Core/CollectionDeferral.h).
inline bool RefusedInsideCreation(const char* call) {
    if (!CreationNotice::IsActive())
        return false;
    LogWarning("%s refused: called while a new resource is told of, nothing is unloaded", call);
    return true;
}

}  // namespace Zel
