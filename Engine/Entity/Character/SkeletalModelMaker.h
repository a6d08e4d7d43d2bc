// The scene's maker of the character layer's models: each kind from its Globals pool. The host
// installs it (SceneManager::SetSkeletalModelMaker). Host thread.
#pragma once

#include "Entity/Scene/SceneManager.h"

namespace Zel {

class Entity;

// A model of the kind from its pool; null when the pool is gone or gives nothing.
Entity* AcquireSkeletalModel(SceneManager::SkeletalKind kind);

}  // namespace Zel
