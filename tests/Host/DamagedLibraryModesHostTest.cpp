// Damaged material libraries and levels over them, loaded in direct mode and in queued mode: both
// modes answer alike (the load's answer, which materials are found and what each holds, how many
// materials the renderer counts, what a level draws), and a failed load keeps nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/ILevel.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/FaultPlan.h"
#include "modelgen/LevelMeshFile.h"
#include "modelgen/Recipes.h"
#include "tests/Host/GridLevelFiles.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/LibraryWindowFixture.h"
#include "tests/Host/ModeParityFixture.h"
#include "tests/Host/NoFileNames.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;
namespace zf = ZelFixtures;

constexpr const char* kFolder = "../resources/dmodes";
constexpr const char* kImage = "../resources/textures/checker.png";

// The ways a host makes a level.
enum class LevelRoad { Direct, Simplified, Queued, QueuedInQueueMode };

class DamagedLibraryModesTest : public LibraryWindowTest {
protected:
    DamagedLibraryModesTest() { std::filesystem::create_directories(kFolder); }

    // The library file loaded in the mode; what the host then reads of the named materials.
    std::string LoadLibrary(const std::string& file, const std::vector<std::string>& names,
                            bool queued) {
        Zel::SetQueueMode(queued ? 1 : 0);
        const int before = Render()->GetMaterialTotalCount();
        const bool loaded = Render()->LoadMaterialLib(file.c_str(), 0);
        DrainWorker(*Render());
        Zel::SetQueueMode(0);
        std::ostringstream seen;
        seen << (loaded ? "loaded" : "refused") << ", "
             << Render()->GetMaterialTotalCount() - before << " more;";
        DescribeMaterials(names, false, seen);
        return seen.str();
    }

    // Each named material by the name after its prefix: its passes, whether one is blended, and
    // per pass its texture count, or each texture's size when sizes is set.
    void DescribeMaterials(const std::vector<std::string>& names, bool sizes,
                           std::ostringstream& seen) {
        for (const std::string& name : names) {
            ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
            seen << " " << name.substr(name.rfind('_') + 1) << ":";
            if (!material) {
                seen << "none";
                continue;
            }
            seen << material->GetPassCount() << (material->HasBlendedPass() ? "b" : "");
            for (std::uint32_t pass = 0; pass < material->GetPassCount(); ++pass) {
                if (!sizes) {
                    seen << "/" << material->GetPassTextureCount(pass);
                    continue;
                }
                for (std::uint32_t k = 0; k < material->GetPassTextureCount(pass); ++k) {
                    ZelI::ITexture* texture = material->GetPassTexture(pass, k);
                    seen << "/" << (texture ? texture->GetWidth() : -1) << "x"
                         << (texture ? texture->GetHeight() : -1);
                    if (texture)
                        texture->Release();
                }
            }
        }
    }

    // The level made on the road, pumped until its load ends; the slot's level on the queued
    // roads. made receives the object the host must release.
    ZelI::ILevel* MakeLevel(const std::string& description, LevelRoad road, ZelI::ILevel*& made) {
        Zel::SetQueueMode(road == LevelRoad::QueuedInQueueMode ? 1 : 0);
        ZelI::ILevel* slot = nullptr;
        switch (road) {
            case LevelRoad::Direct:
                made = Render()->CreateAndLoadLevel(description.c_str());
                break;
            case LevelRoad::Simplified:
                made = Render()->CreateAndLoadSimpLevel(description.c_str());
                break;
            default:
                made = Render()->CreateAndLoadLevelEx(description.c_str(),
                                                      reinterpret_cast<std::intptr_t>(&slot), 0);
        }
        DrainWorker(*Render());
        Zel::SetQueueMode(0);
        const bool queued = road == LevelRoad::Queued || road == LevelRoad::QueuedInQueueMode;
        return queued ? slot : made;
    }

    std::vector<long long> Counts() { return HostCounts(*Render(), *G()->GetSceneManager()); }

    // The level is refused on the road; once the host let go of what it was handed, the counts
    // are those before.
    void ExpectLevelRefused(const std::string& description, LevelRoad road,
                            const std::vector<long long>& before) {
        ZelI::ILevel* made = nullptr;
        EXPECT_EQ(MakeLevel(description, road, made), nullptr);
        if (made)
            made->Release();
        Render()->CollectResources();
        EXPECT_EQ(Counts(), before);
    }

    // A cube whose material <prefix>_a only the library text defines, made at once or through the
    // loading queue (which reads the library step by step); what the host then sees: whether the
    // model was made, each named material's textures by size, and the model's frame.
    std::string ModelOverLibrary(const std::string& prefix, const std::string& text,
                                 const std::vector<std::string>& names, bool queued) {
        const std::string file =
            SaveLibraryCube(std::string(kFolder) + "/" + prefix, prefix + "_a", text);
        const int before = Render()->GetMaterialTotalCount();
        ZelI::IModel* model = nullptr;
        if (queued) {
            EXPECT_NE(Render()->CreateModelAsyn(file.c_str(), &model, 0), 0u);
            DrainWorker(*Render());
        } else {
            model = Render()->CreateModel(file.c_str(), 0);
        }
        std::ostringstream seen;
        seen << (model ? "made, " : "refused, ") << Render()->GetMaterialTotalCount() - before
             << " more;";
        DescribeMaterials(names, true, seen);
        PipeFrame([&] {
            if (model)
                Render()->PushToPipe(model);
        });
        std::uint64_t sum = 0;
        for (const DWORD pixel : Window()->Frame()) sum = sum * 31 + (pixel & 0xFFFFFFu);
        seen << " frame " << sum;
        if (model)
            model->Release();
        DrainWorker(*Render());
        Render()->CollectResources();
        return seen.str();
    }
};

// The small tiled level's files in the folder, its mesh file replaced by mesh when one is given;
// the description's path.
std::string SaveLevel(const std::string& folder, const mg::WrittenFile* mesh) {
    mg::RecipeOptions options;
    options.tiles = 2;
    options.levelOrigin = {-1.0f, 0.0f, -1.0f};
    return SaveGridLevel(folder, options, mesh);
}

zf::LegacyShader Shader(const std::string& name) {
    return zf::TexturedLegacyShader(name, kImage);
}

std::string Legacy(std::vector<zf::LegacyShader> shaders) {
    zf::LegacyLibrary library;
    library.shaders = std::move(shaders);
    return zf::WriteLegacyLibrary(library);
}

// A library text made for a prefix, so that each mode loads materials of its own names, and the
// materials the host looks for (their names after the prefix).
struct TextCase {
    const char* name;
    std::function<std::string(const std::string&)> text;
    std::vector<std::string> materials;
};

// Elements without what they need, materials named twice, a missing image, cut text: the split
// road of queued mode keeps and refuses what the direct road keeps and refuses, whether the host
// loads the library or a model names it.
TEST_F(DamagedLibraryModesTest, ADamagedTextLibraryAnswersAlikeInBothModes) {
    const auto material = [](const std::string& name, bool blended) {
        return zf::TexturedMaterial(name, kImage, blended);
    };
    std::vector<TextCase> cases = {
        {"whole",
         [](const std::string& p) {
             return Legacy({Shader(p + "_a"), Shader(p + "_b")});
         },
         {"a", "b"}},
        {"no_hwshader",
         [](const std::string& p) {
             zf::LegacyShader bad = Shader(p + "_a");
             bad.hasHwShader = false;
             return Legacy({bad, Shader(p + "_b")});
         },
         {"a", "b"}},
        {"no_name",
         [](const std::string& p) {
             zf::LegacyShader bad = Shader(p + "_a");
             bad.name.reset();
             return Legacy({bad, Shader(p + "_b")});
         },
         {"a", "b"}},
        {"twice",
         [](const std::string& p) {
             zf::LegacyShader second = Shader(p + "_a");
             second.passes.push_back(second.passes[0]);
             return Legacy({Shader(p + "_a"), second});
         },
         {"a"}},
        {"missing_image",
         [](const std::string& p) {
             return Legacy({zf::TexturedLegacyShader(p + "_a", "../resources/dmodes/none.png")});
         },
         {"a"}},
        {"cut_half",
         [](const std::string& p) {
             const std::string whole = Legacy({Shader(p + "_a"), Shader(p + "_b")});
             return whole.substr(0, whole.size() / 2);
         },
         {"a", "b"}},
        {"cut_in_second",
         [](const std::string& p) {
             const std::string whole = Legacy({Shader(p + "_a"), Shader(p + "_b")});
             return whole.substr(0, whole.find(p + "_b") + 4);
         },
         {"a", "b"}},
        {"material_no_effect",
         [&](const std::string& p) {
             zf::LibMaterial bad = material(p + "_a", false);
             bad.hasEffect = false;
             return zf::WriteMaterialLibrary({bad, material(p + "_b", true)});
         },
         {"a", "b"}},
        {"material_no_effect_path",
         [&](const std::string& p) {
             zf::LibMaterial bad = material(p + "_a", false);
             bad.effectPath.reset();
             return zf::WriteMaterialLibrary({bad, material(p + "_b", true)});
         },
         {"a", "b"}},
        {"material_no_name",
         [&](const std::string& p) {
             zf::LibMaterial bad = material(p + "_a", false);
             bad.name.reset();
             return zf::WriteMaterialLibrary({bad, material(p + "_b", true)});
         },
         {"a", "b"}},
        {"material_twice",
         [&](const std::string& p) {
             return zf::WriteMaterialLibrary({material(p + "_a", false), material(p + "_a", true)});
         },
         {"a"}},
    };
    // Images that name no image a texture can be made of: a folder, an empty file, zero bytes of
    // each kind the image layer reads, and a name longer than any path; in both dialects.
    const std::string noImage = std::string(kFolder) + "/noimage_";
    std::filesystem::create_directories(noImage + "folder.png");
    std::ofstream(noImage + "empty.png", std::ios::binary | std::ios::trunc);
    const std::vector<std::string> noImages = {
        noImage + "folder.png", noImage + "empty.png", noImage + "zeros.png",
        noImage + "zeros.dds",  noImage + "zeros.jpg", noImage + "zeros.tga",
        noImage + "zeros.bmp",  noImage + std::string(600, 'l') + ".png"};
    for (const std::string& image : noImages) {
        if (image.find("zeros") != std::string::npos) {
            std::ofstream(image, std::ios::binary | std::ios::trunc) << std::string(64, '\0');
        }
    }
    for (const std::string& image : noImages) {
        cases.push_back({"no_image_legacy", [image](const std::string& p) {
                             return Legacy({zf::TexturedLegacyShader(p + "_a", image.c_str()),
                                            Shader(p + "_b")});
                         },
                         {"a", "b"}});
        cases.push_back({"no_image", [image](const std::string& p) {
                             return zf::WriteMaterialLibrary(
                                 {zf::TexturedMaterial(p + "_a", image.c_str(), false),
                                  zf::TexturedMaterial(p + "_b", kImage, true)});
                         },
                         {"a", "b"}});
    }
    int serial = 0;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + std::to_string(serial++);
        std::string answers[2];
        for (const bool queued : {false, true}) {
            const std::string prefix = name + (queued ? "q" : "d");
            const std::string file = std::string(kFolder) + "/" + prefix + ".xml";
            std::ofstream(file, std::ios::binary) << c.text(prefix);
            std::vector<std::string> names;
            for (const std::string& m : c.materials) names.push_back(prefix + "_" + m);
            answers[queued] = LoadLibrary(file, names, queued);
        }
        EXPECT_EQ(answers[0], answers[1]);
        // The same library named by a model: the queued model reads it step by step.
        std::string models[2];
        for (const bool queued : {false, true}) {
            const std::string prefix = name + (queued ? "mq" : "md");
            std::vector<std::string> names;
            for (const std::string& m : c.materials) names.push_back(prefix + "_" + m);
            models[queued] = ModelOverLibrary(prefix, c.text(prefix), names, queued);
        }
        EXPECT_EQ(models[0], models[1]);
    }
}

// One texture slot of a pass named twice, the later entry overriding the earlier: a render image
// then an image, an image then a render image, or two images, in either dialect; an image then one
// that is missing; an image then an animated texture, an animated texture then an image, two
// animated textures, or an animated texture then an entry naming none, on the cube slot of the
// legacy dialect. Each mode draws what the later entry names (what the earlier bound, under one
// naming none), with its own frames only, though the earlier entry's image may still be on its
// way.
TEST_F(DamagedLibraryModesTest, ATextureSlotNamedTwiceTakesTheLaterEntryInBothModes) {
    SetView({.eye = {2.0f, 2.0f, 4.0f}, .at = {0.0f, 0.0f, 0.0f}});
    const std::string wide = std::string(kFolder) + "/slot_wide.png";
    const std::string small = std::string(kFolder) + "/slot_small.png";
    for (const auto& [file, width] : {std::pair{wide, 24u}, std::pair{small, 8u}}) {
        const zf::Bytes png = zf::WritePng(zf::PngFromRgba(zf::MakePatternImage(width, 4), true));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    const auto entry = [](const std::string& path) {
        return zf::TextureEntry{path, "Diffuse", "Wrap", "Bilinear", {}, {}};
    };
    const auto cube = [](const char* type, std::vector<std::string> images) {
        zf::LegacyStage stage;
        stage.texCoordGen = "TEXGEN_CUBEMAP";
        stage.textureType = type;
        stage.animFreq = "2";
        for (const std::string& image : images) stage.textures.push_back({image, {}, {}});
        return stage;
    };
    const auto legacy = [](const std::string& name, std::vector<zf::LegacyStage> stages) {
        zf::LegacyShader shader = zf::TexturedLegacyShader(name, kImage);
        shader.passes[0].stages = std::move(stages);
        return Legacy({shader});
    };
    struct SlotCase {
        const char* name;
        std::function<std::string(const std::string&)> text;
    };
    const SlotCase cases[] = {
        {"render_image_then_image",
         [&](const std::string& p) {
             zf::LibMaterial m = zf::TexturedMaterial(p + "_a", kImage, false);
             m.passes[0].textures = {entry("RT0"), entry(wide)};
             return zf::WriteMaterialLibrary({m});
         }},
        {"image_then_render_image",
         [&](const std::string& p) {
             zf::LibMaterial m = zf::TexturedMaterial(p + "_a", kImage, false);
             m.passes[0].textures = {entry(wide), entry("RT0")};
             return zf::WriteMaterialLibrary({m});
         }},
        {"image_then_image",
         [&](const std::string& p) {
             zf::LibMaterial m = zf::TexturedMaterial(p + "_a", kImage, false);
             m.passes[0].textures = {entry(small), entry(wide)};
             return zf::WriteMaterialLibrary({m});
         }},
        {"image_then_missing_image",
         [&](const std::string& p) {
             zf::LibMaterial m = zf::TexturedMaterial(p + "_a", kImage, false);
             m.passes[0].textures = {entry(wide), entry(std::string(kFolder) + "/none.png")};
             return zf::WriteMaterialLibrary({m});
         }},
        {"legacy_image_then_image",
         [&](const std::string& p) {
             return legacy(p + "_a", {cube("TEXTURE_2D", {small}), cube("TEXTURE_2D", {wide})});
         }},
        {"legacy_image_then_render_image",
         [&](const std::string& p) {
             return legacy(p + "_a",
                           {cube("TEXTURE_2D", {wide}), cube("TEXTURE_RENDER_IMAGE1", {})});
         }},
        {"legacy_image_then_animated",
         [&](const std::string& p) {
             return legacy(p + "_a",
                           {cube("TEXTURE_2D", {wide}), cube("TEXTURE_ANIMATION", {small, small})});
         }},
        {"legacy_render_image_then_image",
         [&](const std::string& p) {
             return legacy(p + "_a",
                           {cube("TEXTURE_RENDER_IMAGE1", {}), cube("TEXTURE_2D", {wide})});
         }},
        {"legacy_animated_then_image",
         [&](const std::string& p) {
             return legacy(p + "_a",
                           {cube("TEXTURE_ANIMATION", {small, small}), cube("TEXTURE_2D", {wide})});
         }},
        {"legacy_animated_twice",
         [&](const std::string& p) {
             return legacy(p + "_a", {cube("TEXTURE_ANIMATION", {small}),
                                      cube("TEXTURE_ANIMATION", {wide, wide})});
         }},
        {"legacy_blended_animated_twice",
         [&](const std::string& p) {
             return legacy(p + "_a", {cube("TEXTURE_BLEND_ANIMATION", {small}),
                                      cube("TEXTURE_BLEND_ANIMATION", {wide, wide})});
         }},
        {"legacy_animated_then_no_texture",
         [&](const std::string& p) {
             return legacy(p + "_a", {cube("TEXTURE_ANIMATION", {small, small}),
                                      cube("TEXTURE_NONE", {})});
         }},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answers[2];
        for (const bool queued : {false, true}) {
            const std::string prefix = std::string(c.name) + (queued ? "q" : "d");
            answers[queued] = ModelOverLibrary(prefix, c.text(prefix), {prefix + "_a"}, queued);
        }
        EXPECT_EQ(answers[0], answers[1]);
    }
}

// Image files that lie about themselves (no pixels, a size their data does not hold, more mip
// levels or a longer pitch than they carry, cut short) named by a library a model names: the
// library read step by step for the queued model gives each material the texture the library
// read at once gives it.
TEST_F(DamagedLibraryModesTest, LyingImagesGiveAlikeTexturesInBothModes) {
    const zf::RgbaImage image = zf::MakePatternImage(8, 4);
    const auto pngOf = [](std::uint32_t width, std::uint32_t height, const zf::Bytes& samples) {
        zf::PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.samples = samples;
        return spec;
    };
    const zf::PngSpec whole = zf::PngFromRgba(image, true);
    // A header of 400 rows over the pixels of 4.
    zf::Bytes pngTaller = zf::PngSignatureAndHeader(pngOf(8, 400, {}));
    zf::AppendPngChunk(pngTaller, "IDAT", zf::ZlibCompress(zf::PngScanlines(whole)));
    zf::AppendPngChunk(pngTaller, "IEND", {});
    const zf::Bytes dds = zf::WriteDdsRgb(image, 32, true, 0, false);
    const auto ddsWith = [&](std::size_t offset, std::uint32_t value) {
        zf::Bytes bytes = dds;
        for (int b = 0; b < 4; ++b) bytes[offset + b] = std::uint8_t(value >> (8 * b));
        return bytes;
    };
    const std::vector<std::pair<std::string, zf::Bytes>> images = {
        {"png_whole.png", zf::WritePng(whole)},
        {"png_zero_width.png", zf::WritePng(pngOf(0, 4, {}))},
        {"png_zero_height.png", zf::WritePng(pngOf(8, 0, {}))},
        {"png_taller.png", pngTaller},
        {"png_header_only.png", zf::PngSignatureAndHeader(whole)},
        {"dds_whole.dds", dds},
        {"dds_zero_width.dds", ddsWith(16, 0)},
        {"dds_zero_height.dds", ddsWith(12, 0)},
        {"dds_wider.dds", ddsWith(16, 4096)},
        {"dds_mips.dds", ddsWith(28, 12)},
        {"dds_header_only.dds", zf::Bytes(dds.begin(), dds.begin() + 128)},
        {"bmp_zero.bmp", zf::WriteBmpTrueColour(zf::MakePatternImage(0, 0), 24, false)},
        {"tga_zero.tga", zf::WriteTgaTrueColour(zf::MakePatternImage(0, 0), 32, false)},
        {"empty.png", {}},
    };
    for (const auto& [name, bytes] : images) {
        std::ofstream(std::string(kFolder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string answers[2];
    for (const bool queued : {false, true}) {
        const std::string prefix = queued ? "lyingq" : "lyingd";
        std::vector<zf::LibMaterial> materials = {
            zf::TexturedMaterial(prefix + "_a", kImage, false)};
        std::vector<std::string> names = {prefix + "_a"};
        for (std::size_t i = 0; i < images.size(); ++i) {
            names.push_back(prefix + "_" + std::to_string(i));
            materials.push_back(zf::TexturedMaterial(
                names.back(), (std::string(kFolder) + "/" + images[i].first).c_str(), false));
        }
        answers[queued] =
            ModelOverLibrary(prefix, zf::WriteMaterialLibrary(materials), names, queued);
    }
    EXPECT_EQ(answers[0], answers[1]);
}

// A binary library whose material count was lowered is refused in either mode: the materials past
// the count would be missing from a library reported loaded. Once mended, the same call gives
// both materials.
TEST_F(DamagedLibraryModesTest, ABinaryLibraryCountingFewerMaterialsIsRefused) {
    const auto library = [](const std::string& prefix) {
        zf::Xm3Library xm3;
        for (const char* name : {"_a", "_b"}) {
            zf::Xm3Material& material = xm3.materials.emplace_back();
            material.name = prefix + name;
            material.passes.emplace_back().state.stages.emplace_back().texture.names = {kImage};
        }
        return xm3;
    };
    const struct {
        const char* name;
        std::function<std::vector<std::uint8_t>(zf::Xm3Library)> bytes;
    } cases[] = {
        {"count_less",
         [](zf::Xm3Library xm3) {
             xm3.faults.materialCount = 1;
             return zf::WriteXm3(xm3);
         }},
        {"count_none",
         [](zf::Xm3Library xm3) {
             xm3.faults.materialCount = 0;
             return zf::WriteXm3(xm3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool queued : {false, true}) {
            const std::string prefix = std::string("xm3") + c.name + (queued ? "q" : "d");
            const std::string file = std::string(kFolder) + "/" + prefix + ".xm3";
            const auto save = [&](const std::vector<std::uint8_t>& bytes) {
                std::ofstream(file, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()));
            };
            save(c.bytes(library(prefix)));
            EXPECT_EQ(LoadLibrary(file, {prefix + "_a", prefix + "_b"}, queued).substr(0, 7),
                      "refused")
                << queued;
            save(zf::WriteXm3(library(prefix)));
            Render()->CollectResources();
            const std::string mended = LoadLibrary(file, {prefix + "_a", prefix + "_b"}, queued);
            EXPECT_EQ(mended.substr(0, 7), "loaded,") << queued;
            EXPECT_NE(mended.find("a:1/1 b:1/1"), std::string::npos) << mended;
        }
    }
}

// A level whose mesh file is cut is refused on every road, and once the host let go of what it
// was handed nothing of the load stays held; a whole level loads after.
TEST_F(DamagedLibraryModesTest, AFailedLevelLoadKeepsNothing) {
    mg::RecipeOptions options;
    options.tiles = 2;
    options.levelOrigin = {-1.0f, 0.0f, -1.0f};
    mg::WrittenFile cut = mg::WriteLevelMeshFile(mg::LevelGrid(options), mg::FaultPlan());
    cut.bytes.resize(cut.bytes.size() / 2);
    const std::string description = SaveLevel(std::string(kFolder) + "/lv_cut", &cut);
    Render()->CollectResources();
    const std::vector<long long> before = Counts();
    for (const LevelRoad road : {LevelRoad::Direct, LevelRoad::Simplified, LevelRoad::Queued,
                                 LevelRoad::QueuedInQueueMode}) {
        SCOPED_TRACE(static_cast<int>(road));
        ExpectLevelRefused(description, road, before);
    }
    ZelI::ILevel* made = nullptr;
    EXPECT_NE(
        MakeLevel(SaveLevel(std::string(kFolder) + "/lv_whole", nullptr), LevelRoad::Direct, made),
        nullptr);
    if (made)
        made->Release();
}

// A level over a library that is cut, missing, a broken binary twin, or names missing images is
// made on every road and draws the same frame on each; letting it go leaves nothing held.
TEST_F(DamagedLibraryModesTest, ALevelOverADamagedLibraryDrawsAlikeOnEveryRoad) {
    SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
    SetBackdrop(0.1f, 0.1f, 0.15f);
    const std::string library =
        zf::WriteMaterialLibrary({zf::TexturedMaterial("grid_mat0", kImage, false),
                                  zf::TexturedMaterial("grid_mat1", kImage, false)});
    const auto write = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;  // given the level's folder
    } cases[] = {
        {"whole", [](const std::string&) {}},
        {"library_cut",
         [&](const std::string& f) {
             write(f + "/grid_mat.xml", library.substr(0, library.size() / 2));
         }},
        {"library_missing",
         [](const std::string& f) { std::filesystem::remove(f + "/grid_mat.xml"); }},
        {"binary_twin_broken", [&](const std::string& f) { write(f + "/grid_mat.xm3", "xm3"); }},
        {"images_missing",
         [&](const std::string& f) {
             write(f + "/grid_mat.xml",
                   zf::WriteMaterialLibrary(
                       {zf::TexturedMaterial("grid_mat0", "../resources/none.png", false),
                        zf::TexturedMaterial("grid_mat1", "../resources/none.png", true)}));
         }},
    };
    Render()->CollectResources();
    const std::vector<long long> before = Counts();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DWORD> frames[4];
        for (const LevelRoad road : {LevelRoad::Direct, LevelRoad::Simplified, LevelRoad::Queued,
                                     LevelRoad::QueuedInQueueMode}) {
            const std::string folder = std::string(kFolder) + "/lvl" + std::to_string(n++);
            const std::string description = SaveLevel(folder, nullptr);
            c.damage(folder);
            ZelI::ILevel* made = nullptr;
            ZelI::ILevel* level = MakeLevel(description, road, made);
            EXPECT_NE(level, nullptr) << static_cast<int>(road);
            PipeFrame([&] {
                if (level)
                    Render()->PushNodeWithCamera(level);
            });
            frames[static_cast<int>(road)] = Window()->Frame();
            if (made)
                made->Release();
            Render()->CollectResources();
            EXPECT_EQ(Counts(), before) << static_cast<int>(road);
        }
        for (int road = 1; road < 4; ++road) EXPECT_EQ(frames[road], frames[0]) << road;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A level description or material library named by a name that names no file is refused on every
// road, in both modes alike; nothing of the load stays held, and a whole level loads after.
TEST_F(DamagedLibraryModesTest, ANameNamingNoFileIsRefusedOnEveryRoad) {
    Render()->CollectResources();
    const std::vector<long long> before = Counts();
    int serial = 0;
    for (const auto& c : kNoFiles) {
        for (const LevelRoad road : {LevelRoad::Direct, LevelRoad::Simplified, LevelRoad::Queued,
                                     LevelRoad::QueuedInQueueMode}) {
            SCOPED_TRACE(std::string("level, ") + c.what + ", " +
                         std::to_string(static_cast<int>(road)));
            const std::string name = NameOfShape(
                std::string(kFolder) + "/nolevel" + std::to_string(serial++), c.shape, ".xml");
            ExpectLevelRefused(name, road, before);
        }
        for (const char* extension : {".xml", ".xm2", ".xm3"}) {
            std::string seen[2];
            for (const bool queued : {false, true}) {
                const std::string name =
                    NameOfShape(std::string(kFolder) + "/nolib" + std::to_string(serial++),
                                c.shape, extension);
                seen[queued] = LoadLibrary(name, {}, queued);
            }
            EXPECT_EQ(seen[0], "refused, 0 more;") << c.what << extension;
            EXPECT_EQ(seen[1], seen[0]) << c.what << extension;
        }
    }
    ZelI::ILevel* made = nullptr;
    EXPECT_NE(MakeLevel(SaveLevel(std::string(kFolder) + "/lv_after_names", nullptr),
                        LevelRoad::Direct, made),
              nullptr);
    if (made)
        made->Release();
}

}  // namespace
}  // namespace ZelTest
