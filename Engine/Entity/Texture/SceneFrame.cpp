/*
 * Keeps a single copy of the installed Source. Each getter calls its hook when one is set and
 * otherwise gives the no-scene answer.
 */
#include "Entity/Texture/SceneFrame.h"

#include <utility>

namespace Zel {
namespace {
SceneFrame::Source g_sceneFrameSource;
}  // namespace

void SceneFrame::SetSource(const Source& source) {
    g_sceneFrameSource = source;
}

float SceneFrame::GetTimeValue() {
    return g_sceneFrameSource.timeValue ? g_sceneFrameSource.timeValue() : 0.0f;
}

IRenderSystem* SceneFrame::GetRenderSystem() {
    return g_sceneFrameSource.renderSystem ? g_sceneFrameSource.renderSystem() : nullptr;
}

// With no hook installed, the answer is true.
bool SceneFrame::IsDX7Mode() {
    return !g_sceneFrameSource.dx7Mode || g_sceneFrameSource.dx7Mode();
}

// Without a hook, release runs at once on the calling thread.
void SceneFrame::ReleaseWhenFrameLetsGo(std::function<void()> release) {
    if (g_sceneFrameSource.releaseWhenFrameLetsGo)
        g_sceneFrameSource.releaseWhenFrameLetsGo(std::move(release));
    else
        release();
}

}  // namespace Zel
