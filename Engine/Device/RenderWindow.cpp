/*
 * Base render-window code shared by every device window. Activate tells the render system first
 * and binds afterwards; Destroy takes the window out of the system's list before deleting it.
 */
#include "Device/RenderWindow.h"

#include "Device/IRenderSystem.h"

namespace Zel {

RenderWindow::RenderWindow(IRenderSystem* renderSystem, std::uint32_t poolCode,
                           RenderDevice* device)
    : RenderResource(poolCode, device), renderSystem_(renderSystem) {}

RenderWindow::~RenderWindow() = default;

void RenderWindow::Activate() {
    if (renderSystem_)
        renderSystem_->SetActiveRenderWindow(this);
    Bind();
}

void RenderWindow::Destroy() {
    if (renderSystem_)
        renderSystem_->RemoveRenderWindow(this);
    // The object is gone after this line, so no member may be touched afterwards and the caller's
    // pointer is dangling.
    delete this;
}

}  // namespace Zel
