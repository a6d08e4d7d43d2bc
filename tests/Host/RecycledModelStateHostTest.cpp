// A model a host makes after it gave back another of the same file, which it had changed every
// way IModel and IMoveObject let it (flags, hidden, values, tint, colour shift, highlight, another
// material, its animation), answers and draws as the first one did before the host touched it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class RecycledModelStateTest : public OpenWindowTest {
protected:
    // The camera sits off to one side and above, so the cube shows several faces and a change to
    // any of them alters the frame.
    RecycledModelStateTest() { SetView({.eye = {2.0f, 3.0f, -5.0f}}); }

    // What the host reads of a model, then the frame of the model alone on black.
    std::vector<double> Answers(ZelI::IModel& model) {
        // The order of the pushes is fixed, because the test compares the two lists entry by
        // entry: entries 0 to 4 are flags to the second state bit, 5 to 8 the colour, 9 to 15 the
        // rest, 16 to 18 the position, and pixels start at 19.
        std::vector<double> out;
        float v[4] = {};
        out.push_back(model.GetFlags());
        out.push_back(model.IsShown());
        out.push_back(model.GetNodeValue());
        out.push_back(model.GetStateBit1());
        out.push_back(model.GetStateBit2());
        const float* colour = model.GetConstantColour();
        // A null colour still adds four entries of -1, so the list keeps the same length whether
        // or not a colour is handed out.
        for (int i = 0; i < 4; ++i) out.push_back(colour ? colour[i] : -1.0f);
        out.push_back(model.HasTransparentMaterial());
        out.push_back(model.IsAnimationEnabled());
        out.push_back(model.GetAnimationPlayValue());
        out.push_back(model.GetChildEntityCount());
        out.push_back(model.GetMaterialCount());
        out.push_back(model.GetUserValue());
        out.push_back(model.GetStateWord());
        model.GetPosition(v);
        out.insert(out.end(), v, v + 3);
        // With a black backdrop, every pixel the model does not cover reads 0.
        SetBackdrop(0.0f, 0.0f, 0.0f);
        PipeFrame([&] { Render()->PushToPipe(&model); });
        // Each pixel lands at index 19 + y * 64 + x; for example x 10, y 2 is entry 157. Alpha is
        // masked off so that only colour is compared.
        for (UINT y = 0; y < 48; ++y)
            for (UINT x = 0; x < 64; ++x) out.push_back(Window()->Pixel(x, y) & 0xFFFFFFu);
        return out;
    }
};

TEST_F(RecycledModelStateTest, AModelMadeAfterAChangedOneWentAnswersAndDrawsAsTheFirstDid) {
    // Each change is given the renderer too, so a change can make and drop objects of its own.
    const struct {
        const char* what;
        std::function<void(ZelI::IModel&, ZelI::IRender&)> change;
    } changes[] = {
        {"flags", [](ZelI::IModel& m, ZelI::IRender&) { m.SetFlags(m.GetFlags() ^ 0xF0u); }},
        {"hidden", [](ZelI::IModel& m, ZelI::IRender&) { m.Hide(); }},
        {"node and model values",
         [](ZelI::IModel& m, ZelI::IRender&) {
             // All three values are set in one change, so a single case covers the node, model and
             // user values.
             m.SetNodeValue(2.5f);
             m.SetModelValue(3.0f);
             m.SetUserValue(41);
         }},
        {"tint", [](ZelI::IModel& m, ZelI::IRender&) { m.SetDiffuseColor(0xFF00FF00u); }},
        {"colour shift",
         [](ZelI::IModel& m, ZelI::IRender&) { m.SetShiftColor(1.0f, 0.0f, 0.0f, 1.0f, 0.8f); }},
        {"highlight",
         [](ZelI::IModel& m, ZelI::IRender&) {
             const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
             m.SetHighlight(blue, true);
         }},
        {"draw offset", [](ZelI::IModel& m, ZelI::IRender&) { m.SetModelParameter(0.5f); }},
        {"animation", [](ZelI::IModel& m, ZelI::IRender&) { m.EnableAnimation(true, 0.7f); }},
        {"another model's material",
         [](ZelI::IModel& m, ZelI::IRender& r) {
             // The material comes from another model that is released at once, so the first model
             // holds a material whose model has already gone when it is given back.
             ZelI::IModel* other = r.CreateModel(kTexturedCube, 0);
             if (other) {
                 m.SetMaterial(other->GetMaterial(0));
                 other->Release();
             }
         }},
        {"moved", [](ZelI::IModel& m, ZelI::IRender&) {
             const float p[3] = {1.0f, 0.5f, 0.0f};
             m.SetPosition(p);
         }},
    };
    // Every change runs on both files, and each case starts from its own first model.
    for (const char* file : {kCube, kTexturedCube}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(file) + ": " + c.what);
            ZelI::IModel* first = Render()->CreateModel(file, 0);
            ASSERT_NE(first, nullptr);
            // These answers are read before the change, so they show the model as made, frame
            // included.
            const std::vector<double> fresh = Answers(*first);
            c.change(*first, *Render());
            // The changed model is drawn once before release, so any state that drawing sets is in
            // place when it goes back.
            PipeFrame([&] { Render()->PushToPipe(first); });
            first->Release();
            ClearedFrame(0.0f, 0.0f, 0.0f);
            ZelI::IModel* again = Render()->CreateModel(file, 0);
            ASSERT_NE(again, nullptr);
            const std::vector<double> answers = Answers(*again);
            ASSERT_EQ(answers.size(), fresh.size());
            // The differing entries are counted, and the index of the first one is kept for the
            // message.
            int differ = 0, firstDiffer = -1;
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                if (answers[i] != fresh[i]) {
                    if (firstDiffer < 0) {
                        firstDiffer = int(i);
                    }
                    ++differ;
                }
            }
            EXPECT_EQ(differ, 0) << "first at " << firstDiffer << ": " << answers[firstDiffer]
                                 << " for " << fresh[firstDiffer];
            again->Release();
            // Resources are collected after every case, so the next case starts without this
            // one's.
            Render()->CollectResources();
        }
    }
}

}  // namespace
}  // namespace ZelTest
