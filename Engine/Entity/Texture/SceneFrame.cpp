#include "Entity/Texture/SceneFrame.h"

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

bool SceneFrame::IsDX7Mode() {
    return !g_sceneFrameSource.dx7Mode || g_sceneFrameSource.dx7Mode();
}

}  // namespace Zel
