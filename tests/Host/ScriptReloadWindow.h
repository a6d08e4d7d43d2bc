// The two host steps that settings tests take around the window's configuration script: the
// window of 64 x 48 whose creation runs the script, and the user's Ctrl+F8 during a frame, which
// reloads it.
#pragma once

#include <cstdint>

#include "Core/Globals.h"
#include "Entity/Scene/SceneManager.h"
#include "Interface/IRender.h"
#include "Interface/RenderWindowParams.h"
#include "Platform/Win32/Win32Keyboard.h"

namespace ZelTest {

// The switches of actor and of model drawing, which the command scripts of these tests set.
inline constexpr std::uint32_t kDrawActorSwitch = 15;
inline constexpr std::uint32_t kDrawModelSwitch = 18;

// Creates the window (its device's waits return at once); false when the window was refused.
inline bool OpenScriptWindow(ZelI::IRender& render) {
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    if (render.CreateRenderWindow(&params) != 100)
        return false;
    Zel::Globals::GetSingleton()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
    return true;
}

// One frame with Ctrl+F8 held: the switches are reloaded from the script.
inline void ReloadScriptByHotKey(ZelI::IRender& render) {
    ResetKeyboardState();
    SetKeyDown(VK_CONTROL, true);
    SetKeyDown(VK_F8, true);
    render.FrameBegin();
    render.FrameEnd();
    render.SwapBuffer();
    ResetKeyboardState();
}

}  // namespace ZelTest
