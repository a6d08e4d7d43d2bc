// Damaged material files loaded the way a host loads them: the load is refused or keeps only what
// is whole, and once the file is mended on disk the same calls give the mended materials.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IShader.h"
#include "Interface/ILevel.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/ITexture.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

class DamagedMaterialFilesTest : public LibraryWindowTest {
protected:
    // A library of two materials: <base>_two draws two opaque passes, <base>_glass one blended.
    static std::vector<ZelFixtures::LibMaterial> Library(const std::string& base) {
        ZelFixtures::LibMaterial two = ZelFixtures::TexturedMaterial(base + "_two", kChecker, false);
        two.passes.push_back(two.passes[0]);
        return {two, ZelFixtures::TexturedMaterial(base + "_glass", kChecker, true)};
    }
    // Whether the material of that name is there whole as the library above defines it.
    ::testing::AssertionResult Whole(const std::string& base) {
        ZelI::IMaterial* two = Render()->FindMaterial((base + "_two").c_str());
        ZelI::IMaterial* glass = Render()->FindMaterial((base + "_glass").c_str());
        if (!two || !glass)
            return ::testing::AssertionFailure() << "missing " << (two ? "glass" : "two");
        if (two->GetPassCount() != 2 || two->HasBlendedPass())
            return ::testing::AssertionFailure() << "two has " << two->GetPassCount() << " passes";
        if (glass->GetPassCount() != 1 || !glass->HasBlendedPass())
            return ::testing::AssertionFailure() << "glass has " << glass->GetPassCount();
        if (two->GetPassTextureCount(1) != 1 || glass->GetPassTextureCount(0) != 1)
            return ::testing::AssertionFailure() << "a texture is missing";
        return ::testing::AssertionSuccess();
    }
    // A library of one material of that name: textured passes as many as asked.
    static ZelFixtures::LegacyLibrary TextLibrary(const std::string& name, std::size_t passes) {
        ZelFixtures::LegacyShader shader;
        shader.name = name;
        shader.renderEnv = "light";
        shader.passes.resize(passes);
        for (ZelFixtures::LegacyPass& pass : shader.passes) {
            pass.attributes = {{"SORT_KEY", "40"}};
            pass.stages.resize(1);
            pass.stages[0].textures = {ZelFixtures::LegacyTexture{kChecker, {}, {}}};
        }
        ZelFixtures::LegacyLibrary library;
        library.shaders.push_back(shader);
        return library;
    }
    // What XML text may be handed to: the library material <name> of one pass, loaded from its
    // file, and a cube of one material of one pass with the table of its material proxies.
    struct TextTargets {
        ZelI::IMaterial* material = nullptr;
        ZelI::IModel* cube = nullptr;
        ZelI::IMatProxyTable* table = nullptr;
    };
    ::testing::AssertionResult LoadTextTargets(const std::string& name, TextTargets& targets) {
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(TextLibrary(name, 1));
        if (!Render()->LoadMaterialLib(file.c_str(), 0))
            return ::testing::AssertionFailure() << file << " not loaded";
        targets.material = Render()->FindMaterial(name.c_str());
        if (!targets.material || targets.material->GetPassCount() != 1)
            return ::testing::AssertionFailure() << name << " missing or not of one pass";
        ZelFixtures::LegacyLibrary cube;
        cube.shaders.emplace_back().name = name + "_cube";
        cube.shaders.back().passes.resize(1);
        targets.cube = Render()->CreateModel(
            SaveLibraryCube("../resources/" + name + "_cube", name + "_cube",
                            ZelFixtures::WriteLegacyLibrary(cube))
                .c_str(),
            0);
        if (!targets.cube)
            return ::testing::AssertionFailure() << "no cube";
        targets.cube->Update();
        targets.table = targets.cube->CreateMatProxyTable();
        if (!targets.table)
            return ::testing::AssertionFailure() << "no proxy table";
        return ::testing::AssertionSuccess();
    }
};

// Each damage, then the mended file loaded again after the host let go of what it had.
TEST_F(DamagedMaterialFilesTest, AMendedLibraryReloadedGivesItsMaterials) {
    // The damaged text of the library named base; null for no file, "/" for a folder.
    using Damage = std::function<std::optional<std::string>(const std::string& base)>;
    const auto whole = [](const std::string& base) {
        return ZelFixtures::WriteMaterialLibrary(Library(base));
    };
    struct Case {
        const char* name;
        bool refused;
        Damage damage;
    };
    const Case cases[] = {
        {"missing", true, [](const std::string&) { return std::nullopt; }},
        {"folder", true, [](const std::string&) { return std::string("/"); }},
        {"empty", true, [](const std::string&) { return std::string(); }},
        {"cut", true,
         [&](const std::string& base) {
             const std::string text = whole(base);
             return text.substr(0, text.size() / 2);
         }},
        {"root", true,
         [&](const std::string& base) {
             std::string text = whole(base);
             text.replace(text.find("<MaterialLib>"), 13, "<MaterialLix>");
             text.replace(text.find("</MaterialLib>"), 14, "</MaterialLix>");
             return text;
         }},
        {"short", false,
         [](const std::string& base) {
             std::vector<ZelFixtures::LibMaterial> library = Library(base);
             library[0].passes.pop_back();
             return ZelFixtures::WriteMaterialLibrary(library);
         }},
        {"no_effect", false,
         [](const std::string& base) {
             std::vector<ZelFixtures::LibMaterial> library = Library(base);
             library[0].hasEffect = false;
             return ZelFixtures::WriteMaterialLibrary(library);
         }},
        {"unnamed", false,
         [](const std::string& base) {
             std::vector<ZelFixtures::LibMaterial> library = Library(base);
             library[0].name.reset();
             return ZelFixtures::WriteMaterialLibrary(library);
         }},
    };
    struct Road {
        const char* name;
        int queued;
        bool removeAll;  // else the host only collects what nothing holds
        bool collect = true;  // else the host loads the mended file over what it has
    };
    const Road roads[] = {{"direct", 0, false}, {"direct_removed", 0, true},
                          {"queued", 1, false}, {"queued_removed", 1, true},
                          {"direct_kept", 0, false, false}, {"queued_kept", 1, false, false}};
    for (const Road& road : roads) {
        for (const Case& c : cases) {
            // A whole definition already loaded stays over a later one of the same name.
            if (!road.collect && std::string(c.name) == "short")
                continue;
            const std::string base = std::string("mend_") + road.name + "_" + c.name;
            const std::string file = "../resources/" + base + ".xml";
            const std::optional<std::string> damaged = c.damage(base);
            if (damaged && *damaged == "/")
                std::filesystem::create_directories(file);
            else if (damaged)
                std::ofstream(file, std::ios::binary) << *damaged;
            Zel::SetQueueMode(road.queued);
            const bool loaded = Render()->LoadMaterialLib(file.c_str(), 0);
            Zel::SetQueueMode(0);
            EXPECT_EQ(loaded, !c.refused) << road.name << " " << c.name;
            EXPECT_FALSE(Whole(base)) << road.name << " " << c.name;

            // The host mends the file, lets go of what the damaged load left, loads it again.
            std::filesystem::remove_all(file);
            std::ofstream(file, std::ios::binary) << whole(base);
            if (road.collect)
                Render()->CollectResources();
            if (road.removeAll)
                Render()->RemoveAllMaterials();
            Zel::SetQueueMode(road.queued);
            EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << road.name << " " << c.name;
            Zel::SetQueueMode(0);
            EXPECT_TRUE(Whole(base)) << road.name << " " << c.name;
        }
    }
}

// A binary library cut at each of its records: whatever the cut load left is whole, and the
// mended file gives both materials in either queue mode.
TEST_F(DamagedMaterialFilesTest, AMendedBinaryLibraryReloadedGivesItsMaterials) {
    const auto library = [](const std::string& base) {
        ZelFixtures::Xm3Library xm3;
        xm3.materials.resize(2);
        xm3.materials[0].name = base + "_two";
        xm3.materials[0].passes.resize(2);
        xm3.materials[0].passes[1].index = 1;
        xm3.materials[1].name = base + "_one";
        xm3.materials[1].passes.resize(1);
        return xm3;
    };
    std::vector<std::size_t> boundaries;
    const std::size_t size = ZelFixtures::WriteXm3(library("b"), &boundaries).size();
    ASSERT_EQ(boundaries.back(), size);
    for (const int road : {0, 1, 2, 3}) {
        const int queued = road & 1;
        const bool collect = road < 2;  // else the host loads the mended file over what it has
        for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
            const std::string base = "bin" + std::to_string(road) + "_" + std::to_string(i);
            const std::string file = "../resources/" + base + ".xm3";
            const std::vector<std::uint8_t> good = ZelFixtures::WriteXm3(library(base));
            // Names differ in length from the sizing run: cut at the same record.
            std::vector<std::size_t> own;
            ZelFixtures::WriteXm3(library(base), &own);
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(good.data()), std::streamsize(own[i]));
            const auto passes = [&](const char* suffix) -> int {
                ZelI::IMaterial* material = Render()->FindMaterial((base + suffix).c_str());
                return material ? int(material->GetPassCount()) : -1;
            };
            Zel::SetQueueMode(queued);
            EXPECT_FALSE(Render()->LoadMaterialLib(file.c_str(), 0)) << base;
            Zel::SetQueueMode(0);
            EXPECT_TRUE(passes("_two") == -1 || passes("_two") == 2) << base;
            EXPECT_TRUE(passes("_one") == -1 || passes("_one") == 1) << base;

            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
            if (collect)
                Render()->CollectResources();
            Zel::SetQueueMode(queued);
            EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << base;
            Zel::SetQueueMode(0);
            EXPECT_EQ(passes("_two"), 2) << base;
            EXPECT_EQ(passes("_one"), 1) << base;
        }
    }
}

// A library material whose texture file is damaged draws with the default texture; once the image
// is mended on disk and the host let go of the material, loading the library again draws the image.
TEST_F(DamagedMaterialFilesTest, AMendedTextureReloadedGivesItsImage) {
    const ZelFixtures::Bytes png =
        ZelFixtures::WritePng(ZelFixtures::PngFromRgba(ZelFixtures::MakePatternImage(24, 8), true));
    struct Case {
        const char* name;
        std::optional<ZelFixtures::Bytes> damaged;  // none: no file
    };
    ZelFixtures::Bytes flipped = png;
    flipped[20] ^= 0xFF;  // the header's width
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty", ZelFixtures::Bytes{}},
        {"cut", ZelFixtures::Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2))},
        {"flipped", flipped},
    };
    const auto save = [](const std::string& file, const ZelFixtures::Bytes& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (const Case& c : cases) {
        const std::string base = std::string("mended_image_") + c.name;
        const std::string image = "../resources/textures/" + base + ".png";
        const std::string file = "../resources/" + base + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(base, image.c_str(), false)});
        if (c.damaged)
            save(image, *c.damaged);
        const auto width = [&]() -> int {
            ZelI::IMaterial* material = Render()->FindAndLoadMaterial(base.c_str());
            ZelI::ITexture* texture = material ? material->GetPassTexture(0, 0) : nullptr;
            return texture ? texture->GetWidth() : -1;
        };
        Render()->LoadMaterialLib(file.c_str(), 0);
        EXPECT_NE(width(), 24) << c.name;

        save(image, png);
        Render()->CollectResources();
        Render()->RemoveAllMaterials();
        Render()->CollectResources();
        EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << c.name;
        EXPECT_EQ(width(), 24) << c.name;
    }
}

// A model file cut short is refused; once mended on disk, the same call makes the whole model in
// its library's material.
TEST_F(DamagedMaterialFilesTest, AMendedModelFileReloadedGivesTheWholeModel) {
    const std::string file = SaveLibraryCube(
        "../resources/mended_cube", "mended_cube",
        ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial("mended_cube", kChecker, false)}));
    std::ifstream in(file, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_GT(whole.size(), 16u);
    for (const std::size_t length : {std::size_t(0), std::size_t(4), whole.size() / 3,
                                     whole.size() / 2, whole.size() - 1}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        ZelI::IModel* damaged = Render()->CreateModel(file.c_str(), 0);
        EXPECT_EQ(damaged, nullptr) << "cut at " << length;
        if (damaged)
            damaged->Release();
        Render()->CollectResources();

        std::ofstream(file, std::ios::binary | std::ios::trunc) << whole;
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        ASSERT_NE(model, nullptr) << "cut at " << length;
        model->Update();
        ZelI::IMaterial* material = model->GetMaterial(0);
        EXPECT_TRUE(material && std::string(material->GetName()) == "mended_cube")
            << "cut at " << length;
        model->Release();
        Render()->CollectResources();
    }
}

// XML text cut at every length, handed to a library material through IMaterial::LoadFromXmlText
// and through a model's material proxy: each call either refuses and leaves the material as it
// was, or takes the whole definition.
TEST_F(DamagedMaterialFilesTest, CutXmlTextLeavesTheMaterialWholeOrRefuses) {
    TextTargets targets;
    ASSERT_TRUE(LoadTextTargets("cut_text", targets));
    ZelI::IMaterial* material = targets.material;
    ZelI::IModel* cube = targets.cube;
    ZelI::IMatProxyTable* table = targets.table;
    const ZelFixtures::LegacyLibrary library = TextLibrary("cut_text", 3);
    const std::string text = ZelFixtures::WriteLegacyLibrary(library);
    const std::string element =
        ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(library.shaders[0]));
    const ZelFixtures::LegacyLibrary before = TextLibrary("cut_text", 1);
    for (std::size_t length = 0; length < text.size(); ++length) {
        const std::string cut = text.substr(0, length);
        const bool took = material->LoadFromXmlText(cut.c_str(), "cut_text");
        EXPECT_EQ(material->GetPassCount(), took ? 3u : 1u) << "cut at " << length;
        if (took) {
            ASSERT_TRUE(material->LoadFromXmlText(
                ZelFixtures::WriteLegacyLibrary(before).c_str(), "cut_text"));
        }
    }
    for (std::size_t length = 0; length < element.size(); ++length) {
        const std::string cut = element.substr(0, length);
        ZelI::IMaterial* drawn = cube->GetMaterial(0);
        ASSERT_NE(drawn, nullptr);
        const std::uint32_t passes = drawn->GetPassCount();
        const int took = table->GetAt(0)->ApplyXmlText(cut.c_str());
        drawn = cube->GetMaterial(0);
        ASSERT_NE(drawn, nullptr);
        if (took == 1) {
            EXPECT_EQ(drawn->GetPassCount(), 3u) << "cut at " << length;
        } else {
            EXPECT_EQ(drawn->GetPassCount(), passes) << "cut at " << length;
        }
    }
    // The whole texts are taken.
    EXPECT_TRUE(material->LoadFromXmlText(text.c_str(), "cut_text"));
    EXPECT_EQ(material->GetPassCount(), 3u);
    EXPECT_EQ(table->GetAt(0)->ApplyXmlText(element.c_str()), 1);
    EXPECT_EQ(cube->GetMaterial(0)->GetPassCount(), 3u);
    table->Release();
    cube->Release();
}

// XML whose parse fails after a whole first element (bytes past the library's end: a second
// library cut short, a stray tag, text) is refused on every road a host hands a library by: as a
// file, as text for a material, as text through a model's material proxy, and by the library
// check of the numbered commands.
TEST_F(DamagedMaterialFilesTest, BytesPastAWholeLibraryAreRefusedOnEveryRoad) {
    TextTargets targets;
    ASSERT_TRUE(LoadTextTargets("past_end", targets));
    const ZelFixtures::LegacyLibrary three = TextLibrary("past_end", 3);
    const std::string element =
        ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(three.shaders[0]));
    const struct {
        const char* name;
        const char* tail;  // what follows the whole library
    } cases[] = {
        {"second_library_cut", "<SHADERLIB><SHADER NAME=\"other\"><PASS"},
        {"lone_open", "<"},
        {"stray_close", "</SHADERLIB>"},
        {"text", "junk"},
        {"unclosed_element", "<SHADERLIB>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("past_end_") + c.name;
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(TextLibrary(name, 2)) + c.tail;
        EXPECT_FALSE(Render()->LoadMaterialLib(file.c_str(), 0));
        EXPECT_EQ(Render()->FindMaterial(name.c_str()), nullptr);

        const std::string text = ZelFixtures::WriteLegacyLibrary(three) + c.tail;
        EXPECT_FALSE(targets.material->LoadFromXmlText(text.c_str(), "past_end"));
        EXPECT_EQ(targets.material->GetPassCount(), 1u);

        EXPECT_EQ(targets.table->GetAt(0)->ApplyXmlText((element + c.tail).c_str()), 0);
        ASSERT_NE(targets.cube->GetMaterial(0), nullptr);
        EXPECT_EQ(targets.cube->GetMaterial(0)->GetPassCount(), 1u);

        // A library the check is the first to read.
        const std::string checked = "../resources/" + name + "_checked.xml";
        std::ofstream(checked, std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(TextLibrary(name, 1)) + c.tail;
        Render()->DoCommand(22, checked.c_str(), 0, nullptr, 0);
        EXPECT_NE(Log().find("NO XML,name=" + checked), std::string::npos);
    }
    targets.table->Release();
    targets.cube->Release();
}

// A skinned model whose text skin or skeleton is cut short is refused in either queue mode (a cut
// binary twin leaves the text files to make it); once the file is mended, the same call makes the
// model the intact folder makes.
TEST_F(DamagedMaterialFilesTest, AMendedSkinnedModelReloadedIsWhole) {
    namespace fs = std::filesystem;
    ZelI::IModel* intact = Render()->CreateModel("../resources/skinned/skinned.chr", 0);
    ASSERT_NE(intact, nullptr);
    intact->Update();
    const std::uint32_t children = intact->GetChildEntityCount();
    intact->Release();
    Render()->CollectResources();
    struct Case {
        const char* file;
        bool withBinary;  // else the text files alone, as without the binary twin
        bool refused;
    };
    const Case cases[] = {{"skinned.ch3", true, false}, {"skinned_skin.ase", false, true},
                          {"skinned_skeleton.ase", false, true}};
    int n = 0;
    for (const Case& c : cases) {
        for (const double fraction : {0.0, 0.3, 0.6, 0.95}) {
            for (const int queued : {0, 1}) {
                const fs::path folder = "../resources/mended_skin_" + std::to_string(n++);
                fs::create_directories(folder);
                for (const fs::directory_entry& entry : fs::directory_iterator("../resources/skinned"))
                    if (c.withBinary || entry.path().extension() != ".ch3")
                        fs::copy_file(entry.path(), folder / entry.path().filename(),
                                      fs::copy_options::overwrite_existing);
                std::ifstream in(folder / c.file, std::ios::binary);
                const std::string whole((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
                in.close();
                const std::string what = folder.string() + " " + c.file + " " +
                                         std::to_string(fraction) + " queued " +
                                         std::to_string(queued);
                std::ofstream(folder / c.file, std::ios::binary | std::ios::trunc)
                    << whole.substr(0, std::size_t(double(whole.size()) * fraction));
                const std::string name = (folder / "skinned.chr").string();
                Zel::SetQueueMode(queued);
                ZelI::IModel* damaged = Render()->CreateModel(name.c_str(), 0);
                Zel::SetQueueMode(0);
                if (c.refused) {
                    EXPECT_EQ(damaged, nullptr) << what;
                }
                if (damaged)
                    damaged->Release();
                Render()->CollectResources();

                std::ofstream(folder / c.file, std::ios::binary | std::ios::trunc) << whole;
                Zel::SetQueueMode(queued);
                ZelI::IModel* model = Render()->CreateModel(name.c_str(), 0);
                Zel::SetQueueMode(0);
                ASSERT_NE(model, nullptr) << what;
                model->Update();
                EXPECT_EQ(model->GetChildEntityCount(), children) << what;
                model->Release();
                Render()->CollectResources();
            }
        }
    }
}

// A level whose mesh or description was cut short, loaded, let go and loaded again once mended,
// has the materials and the box of the intact level.
TEST_F(DamagedMaterialFilesTest, AMendedLevelReloadedIsWhole) {
    namespace fs = std::filesystem;
    const auto measure = [&](const std::string& name, std::uint32_t* materials, float box[6]) {
        ZelI::ILevel* level = Render()->CreateAndLoadLevel(name.c_str());
        if (!level)
            return false;
        *materials = level->GetMaterialCount();
        level->GetLevelBox(box);
        level->Release();
        Render()->CollectResources();
        return true;
    };
    std::uint32_t materials = 0;
    float box[6] = {};
    ASSERT_TRUE(measure("../resources/level/grid.xml", &materials, box));
    ASSERT_GT(materials, 0u);
    int n = 0;
    for (const char* file : {"grid.mesh", "grid.xml"}) {
        for (const double fraction : {0.0, 0.3, 0.6, 0.95}) {
            const fs::path folder = "../resources/mended_level_" + std::to_string(n++);
            fs::create_directories(folder);
            for (const fs::directory_entry& entry : fs::directory_iterator("../resources/level"))
                if (entry.is_regular_file())
                    fs::copy_file(entry.path(), folder / entry.path().filename(),
                                  fs::copy_options::overwrite_existing);
            std::ifstream in(folder / file, std::ios::binary);
            const std::string whole((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            in.close();
            const std::string what = folder.string() + " " + file;
            std::ofstream(folder / file, std::ios::binary | std::ios::trunc)
                << whole.substr(0, std::size_t(double(whole.size()) * fraction));
            const std::string name = (folder / "grid.xml").string();
            std::uint32_t damagedMaterials = 0;
            float damagedBox[6] = {};
            measure(name, &damagedMaterials, damagedBox);

            std::ofstream(folder / file, std::ios::binary | std::ios::trunc) << whole;
            std::uint32_t mendedMaterials = 0;
            float mendedBox[6] = {};
            ASSERT_TRUE(measure(name, &mendedMaterials, mendedBox)) << what;
            EXPECT_EQ(mendedMaterials, materials) << what;
            for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(mendedBox[i], box[i]) << what << " " << i;
        }
    }
}

// Names a library may hold: a long material name is found whole; a texture named by a folder, or
// by a name longer than any path, draws with the default texture.
TEST_F(DamagedMaterialFilesTest, LongNamesAndFoldersNamedAsTexturesAreHandled) {
    struct Case {
        std::string material;
        std::string texture;
        bool folder;
    };
    std::filesystem::create_directories("../resources/textures/folder_as_png.png");
    const Case cases[] = {
        {std::string(300, 'm'), kChecker, false},
        {std::string(5000, 'n'), kChecker, false},
        {"folder_texture", "../resources/textures/folder_as_png.png", true},
        {"long_texture", "../resources/textures/" + std::string(5000, 't') + ".png", true},
    };
    for (const Case& c : cases) {
        const std::string file = "../resources/lib_" + std::to_string(c.material.size()) + "_" +
                                 std::to_string(c.texture.size()) + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(c.material, c.texture.c_str(), false)});
        EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << c.material.size();
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(c.material.c_str());
        ASSERT_NE(material, nullptr) << c.material.size();
        EXPECT_EQ(std::string(material->GetName()), c.material);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr) << c.material.size();
        if (c.folder) {
            EXPECT_EQ(texture->GetWidth(), 32) << c.material;
        }
        ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Add(material), 1);
        table->GetAt(0)->ReloadTextures();
        table->Release();
    }
}

}  // namespace
}  // namespace ZelTest
