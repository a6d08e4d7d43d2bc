// Text boxes made through the proxy factory: when the rectangle is measured, the colour packing,
// the manager's registration, and the boxes drawn into a frame before and after a device reset.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Interface/ZelEngine.h"
#include "Host/ProxyFactory.h"
#include "Host/ZelTextBox.h"
#include "Host/ZelTextBoxManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/support/GoldenImage.h"

namespace ZelTest {
namespace {

// Passed to ExpectGoldenFrame for both frames, so the frame drawn after the device reset must
// match the stored image within the same allowance as the first.
constexpr int kTolerance = 2;

class TextBoxTest : public OpenWindowTest {
protected:
    ProxyFactoryPtr factory_{CreateIProxyFactory()};

    // The static_cast takes the factory's box to be an IZelTextBoxImpl, with no check, so the
    // tests can reach GetRect, GetLayoutCount and HasFont.
    Zel::IZelTextBoxImpl* Box(int x, int y, int width, int height) {
        return static_cast<Zel::IZelTextBoxImpl*>(factory_->CreateTextBox(x, y, width, height));
    }
    // One frame: clear, draw the boxes, present.
    template <class... Boxes>
    void Frame(Boxes*... boxes) {
        const float colour[4] = {0.1f, 0.1f, 0.3f, 1.0f};
        // The clear colour is set on every frame, so each frame compared with the golden image
        // starts from the same background.
        Render()->SetClearColor(colour);
        Render()->FrameBegin();
        Render()->Clear();
        (boxes->Draw(), ...);
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
};

TEST_F(TextBoxTest, RectangleIsMeasuredOnlyWhenItsSizeIsOpen) {
    // The three flags are checked separately. The third case sets only zeroedRight, and the last
    // only measured, where a negative height is still measured.
    const struct {
        int x, y, width, height;
        bool measured;
        bool keepsRight;   // right stays as set
        bool zeroedRight;  // right and bottom become 0
    } cases[] = {
        {10, 20, 100, 30, false, true, false},  // a full rectangle is used as set
        {10, 20, 100, 0, true, false, false},   // open height: measured
        {10, 20, 0, 30, false, false, true},    // no width, height given: zeroed, not measured
        {10, 20, 0, -5, true, false, false},    // no width, negative height: measured as it is
    };
    for (const auto& c : cases) {
        Zel::IZelTextBoxImpl* box = Box(c.x, c.y, c.width, c.height);
        ASSERT_TRUE(box->HasFont());
        box->SetText("Some words to fit", true);
        box->Draw();
        const RECT& r = box->GetRect();
        // A measured rectangle must differ from the one set: for 10, 20, 100, 0 the right edge may
        // not stay at 10 + 100 = 110.
        if (c.measured) {
            // Fitted to the text: as tall as a line, as wide as the words.
            EXPECT_GT(r.bottom, r.top) << c.width << "x" << c.height;
            EXPECT_GT(r.right, r.left) << c.width << "x" << c.height;
            EXPECT_NE(r.right, c.x + c.width) << c.width << "x" << c.height;
        }
        if (c.keepsRight) {
            EXPECT_EQ(r.right, c.x + c.width);
        }
        if (c.zeroedRight) {
            EXPECT_TRUE(r.right == 0 && r.bottom == 0);
        }
        // A second draw with nothing changed must reuse the first layout, whether or not that
        // layout measured, so the count stays 1 in every case.
        box->Draw();
        EXPECT_EQ(box->GetLayoutCount(), 1u) << "the second draw looked again";
        box->Release();
    }
}

TEST_F(TextBoxTest, ChangesThatAffectTheLayoutMeasureAgain) {
    Zel::IZelTextBoxImpl* box = Box(10, 20, 100, 0);
    box->SetText("alpha", true);
    box->Draw();
    const LONG fitted = box->GetRect().bottom;
    // The height was open, so the first draw fits the bottom below the top of 20.
    EXPECT_GT(fitted, 20);
    // measures is the running layout count after each step on the same box, so the order matters.
    // A step that leaves the count where the previous step left it must not lay out again, as with
    // the same text, a colour, an invisible box, emptied text or null text.
    const struct {
        const char* step;
        void (*change)(Zel::IZelTextBoxImpl*);
        std::uint32_t measures;
    } steps[] = {
        {"same text", [](Zel::IZelTextBoxImpl* b) { b->SetText("alpha", true); }, 1},
        {"new text", [](Zel::IZelTextBoxImpl* b) { b->SetText("beta", true); }, 2},
        {"word break off", [](Zel::IZelTextBoxImpl* b) { b->SetText("beta", false); }, 3},
        {"colour", [](Zel::IZelTextBoxImpl* b) { b->SetColor(1, 0, 0, 1); }, 3},
        {"rectangle", [](Zel::IZelTextBoxImpl* b) { b->SetRect(10, 20, 100, 0); }, 4},
        {"invisible",
         [](Zel::IZelTextBoxImpl* b) { b->SetRect(0, 0, 50, 0), b->SetVisible(false); }, 4},
        {"empty", [](Zel::IZelTextBoxImpl* b) { b->SetVisible(true), b->ClearText(); }, 4},
        {"null text", [](Zel::IZelTextBoxImpl* b) { b->SetText(nullptr, false); }, 4},
    };
    for (const auto& s : steps) {
        s.change(box);
        box->Draw();
        EXPECT_EQ(box->GetLayoutCount(), s.measures) << s.step;
    }
    box->Release();
}

TEST_F(TextBoxTest, ColourChannelsAreClampedAndRounded) {
    const struct {
        float rgba[4];
        std::uint32_t packed;
    } cases[] = {
        {{1.2f, 0.5f, -0.1f, 1.0f}, 0xFFFF8000u},         {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},
        {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},          {{0.25f, 0.75f, 0.1f, 0.5f}, 0x8040BF1Au},
        {{std::nanf(""), 0.5f, 0.5f, 1.0f}, 0xFF008080u},  // NaN is no colour
    };
    // Each channel is clamped to 0..1, scaled by 255 and rounded, then packed as alpha, red,
    // green, blue from the high byte down. For 0.25, 0.75, 0.1, 0.5: alpha 127.5 gives 0x80, red
    // 63.75 gives 0x40, green 191.25 gives 0xBF and blue 25.5 gives 0x1A. A NaN red gives 0x00.
    for (const auto& c : cases) EXPECT_EQ(Zel::IZelTextBoxImpl::PackColor(c.rgba), c.packed);
}

TEST_F(TextBoxTest, BoxesRegisterOnceAndLeaveTheManagerHoweverTheyGo) {
    Zel::ZelTextBoxManager* manager = G()->GetTextBoxManager();
    const std::size_t before = manager->GetCount();
    Zel::IZelTextBoxImpl* a = Box(0, 0, 10, 10);
    Zel::IZelTextBoxImpl* b = Box(0, 0, 10, 10);
    Zel::IZelTextBoxImpl* c = Box(0, 0, 10, 10);
    EXPECT_EQ(manager->GetCount(), before + 3);
    // Registering a box that is already registered, or an entry with no box, is refused and
    // changes no count.
    EXPECT_FALSE(manager->Register({a, nullptr, nullptr, nullptr}));
    EXPECT_FALSE(manager->Register({nullptr, nullptr, nullptr, nullptr}));
    a->Release();
    EXPECT_FALSE(manager->IsRegistered(a));
    delete b;  // the deleting destructor unregisters as Release does
    EXPECT_FALSE(manager->IsRegistered(b));
    EXPECT_TRUE(manager->IsRegistered(c));
    // Only c is still registered after a is released and b deleted, so one box is left above the
    // starting count.
    EXPECT_EQ(manager->GetCount(), before + 1);
    c->Release();
}

TEST_F(TextBoxTest, BoxesAppearInTheFrameAndSurviveAReset) {
    Zel::IZelTextBoxImpl* fitted = Box(2, 2, 60, 0);
    fitted->SetText("Zel text", true);
    // This colour clamps as in the packing test, so red is full and blue is zero in the golden
    // image.
    fitted->SetColor(1.2f, 0.5f, -0.1f, 1.0f);
    Zel::IZelTextBoxImpl* fixed = Box(2, 24, 60, 20);
    fixed->SetText("a\tb", false);
    Frame(fitted, fixed);
    ExpectGoldenFrame(*Window(), "text_boxes", kTolerance);

    ZelI::IGlobalEnvironment* env = factory_->GetGlobalEnvironment();
    // The device is lost before it is reset, as a reset needs, and the boxes drawn after it must
    // match the image taken before.
    env->OnLostDevice();
    env->OnResetDevice();
    // Logged only when the device reset went through.
    EXPECT_NE(Log().find("OnResetDevice,Activeate End"), std::string::npos);
    Frame(fitted, fixed);
    ExpectGoldenFrame(*Window(), "text_boxes", kTolerance);
    fitted->Release();
    fixed->Release();
}

}  // namespace
}  // namespace ZelTest
