// A render window with material libraries switched on, for tests that load libraries, damaged
// or whole, as a host loads them. Each test leaves the queue mode direct again.
#pragma once

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

class LibraryWindowTest : public OpenWindowTest {
protected:
    // An image every library material may name as its texture.
    static constexpr const char* kChecker = "../resources/textures/checker.png";

    LibraryWindowTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }
    ~LibraryWindowTest() override { Zel::SetQueueMode(0); }
};

}  // namespace ZelTest
