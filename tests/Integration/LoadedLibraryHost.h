// What the tests that load the library with dlopen share: whether it is mapped, and a model of
// the demo data tree made and drawn as a host draws it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "Interface/IModel.h"
#include "Interface/IRender.h"
#include "demo/DemoDataTree.h"

namespace ZelTest {

// Whether the library's file is mapped into this process.
inline bool LibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string name = std::filesystem::path(ZEL_LIBRARY_PATH).filename().string();
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// The data tree's first model, made in the current mode; the caller releases it.
inline ZelI::IModel* MakeModel(ZelI::IRender& render) {
    return render.CreateModel(ZelDemo::HostModelName(ZelDemo::DemoNames().models[0]).c_str(), 0);
}

// Two frames of that model from a camera of its own, as a host draws them; false when the model
// is not made.
inline bool DrawFrames(ZelI::IRender& render) {
    ZelI::IModel* model = MakeModel(render);
    if (!model)
        return false;
    const float eye[3] = {0, 2, -6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    render.LookAt(eye, at, up);
    for (int frame = 0; frame < 2; ++frame) {
        render.FrameBegin();
        render.Clear();
        render.PushNewPipe(0, 0, 0, 0, 0);
        render.PushToPipe(model);
        render.ProcessCurrentPipe();
        render.RenderPushedPipes();
        render.RenderTransparentPipeline();
        render.ClearTransparentPipeline();
        render.CleanPushedObjsAndSubModels();
        render.FrameEnd();
        render.SwapBuffer();
    }
    model->Release();
    return true;
}

}  // namespace ZelTest
