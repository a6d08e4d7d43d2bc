// Billboards made through the render interface with the host's flag word: where they stand and
// how big they are, as the host reads it back from the billboard's world box.
#include <gtest/gtest.h>

#include <cstdint>

#include "Interface/IBillboard.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class BillboardHostTest : public OpenWindowTest {
protected:
    BillboardHostTest() { Aim(kEye); }

    void Aim(const float* eye) {
        const float at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
    }
    // The centre of the billboard's world box after an update of the frame.
    static void BoxCentre(ZelI::IBillboard& board, float* centre) {
        board.UpdateFrame(0.0f);
        float box[6] = {};
        board.GetWorldBox(box);
        for (int i = 0; i < 3; ++i) centre[i] = (box[i] + box[i + 3]) * 0.5f;
    }

    static constexpr float kEye[3] = {0.0f, -8.0f, 3.0f};
};

// Whatever flag word a billboard is made with, it first stands where the host put it: a word
// whose rules keep the matrix (freeze, or no facing rule) keeps it from there, not from the
// origin. A frozen billboard then stays as it was while the camera moves.
TEST_F(BillboardHostTest, ABillboardMadeWithAnyFlagWordStandsWhereTheHostPutsIt) {
    struct Case {
        const char* what;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"its own placement", 0},
        {"facing the camera", 1},
        {"frozen", 8},
        {"facing the camera, frozen", 1 | 8},
        {"moved toward the camera without a facing rule", 256},
        {"turned toward the camera without the facing flag", 64},
    };
    const float at[3] = {2.0f, -1.0f, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Aim(kEye);
        ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", c.flags);
        ASSERT_NE(board, nullptr);
        board->SetPosition(at);
        board->SetSize(2.0f, 4.0f);
        float centre[3];
        BoxCentre(*board, centre);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], at[i], 1e-4f) << i;
        if (c.flags & 8) {
            const float elsewhere[3] = {6.0f, 5.0f, -2.0f};
            Aim(elsewhere);
            float later[3];
            BoxCentre(*board, later);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(later[i], at[i], 1e-4f) << i;
        }
        board->Release();
    }
}

}  // namespace
}  // namespace ZelTest
