// A render window with material libraries switched on, in which the host draws a quad around the
// origin with library materials and reads the centre pixel: looking down -z from z = 6 over a
// black backdrop, physics on as the host has it.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Interface/IShader.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {

class MaterialQuadTest : public LibraryWindowTest {
protected:
    MaterialQuadTest() {
        Render()->SetPhysicsEnabled(1);
        const float eye[3] = {0, 0, 6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        System()->MakeLookAtMatrix(eye, at, up, view_);
        System()->MakePerspectiveMatrix(60.0f, 64.0f / 48.0f, 0.5f, 100.0f, projection_);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
    }
    static void Save(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // One frame in which the quad is drawn with each material in turn (a name without a material
    // draws nothing); its centre pixel.
    std::uint32_t DrawnCentre(const std::vector<std::string>& names) {
        const std::array<float, 12> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        static constexpr std::uint16_t kIndices[12] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
        Render()->FrameBegin();
        Render()->Clear();
        Render()->SetViewMatrix(view_);
        Render()->SetProjectionMatrix(projection_);
        for (const std::string& name : names) {
            ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
            if (material == nullptr)
                continue;
            Render()->DrawUserPrimitive(3, reinterpret_cast<std::intptr_t>(positions.data()), 4,
                                        12, reinterpret_cast<std::intptr_t>(kIndices), 12,
                                        reinterpret_cast<std::intptr_t>(material));
        }
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return Window()->Pixel(32, 24);
    }
    float view_[16] = {}, projection_[16] = {};
};

}  // namespace ZelTest
