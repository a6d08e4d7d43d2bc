/*
 * Keeps the one source function the host installs; Find calls it and answers null until then.
 */
#include "Entity/Geometry/GeometrySceneView.h"

namespace Zel {

namespace {
GeometrySceneView::Source g_source = nullptr;
}  // namespace

void GeometrySceneView::SetSource(Source source) {
    g_source = source;
}

GeometrySceneView* GeometrySceneView::Find() {
    return g_source ? g_source() : nullptr;
}

}  // namespace Zel
