/*
 * Maps the host's window parameters onto the device's display settings field by field. The
 * full-screen flag is inverted, so fullScreen 0 gives windowed 1.
 */
#include "Host/CreateDisplaySettings.h"

namespace Zel {

DisplaySettings ToCreateDisplaySettings(const ZelI::RenderWindowParams& params) {
    DisplaySettings settings;
    settings.window = params.window;
    settings.width = params.width;
    settings.height = params.height;
    settings.windowed = params.fullScreen == 0 ? 1 : 0;
    settings.backBufferFormat = params.colourBits == 32 ? 0 : 2;
    if (params.depthBits == 16)
        settings.depthFormat = 2;
    else
        settings.depthFormat = params.stencilBits == 8 ? 0 : 1;
    settings.verticalSync = params.displayFlag;
    // Multisample counts of 1, 2, 4, 8, 16 and 32 pass through unchanged. Any other value, such as
    // 0 or 3, becomes 1.
    switch (params.multisample) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            settings.antialiasMode = params.multisample;
            break;
        default:
            settings.antialiasMode = 1;
            break;
    }
    return settings;
}

}  // namespace Zel
