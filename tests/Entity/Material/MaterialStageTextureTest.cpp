// Stage textures that materials make beyond a single image, with a device and real image files:
// animated and blended animated stages of XML libraries on the direct and the split road (frames,
// frame time, blend times, missing frames, the default-texture switch), and cube names
// ("a*b*c*d*e*f*") from ".xm3" and XML libraries made into cube textures whose faces hold the
// six images (missing faces, mismatched faces and bad names give the default texture).
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/IZelFileStream.h"
#include "Core/QueueMode.h"
#include "Core/StreamFactory.h"
#include "Entity/Texture/AnimationBlendTexture.h"
#include "Entity/Texture/AnimationTexture.h"
#include "Entity/Material/IOMaterialBin.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Core/TextureLoadFlags.h"
#include "Platform/D3D9/SoftSurface9.h"
#include "Entity/Texture/d3d9/TextureCubeMapD3D9.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "support/LogCapture.h"
#include "tests/Entity/Texture/TextureFixture.h"

namespace {

using namespace ZelFixtures;
using Zel::Material;
using Zel::TextureBase;

// Paths of the six cube faces; index i is compared with D3DCUBEMAP_FACES(i) in CubeFace, so the
// order here must follow the Direct3D 9 face enumeration (+X, -X, +Y, -Y, +Z, -Z).
constexpr const char* kFaces[6] = {"cube/px.png", "cube/nx.png", "cube/py.png",
                                   "cube/ny.png", "cube/pz.png", "cube/nz.png"};

// Each face gets its own pattern seed, face + 11 (so 11 to 16), apart from seeds 1 and 2 used for
// pics/a.png and pics/b.png. A wider side with the same seed, as for cube/big.png, gives a face
// that differs in size only.
RgbaImage FaceImage(int face, std::uint32_t side = 4) {
    return MakePatternImage(side, side, std::uint32_t(face) + 11);
}

// An empty frequency leaves animFreq unset, which the animated test expects to behave like a
// frequency of 0.
LegacyStage AnimatedStage(const char* type, std::optional<std::string> frequency,
                          const std::vector<LegacyTexture>& frames) {
    LegacyStage stage;
    stage.textureType = type;
    stage.animFreq = std::move(frequency);
    stage.textures = frames;
    return stage;
}

// SetUp writes the image files every test reads. TearDown puts the queue mode and the texture load
// flags back, so a test that changes them does not leak into the next one.
class MaterialStageTexture : public ZelTest::TextureTest {
protected:
    void SetUp() override {
        ZelTest::TextureTest::SetUp();
        // Every test starts from flags 0. savedFlags_ already holds the value from before this
        // line and is restored in TearDown.
        Zel::SetTextureLoadFlags(0);
        // The two pictures differ in size (4x4 and 8x8), so the default texture and each of them
        // are distinct objects that the frame checks can tell apart.
        WritePng("pics/a.png", MakePatternImage(4, 4, 1));
        WritePng("pics/b.png", MakePatternImage(8, 8, 2));
        for (int i = 0; i < 6; ++i) WritePng(kFaces[i], FaceImage(i));
    }
    void TearDown() override {
        Zel::SetQueueMode(0);
        Zel::SetTextureLoadFlags(savedFlags_);
        ZelTest::TextureTest::TearDown();
    }

    void WritePng(const std::string& path, const RgbaImage& image) {
        Write(path, ZelFixtures::WritePng(PngFromRgba(image, false)));
    }
    Zel::MaterialManager& Materials() { return *G()->GetMaterialManager(); }

    // The library on the direct road or the split road (queued mode).
    void LoadXml(const std::string& path, const std::string& text, bool queued) {
        Write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        // Queued mode is on only around the load call, so lookups and later loads in the test run
        // in direct mode.
        Zel::SetQueueMode(queued ? 1 : 0);
        bool ok = false;
        // Both the returned value and the ok out-parameter must report success.
        EXPECT_TRUE(Materials().LoadMaterialLib(path, ok, nullptr, false));
        EXPECT_TRUE(ok);
        Zel::SetQueueMode(0);
    }
    // The read registers its materials with the manager, where StageOf finds them by name, so the
    // returned list is not used. The stream is released whatever the read returns.
    bool LoadXm3(const Xm3Library& library) {
        const std::vector<std::uint8_t> bytes = WriteXm3(library);
        Zel::IZelFileStream* stream =
            Zel::CreateMemoryFileStream("lib.xm3", std::uint32_t(bytes.size()));
        std::memcpy(stream->GetData(), bytes.data(), bytes.size());
        std::vector<Material*> list;
        const bool ok =
            Zel::IOMaterialBin::ReadMaterialLib(Materials(), list, stream, "lib.xm3", false);
        stream->Release();
        return ok;
    }
    // Returns a static empty stage when the material or its first pass is missing, so callers get
    // a null texture and a failed check instead of a crash. The reference stays valid only until
    // the material is removed.
    const Zel::TextureStage& StageOf(const char* material, std::uint32_t slot) {
        static const Zel::TextureStage kNone;
        Material* found = Materials().FindMaterial(material, false);
        EXPECT_NE(found, nullptr) << material;
        return found && found->GetPass(0) ? found->GetPass(0)->renderState.stages[slot] : kNone;
    }

    // Face f, level 0, as the device cube holds it, without row padding.
    static Bytes CubeFace(Zel::TextureCubeMapD3D9* cube, int face, std::uint32_t side) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(cube->GetCubeTexture()->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface)))
            return {};
        const SoftSurface9* soft = SoftSurface9::From(surface);
        Bytes out;
        for (std::uint32_t y = 0; y < side; ++y) {
            const BYTE* row = soft->Bits() + std::size_t(soft->Pitch()) * y;
            out.insert(out.end(), row, row + 4 * side);
        }
        // GetCubeMapSurface adds a reference to the surface, which is released here after the
        // copy.
        surface->Release();
        return out;
    }
    // The stage's texture is a cube whose six faces hold the six face images.
    void ExpectCube(const Zel::TextureStage& stage) {
        // The cast gives null when the stage holds the default texture or any other non-cube
        // texture.
        auto* cube = dynamic_cast<Zel::TextureCubeMapD3D9*>(stage.GetTexture());
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(cube->GetType(), TextureBase::KIND_CUBE);
        // 4 is the default side of FaceImage.
        EXPECT_EQ(cube->GetWidth(), 4);
        ASSERT_NE(cube->GetCubeTexture(), nullptr);
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE(face);
            EXPECT_EQ(CubeFace(cube, face, 4), ZelTest::BgraBytes(FaceImage(face), false));
        }
    }

    // Initialised when the fixture is constructed, before SetUp sets the flags to 0.
    const std::uint32_t savedFlags_ = Zel::GetTextureLoadFlags();
};

// Shader "Anim" with one pass of four stages, in slots 0 to 3: an animation at frequency 4 with a
// missing middle frame, a blend animation with durations 0.5, none and 1 whose last frame is
// missing, and two one-frame animations with frequency "0" and with no frequency.
std::string AnimatedLibrary() {
    LegacyPass pass;
    pass.stages = {
        AnimatedStage("TEXTURE_ANIMATION", "4",
                      {{"pics/a.png", {}, {}}, {"missing.png", {}, {}}, {"pics/b.png", {}, {}}}),
        AnimatedStage("TEXTURE_BLEND_ANIMATION", {},
                      {{"pics/b.png", {}, "0.5"}, {"pics/a.png", {}, {}}, {"gone.png", {}, "1"}}),
        AnimatedStage("TEXTURE_ANIMATION", "0", {{"pics/a.png", {}, {}}}),
        AnimatedStage("TEXTURE_ANIMATION", {}, {{"pics/b.png", {}, {}}}),
    };
    LegacyShader shader;
    shader.name = "Anim";
    shader.passes = {pass};
    return WriteLegacyLibrary({{shader}, false});
}

TEST_F(MaterialStageTexture, AnimatedStagesGetTheirFramesOnBothRoads) {
    for (bool defaults : {false, true}) {
        for (bool queued : {false, true}) {
            SCOPED_TRACE(std::string(queued ? "split" : "direct") + (defaults ? ", defaults" : ""));
            // With this config value set, the test expects every frame to be the default texture,
            // including the frames whose files exist (see the reassignment below).
            Config()->SetValue(39, defaults ? 1 : 0);
            LoadXml(std::string(queued ? "split" : "direct") + (defaults ? "39" : "") + ".xml",
                    AnimatedLibrary(), queued);
            TextureBase* a = Textures()->LoadNamedTexture("pics/a.png");
            TextureBase* b = Textures()->LoadNamedTexture("pics/b.png");
            TextureBase* fallback = Textures()->GetDefaultTexture();
            ASSERT_TRUE(a && b && fallback);
            // The three must be distinct, or the frame checks could not tell a real frame from a
            // replaced one.
            ASSERT_TRUE(a != b && a != fallback && b != fallback);
            if (defaults)
                a = b = fallback;

            const Zel::TextureStage& first = StageOf("Anim", 0);
            // The split road must also leave the stage with its texture attached, not pending.
            EXPECT_EQ(first.flags & Zel::TSF_TEXTURE_PENDING, 0u);
            auto* animated = dynamic_cast<Zel::AnimationTexture*>(first.GetTexture());
            ASSERT_NE(animated, nullptr);
            EXPECT_EQ(animated->GetRefCount(), 2);  // the manager's and the stage's
            // Frame time is 1 / frequency: "4" gives 0.25 seconds.
            EXPECT_FLOAT_EQ(animated->GetFrameTime(), 0.25f);
            ASSERT_EQ(animated->GetFrameCount(), 3u);
            EXPECT_EQ(animated->GetFrame(0), a);
            // A missing file keeps its place as the default texture instead of being dropped, so
            // the count stays 3.
            EXPECT_EQ(animated->GetFrame(1), fallback);
            EXPECT_EQ(animated->GetFrame(2), b);

            auto* blended =
                dynamic_cast<Zel::AnimationBlendTexture*>(StageOf("Anim", 1).GetTexture());
            ASSERT_NE(blended, nullptr);
            ASSERT_EQ(blended->GetFrameCount(), 3u);
            const TextureBase* frames[] = {b, a, fallback};
            // The middle frame has no duration and gets 0.2. The missing last frame keeps its own
            // duration of 1 even though it is replaced by the default texture.
            const float durations[] = {0.5f, 0.2f, 1.0f};
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(blended->GetFrame(i), frames[i]) << i;
                EXPECT_FLOAT_EQ(blended->GetFrameDuration(i), durations[i]) << i;
            }

            // A frequency of 0, or none, stops the animation instead of dividing by it.
            for (std::uint32_t slot : {2u, 3u}) {
                auto* still =
                    dynamic_cast<Zel::AnimationTexture*>(StageOf("Anim", slot).GetTexture());
                ASSERT_NE(still, nullptr) << slot;
                EXPECT_EQ(still->GetFrameTime(), 0.0f) << slot;
                EXPECT_EQ(still->GetFrameCount(), 1u) << slot;
            }
            // Removing all materials drops the stages' references before the next combination
            // loads a library with the same shader name.
            Materials().RemoveAll();
        }
    }
}

// One material per pair. Each has one pass whose only stage sits in slot 5, the slot that the cube
// tests read back.
Xm3Library CubeLibrary(const std::vector<std::pair<std::string, Xm3Texture>>& materials) {
    Xm3Library library;
    for (const auto& [name, texture] : materials) {
        Xm3Stage stage;
        stage.slot = 5;
        stage.texture = texture;
        Xm3Pass pass;
        pass.state.stages = {stage};
        Xm3Material material;
        material.name = name;
        material.passes = {pass};
        library.materials.push_back(material);
    }
    return library;
}

Xm3Texture CubeTexture(std::vector<std::string> faces) {
    Xm3Texture texture;
    // Six separate names give type 4. Any other count, such as a single star-joined string, gives
    // type 1. For example, {"a*b*c*d*e*"} has one entry and gets type 1.
    texture.type = faces.size() == 6 ? 4 : 1;
    texture.names = std::move(faces);
    return texture;
}

TEST_F(MaterialStageTexture, CubeNamesFromXm3BecomeOneSharedCube) {
    const std::vector<std::string> faces(std::begin(kFaces), std::end(kFaces));
    // The image count is taken before the load, to show the face images do not stay registered
    // afterwards.
    const std::size_t images = Images()->GetTotalCount();
    ASSERT_TRUE(LoadXm3(CubeLibrary({{"Sky", CubeTexture(faces)}, {"Sea", CubeTexture(faces)}})));
    const Zel::TextureStage& sky = StageOf("Sky", 5);
    // The six names are joined with a star after each one, including the last.
    EXPECT_EQ(sky.textureName,
              "cube/px.png*cube/nx.png*cube/py.png*cube/ny.png*cube/pz.png*cube/nz.png*");
    ExpectCube(sky);
    EXPECT_EQ(StageOf("Sea", 5).GetTexture(), sky.GetTexture());
    // 3 references: the manager, the Sky stage and the Sea stage, because both materials name the
    // same six faces.
    EXPECT_EQ(sky.GetTexture()->GetRefCount(), 3);  // the manager's and one per stage
    // The face images were only the upload's source.
    EXPECT_EQ(Images()->GetTotalCount(), images);
    EXPECT_EQ(Images()->GetByName("cube/px.png*"), nullptr);
}

TEST_F(MaterialStageTexture, CubeNamesFromXmlInBothDialects) {
    // New dialect: a texture entry with usage "CubeMap" and one child element per face.
    LibMaterial material;
    material.name = "Glass";
    TextureEntry entry;
    entry.path = "sky";
    entry.usage = "CubeMap";
    const char* faceElements[6] = {"PX", "NX", "PY", "NY", "PZ", "NZ"};
    for (int i = 0; i < 6; ++i) entry.faces.emplace_back(faceElements[i], kFaces[i]);
    MaterialPass pass;
    pass.textures = {entry};
    material.passes = {pass};

    // Legacy dialect: a single texture whose name is the six paths, each followed by a star.
    LegacyStage cube;
    cube.texCoordGen = "TEXGEN_CUBEMAP";
    cube.textureType = "TEXTURE_CUBE_MAP";
    std::string name;
    for (const char* face : kFaces) name += std::string(face) + "*";
    cube.textures = {LegacyTexture{name, {}, {}}};
    LegacyShader shader;
    shader.name = "Chrome";
    shader.passes = {LegacyPass{{}, false, {}, {cube}}};

    // Set for both roads of this test. TearDown puts back the saved flags.
    Zel::SetTextureLoadFlags(Zel::TEXTURE_LOAD_IMMEDIATE);
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "split" : "direct");
        // Each road loads under its own file names.
        LoadXml(queued ? "a.xml" : "b.xml", WriteMaterialLibrary({material}), queued);
        LoadXml(queued ? "c.xml" : "d.xml", WriteLegacyLibrary({{shader}, false}), queued);
        ExpectCube(StageOf("Glass", 5));
        // Both dialects name the same six faces, so the second library ends up with the same cube
        // object as the first.
        EXPECT_EQ(StageOf("Chrome", 5).GetTexture(), StageOf("Glass", 5).GetTexture());
        Materials().RemoveAll();
    }
}

// Each case breaks the cube in one way: a face file that does not exist, a face of 8x8 among 4x4
// faces, a name with only five faces, and a name with an empty fifth-place entry between two
// stars.
TEST_F(MaterialStageTexture, CubesThatCannotBeMadeGiveTheDefaultTextureAndOneLogLine) {
    WritePng("cube/big.png", FaceImage(4, 8));
    const struct {
        const char* what;
        std::vector<std::string> faces;
        const char* log;
    } cases[] = {
        {"missing face",
         {kFaces[0], kFaces[1], kFaces[2], "cube/none.png", kFaces[4], kFaces[5]},
         "face image cube/none.png is missing or unreadable"},
        {"mismatched face",
         {kFaces[0], kFaces[1], kFaces[2], kFaces[3], "cube/big.png", kFaces[5]},
         "face images differ in size or format"},
        {"five faces",
         {"cube/px.png*cube/nx.png*cube/py.png*cube/ny.png*cube/pz.png*"},
         "does not name six face images"},
        {"empty face",
         {"cube/px.png*cube/nx.png**cube/ny.png*cube/pz.png*cube/nz.png*"},
         "does not name six face images"},
    };
    TextureBase* fallback = Textures()->GetDefaultTexture();
    ASSERT_NE(fallback, nullptr);
    // Baselines taken before the cases, so each case must give back every texture and image it
    // made, including faces that loaded before the failure.
    const std::size_t textures = Textures()->GetTextureCount();
    const std::size_t images = Images()->GetTotalCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZelTest::LogCapture log;
        // The library load itself still succeeds; only the broken stage falls back.
        ASSERT_TRUE(LoadXm3(CubeLibrary({{"Broken", CubeTexture(c.faces)}})));
        EXPECT_EQ(StageOf("Broken", 5).GetTexture(), fallback);
        // Faces that did load log their loads as every image does; nothing else complains.
        EXPECT_EQ(log.Count("Cube texture"), 1);
        EXPECT_EQ(log.Count(c.log), 1);
        EXPECT_EQ(log.Count("失败"), 0);
        Materials().RemoveAll();
        // After RemoveAll, the counts must return to the baselines.
        EXPECT_EQ(Textures()->GetTextureCount(), textures);
        EXPECT_EQ(Images()->GetTotalCount(), images);
    }
}

}  // namespace
