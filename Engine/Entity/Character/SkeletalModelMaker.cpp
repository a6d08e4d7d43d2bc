/*
 * Hands out the character layer's models from pools kept in Globals, one pool per kind, and gives
 * SceneManager typed creators for those kinds. AcquireSkeletalModel picks the pool getter by kind,
 * and the helper template looks that pool up and takes one object from it, so a missing pool
 * yields null instead of a model. Each typed creator calls the scene's generic
 * CreateSkeletalEntity with the matching kind and casts what comes back.
 */
#include "Entity/Character/SkeletalModelMaker.h"

#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/DeformedSkeletonModel.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Character/SkeletonModel.h"

namespace Zel {

namespace {

// Generic over the pooled type: the getter is a pointer to a Globals member function, resolved
// through Globals::Find, so every kind's pool is reached the same way.
template <class T>
T* Acquire(Factory<T>* (Globals::*getter)()) {
    Factory<T>* factory = Globals::Find(getter);
    return factory ? factory->Acquire() : nullptr;
}

}  // namespace

Entity* AcquireSkeletalModel(SceneManager::SkeletalKind kind) {
    switch (kind) {
        case SceneManager::SkeletalKind::SkeletonModel:
            return Acquire(&Globals::GetSkeletonModelFactory);
        case SceneManager::SkeletalKind::DeformedSkeletonModel:
            return Acquire(&Globals::GetDeformedSkeletonModelFactory);
        case SceneManager::SkeletalKind::Actor:
            return Acquire(&Globals::GetActorFactory);
        case SceneManager::SkeletalKind::NewActor:
            return Acquire(&Globals::GetNewActorFactory);
    }
    // Reached only by a kind value outside the four enumerators, such as one cast from an integer;
    // the caller gets null, as it does for an empty pool.
    return nullptr;
}

// The scene's creators of these kinds, typed: the scene registers what the maker gives.
SkeletonModel* SceneManager::CreateSkeletonModel(const std::string& name) {
    // The name goes by address, so the overloads without a name pass null rather than an empty
    // string; a null result from the scene stays null after the cast.
    return static_cast<SkeletonModel*>(CreateSkeletalEntity(SkeletalKind::SkeletonModel, &name));
}
SkeletonModel* SceneManager::CreateSkeletonModel() {
    return static_cast<SkeletonModel*>(CreateSkeletalEntity(SkeletalKind::SkeletonModel, nullptr));
}
DeformedSkeletonModel* SceneManager::CreateDeformedSkeletonModel(const std::string& name) {
    return static_cast<DeformedSkeletonModel*>(
        CreateSkeletalEntity(SkeletalKind::DeformedSkeletonModel, &name));
}
DeformedSkeletonModel* SceneManager::CreateDeformedSkeletonModel() {
    return static_cast<DeformedSkeletonModel*>(
        CreateSkeletalEntity(SkeletalKind::DeformedSkeletonModel, nullptr));
}
Actor* SceneManager::CreateActor() {
    return static_cast<Actor*>(CreateSkeletalEntity(SkeletalKind::Actor, nullptr));
}
NewActor* SceneManager::CreateNewActor() {
    return static_cast<NewActor*>(CreateSkeletalEntity(SkeletalKind::NewActor, nullptr));
}

}  // namespace Zel
