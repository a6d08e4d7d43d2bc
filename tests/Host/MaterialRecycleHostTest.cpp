// Materials a host lets go of and makes again: the list of the library loaded last after a
// collection took its materials away, and the materials of that library loaded once more, in
// either queue mode, answering as a fresh load does.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IShader.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

constexpr const char* kChecker = "../resources/textures/checker.png";

class MaterialRecycleHostTest : public OpenWindowTest {
protected:
    // The window of 64 x 48 looks down -z from z = 6 onto the origin, over a black backdrop.
    MaterialRecycleHostTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        SetView();
        SetBackdrop(0, 0, 0);
    }
    ~MaterialRecycleHostTest() override { Render()->DoCommand(17, "false", 0, nullptr, 0); }

    void SetQueued(bool queued) {
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
    }
    // Entry index of the list of the library loaded last, as the host reads it.
    std::string ListedAt(int index) {
        const auto* name = reinterpret_cast<const char*>(Render()->GetMaterialAt(index));
        return name ? name : "(null)";
    }
    // A library of two textured materials, named after stem, written and loaded.
    bool LoadPair(const std::string& stem) {
        std::ofstream("../resources/" + stem + ".xml", std::ios::binary | std::ios::trunc)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial(stem + "_a", kChecker, false),
                    ZelFixtures::TexturedMaterial(stem + "_b", kChecker, true)});
        return Render()->LoadMaterialLib(("../resources/" + stem + ".xml").c_str(), 0);
    }
    // The cube of the file, made in the queue mode given (pumped to its end), updated.
    ZelI::IModel* MakeCube(const std::string& file, bool queued) {
        SetQueued(queued);
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        SetQueued(false);
        if (model)
            model->Update();
        return model;
    }
    // The pixels of one frame drawing the model alone.
    std::vector<std::uint32_t> Drawn(ZelI::IModel* model) {
        PipeFrame([&] {
            if (model)
                Render()->PushToPipe(model);
        });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }
};

// A collection that takes the materials of the library loaded last away, or an unload of one by
// name through the material manager's proxy, takes them off the list the host enumerates; a
// material the host pins stays listed. Loaded again, the library lists its materials as a fresh
// load does.
TEST_F(MaterialRecycleHostTest, ACollectedLibraryLeavesTheListAndComesBackWhenLoadedAgain) {
    std::unique_ptr<ZelI::IProxyFactory, void (*)(ZelI::IProxyFactory*)> factory(
        CreateIProxyFactory(), [](ZelI::IProxyFactory* f) { delete f; });
    ASSERT_NE(factory, nullptr);
    ZelI::IGlobalEnvironment* environment = factory->GetGlobalEnvironment();
    ASSERT_NE(environment, nullptr);
    ZelI::IResMngProxy* materials = environment->GetMaterialManager();
    ASSERT_NE(materials, nullptr);
    enum class Road { kRender, kEnvironment, kUnloadSecond };
    struct Case {
        const char* what;
        Road road;
        bool queued;
        bool pinFirst;
    };
    const Case cases[] = {{"render", Road::kRender, false, false},
                          {"render, queued", Road::kRender, true, false},
                          {"environment", Road::kEnvironment, false, false},
                          {"environment, queued", Road::kEnvironment, true, false},
                          {"render, first pinned", Road::kRender, false, true},
                          {"environment, queued, first pinned", Road::kEnvironment, true, true},
                          {"second unloaded by name", Road::kUnloadSecond, false, false},
                          {"second unloaded by name, queued", Road::kUnloadSecond, true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stem = "collected" + std::to_string(n++);
        SetQueued(c.queued);
        ASSERT_TRUE(LoadPair(stem));
        ASSERT_EQ(Render()->GetMaterialCount(), 2);
        ZelI::IMaterial* pinned = nullptr;
        if (c.pinFirst) {
            pinned = Render()->FindAndLoadMaterial((stem + "_a").c_str());
            ASSERT_NE(pinned, nullptr);
            pinned->Pin();
        }

        if (c.road == Road::kRender) {
            Render()->CollectResources();
        } else if (c.road == Road::kEnvironment) {
            environment->CollectResources();
        } else {
            EXPECT_TRUE(materials->Unload((stem + "_b").c_str()));
        }
        EXPECT_EQ(Render()->FindMaterial((stem + "_b").c_str()), nullptr);
        if (c.pinFirst || c.road == Road::kUnloadSecond) {
            ASSERT_EQ(Render()->GetMaterialCount(), 1);
            EXPECT_EQ(ListedAt(0), stem + "_a");
            EXPECT_EQ(ListedAt(1), "invalid name");
        } else {
            EXPECT_EQ(Render()->GetMaterialCount(), 0);
            EXPECT_EQ(ListedAt(0), "invalid name");
        }
        if (pinned)
            pinned->Unpin();

        ASSERT_TRUE(LoadPair(stem));
        ASSERT_EQ(Render()->GetMaterialCount(), 2);
        EXPECT_EQ(ListedAt(0), stem + "_a");
        EXPECT_EQ(ListedAt(1), stem + "_b");
        ZelI::IMaterial* blended = Render()->FindAndLoadMaterial((stem + "_b").c_str());
        ASSERT_NE(blended, nullptr);
        EXPECT_TRUE(blended->HasBlendedPass());
        EXPECT_EQ(blended->GetPassTextureCount(0), 1u);
        SetQueued(false);
    }
}

// A material a tool tinted through a model's proxy and that went with the model comes back
// untinted when a new model of that file brings it back, in either queue mode: the new model
// draws as the first one did before the tint.
TEST_F(MaterialRecycleHostTest, AModelMadeAgainDrawsWithoutTheToolsTintOfTheOneBefore) {
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        const std::string name = std::string("tinted_") + (queued ? "queued" : "direct");
        const std::string file =
            SaveLibraryCube("../resources/cube_" + name, name,
                            ZelFixtures::WriteMaterialLibrary(
                                {ZelFixtures::TexturedMaterial(name, kChecker, false)}));
        ZelI::IModel* first = MakeCube(file, queued);
        ASSERT_NE(first, nullptr);
        const std::vector<std::uint32_t> fresh = Drawn(first);

        ZelI::IMatProxyTable* table = first->CreateMatProxyTable();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->GetCount(), 1);
        EXPECT_EQ(table->GetAt(0)->SetEditorColor(1, 1.0f, 0.0f, 0.0f), 1);
        EXPECT_NE(Drawn(first), fresh) << "the tint shows on the model the tool edited";
        table->Release();
        first->Release();
        Drawn(nullptr);  // the frame lets go of the model and its material

        ZelI::IModel* second = MakeCube(file, queued);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Drawn(second), fresh);
        second->Release();
        Drawn(nullptr);
    }
}

// The materials of the library a model names leave the renderer when the model is released and
// the host collects, whether the library is XML or binary, in either queue mode: loading them for
// the model keeps no hold of its own.
TEST_F(MaterialRecycleHostTest, ALibrarysMaterialsGoWithTheModelThatNamedIt) {
    for (const bool binary : {false, true}) {
        for (const bool queued : {false, true}) {
            const std::string stem = std::string(binary ? "gonebin" : "gonexml") +
                                     (queued ? "_queued" : "_direct");
            SCOPED_TRACE(stem);
            const std::vector<std::string> names{stem + "_a", stem + "_b"};
            std::string text;
            if (binary) {
                ZelFixtures::Xm3Library library;
                for (const std::string& name : names) {
                    ZelFixtures::Xm3Material material;
                    material.name = name;
                    material.passes.emplace_back();
                    library.materials.push_back(material);
                }
                const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
                text.assign(bytes.begin(), bytes.end());
            } else {
                text = ZelFixtures::WriteMaterialLibrary(
                    {ZelFixtures::TexturedMaterial(names[0], kChecker, false),
                     ZelFixtures::TexturedMaterial(names[1], kChecker, false)});
            }
            const std::string file = SaveLibraryCubeNaming(
                "../resources/" + stem, names[0], stem + (binary ? ".xm3" : ".xml"), text);

            const int before = Render()->GetMaterialTotalCount();
            ZelI::IModel* model = MakeCube(file, queued);
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(Render()->GetMaterialTotalCount(), before + 2);
            ASSERT_EQ(Render()->GetMaterialCount(), 2) << "the library loaded last";
            EXPECT_EQ(ListedAt(0), names[0]);
            EXPECT_EQ(ListedAt(1), names[1]);

            model->Release();
            SetQueued(queued);
            Render()->CollectResources();
            SetQueued(false);
            EXPECT_EQ(Render()->GetMaterialTotalCount(), before);
            EXPECT_EQ(Render()->GetMaterialCount(), 0);
            EXPECT_EQ(ListedAt(0), "invalid name");
        }
    }
}

// The host loads another library from the material manager's create listener, told as the
// library it asked for makes its first material: once both loads end, the list the host reads is
// the library it asked for, all of it and in its order, as a load with no listener lists it, in
// either queue mode.
namespace nested {
ZelI::IRender* render = nullptr;
std::string inner;
bool loaded = false;
void LoadInner(const char*, std::uint32_t) {
    if (!render || inner.empty() || loaded)
        return;
    loaded = true;
    render->LoadMaterialLib(inner.c_str(), 0);
}
}  // namespace nested

TEST_F(MaterialRecycleHostTest, ALibraryLoadedFromAListenerLeavesTheOuterLibraryListed) {
    std::unique_ptr<ZelI::IProxyFactory, void (*)(ZelI::IProxyFactory*)> factory(
        CreateIProxyFactory(), [](ZelI::IProxyFactory* f) { delete f; });
    ASSERT_NE(factory, nullptr);
    ZelI::IResMngProxy* materials = factory->GetGlobalEnvironment()->GetMaterialManager();
    ASSERT_NE(materials, nullptr);
    const struct {
        const char* what;
        int innerCount;
        bool queued;
    } rows[] = {{"one inner material", 1, false},
                {"three inner materials", 3, false},
                {"one inner material, queued", 1, true},
                {"three inner materials, queued", 3, true}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string stem = "nested" + std::to_string(n++);
        std::vector<ZelFixtures::LibMaterial> inner;
        for (int i = 0; i < row.innerCount; ++i)
            inner.push_back(ZelFixtures::TexturedMaterial(stem + "_inner" + std::to_string(i),
                                                          kChecker, false));
        nested::inner = "../resources/" + stem + "_inner.xml";
        std::ofstream(nested::inner, std::ios::binary | std::ios::trunc)
            << ZelFixtures::WriteMaterialLibrary(inner);
        nested::render = Render();
        nested::loaded = false;
        const std::uint32_t index = materials->AddCreateListener(&nested::LoadInner);
        SetQueued(row.queued);
        const bool outer = LoadPair(stem);
        SetQueued(false);
        materials->RemoveCreateListener(index);
        nested::render = nullptr;
        ASSERT_TRUE(outer);
        ASSERT_TRUE(nested::loaded) << "the listener was not told";
        EXPECT_NE(Render()->FindMaterial((stem + "_inner0").c_str()), nullptr);
        EXPECT_EQ(Render()->GetMaterialCount(), 2);
        EXPECT_EQ(ListedAt(0), stem + "_a");
        EXPECT_EQ(ListedAt(1), stem + "_b");
        EXPECT_EQ(ListedAt(2), "invalid name");
    }
}

}  // namespace
}  // namespace ZelTest
