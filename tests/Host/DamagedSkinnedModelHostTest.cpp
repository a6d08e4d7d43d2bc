// A skinned model file a host hands the library damaged, in direct and queued mode: the model is
// refused, or it comes whole, with the meshes, the bones and the action of the file, and draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IGeometry.h"
#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// One damaged copy of the model file's bytes, with the text the trace shows for it.
struct Damage {
    std::string what;
    std::vector<std::uint8_t> bytes;
};

// What the host reads of a skinned model it was given.
struct Read {
    // Left at 0 when the model has no geometry.
    std::uint32_t meshes = 0;
    std::uint32_t actions = 0;
    bool boneFound = false;
};

class DamagedSkinnedModelTest : public OpenWindowTest {
protected:
    // Puts the library back in direct mode, since the test switches to queued mode from run to
    // run.
    ~DamagedSkinnedModelTest() override { Zel::SetQueueMode(0); }

    // Casts the one object to both the skeleton and the model interface. The four names of 64
    // bytes only give the call room: just the count it returns is compared.
    Read ReadModel(ZelI::IMoveObject& object) {
        auto& model = static_cast<ZelI::ISkeletonModel&>(object);
        Read read;
        ZelI::IGeometry* geometry = static_cast<ZelI::IModel&>(object).GetGeometry();
        read.meshes = geometry ? geometry->GetMeshCount() : 0;
        char names[4][64] = {};
        read.actions = model.GetAnimationNames(names[0], 4, sizeof names[0]);
        // A translation for bone 0 counts as the bones being there.
        read.boneFound = model.GetBoneTranslation(0) != nullptr;
        return read;
    }
    // Made as a host makes it, pumped until its load ends, pushed into one frame; null when the
    // library refused it.
    ZelI::IMoveObject* Made(const std::string& name) {
        ZelI::IMoveObject* object = Render()->CreateModel(name.c_str(), 0);
        DrainWorker(*Render());
        if (object)
            PipeFrame([&] { static_cast<ZelI::IModel*>(object)->PushToPipe(); });
        return object;
    }
};

// Builds two kinds of damage: the file cut short at every third byte, and for each section, a
// 32-bit word at its offset or 4 bytes past it overwritten with one of three values.
TEST_F(DamagedSkinnedModelTest, ADamagedSkinnedModelIsRefusedOrComesWhole) {
    namespace fs = std::filesystem;
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WriteSkinnedGeometryFile(ZelModelGen::SkinnedModel());
    std::vector<Damage> damages;
    // The cuts run from 0 bytes, an empty file, up to below the whole length, so the whole file is
    // never among them.
    for (std::size_t at = 0; at < whole.bytes.size(); at += 3)
        damages.push_back({"cut at " + std::to_string(at),
                           {whole.bytes.begin(), whole.bytes.begin() + std::ptrdiff_t(at)}});
    for (const ZelModelGen::Section& section : whole.sections)
        for (const std::uint32_t word : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u})
            if (section.offset + 8 <= whole.bytes.size())
                for (std::size_t skip : {0u, 4u}) {
                    Damage d{section.path + " word " + std::to_string(skip) + " = " +
                                 std::to_string(word),
                             whole.bytes};
                    // Writes the word low byte first: 0x10000 becomes the bytes 00 00 01 00.
                    for (int b = 0; b < 4; ++b)
                        d.bytes[section.offset + skip + b] = std::uint8_t(word >> (8 * b));
                    damages.push_back(d);
                }
    fs::create_directories("../resources/damaged");
    ZelModelGen::WrittenFile saved;
    saved.bytes = whole.bytes;
    ASSERT_TRUE(saved.Save("../resources/damaged/whole.ch3"));
    // The undamaged file, read in direct mode, gives the counts a damaged model must match if it
    // loads.
    Zel::SetQueueMode(0);
    ZelI::IMoveObject* reference = Made("../resources/damaged/whole.ch3");
    ASSERT_NE(reference, nullptr);
    const Read expected = ReadModel(*reference);
    // With no meshes expected, a damaged model that came with none would pass unnoticed.
    ASSERT_GT(expected.meshes, 0u);
    reference->Release();
    int n = 0;
    for (const Damage& damage : damages) {
        for (std::uint32_t mode : {0u, 1u}) {
            SCOPED_TRACE(damage.what + (mode ? ", queued" : ", direct"));
            Zel::SetQueueMode(mode);
            // Each damage and mode gets a new file name, so no run loads a name an earlier run
            // loaded.
            const std::string name = "../resources/damaged/d" + std::to_string(n++) + ".ch3";
            saved.bytes = damage.bytes;
            ASSERT_TRUE(saved.Save(name));
            ZelI::IMoveObject* object = Made(name);
            // A refused model is an allowed outcome.
            if (!object)
                continue;
            const Read read = ReadModel(*object);
            EXPECT_EQ(read.meshes, expected.meshes);
            EXPECT_EQ(read.actions, expected.actions);
            EXPECT_EQ(read.boneFound, expected.boneFound);
            object->Release();
            DrainWorker(*Render());
        }
        // Stops at the first damage that failed in either mode rather than logging every later
        // case.
        if (HasFailure())
            break;
    }
}

}  // namespace
}  // namespace ZelTest
