// What a host reads back from a model or actor made in queued mode is what it reads from the same
// file made in direct mode: each file is made once per road (DoCommand 17 switched as a host
// switches it), from a copy of its own so that neither road finds the other's loads cached, and
// every getter the host has is read and compared; a failed load logs the same lines. A queued
// request of each kind cancelled at each point of its life answers what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimation.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBone.h"
#include "Interface/IGeometry.h"
#include "Interface/IGeometryActor.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ISkeleton.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ITexture.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

namespace fs = std::filesystem;

// The fixture opens a window through OpenWindowTest and prepares the files every case reads. Its
// helpers save each case's input under a folder of the road's own and turn a model into text, so a
// case compares two strings rather than two objects.
class QueuedGettersTest : public OpenWindowTest {
protected:
    // Runs before every test. It writes the actor recipe and switches physics and cloth on before
    // any test makes an actor, so both roads build actors under the same settings. It then saves
    // the recipe's ".bp5" files relative to the parent of the working directory.
    QueuedGettersTest() {
        WriteActorRecipe();
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        Render()->SetPhysicsEnabled(1);
        Render()->SetClothEnabled(true);
        // The ".bp5" parts lie in the folder beside the actor's own.
        const fs::path above = fs::current_path().parent_path();
        // The folder is created before the loop saves anything under the parent directory.
        fs::create_directories(above / "newbpoutput");
        // A failed save is reported by the file's name but does not stop the test, since this is
        // an EXPECT and not an ASSERT.
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
            EXPECT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    }
    // A test that stops at an ASSERT while queued mode is on would skip its own Queued(false);
    // this turns the mode off on every exit.
    ~QueuedGettersTest() override { Queued(false); }

    // The tests call Queued(false) right after the one call meant to go the queued road, so
    // snapshots, releases and drains run in direct mode unless a test keeps the mode on.
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // The recipe's files in a folder of the road's own; answers the one whose name ends so.
    static std::string SaveRecipeFile(const std::string& recipe, const std::string& ending,
                                      const std::string& road) {
        // The folder holds both the recipe and the road. For example, recipe "cube" on road
        // "queued" gives ../resources/getters_cube_queued, so the direct road never reads a file
        // the queued road wrote.
        const std::string folder = "../resources/getters_" + recipe + "_" + road;
        fs::create_directories(folder);
        std::string chosen;
        // Every file of the recipe is saved. The last one whose name ends in the ending is
        // answered; for ending ".dm2", a file named x.dm2 would give folder + "/x.dm2".
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe(recipe)) {
            EXPECT_TRUE(f.file.Save(folder + "/" + f.name)) << f.name;
            // The size check comes first because compare with a start past the name's end throws
            // std::out_of_range. A name shorter than the ending would make that start wrap around.
            if (f.name.size() >= ending.size() &&
                f.name.compare(f.name.size() - ending.size(), ending.size(), ending) == 0)
                chosen = folder + "/" + f.name;
        }
        // If nothing matched, the test goes on and CreateModel is handed an empty path; the
        // failure here says which recipe lacked the ending.
        EXPECT_FALSE(chosen.empty()) << recipe << " holds no " << ending;
        return chosen;
    }
    // A file of the data tree copied, with its folder, into a folder of the road's own.
    static std::string CopyTreeFile(const std::string& folder, const std::string& file,
                                    const std::string& road) {
        // The copy is named the same way as the recipe folders: for example, folder "models" on
        // road "direct" becomes ../resources/getters_models_direct.
        const std::string copy = "../resources/getters_" + folder + "_" + road;
        fs::create_directories(copy);
        // The whole folder is copied recursively, so files beside the model come along.
        // overwrite_existing keeps a second run from failing on copies left by the first.
        fs::copy("../resources/" + folder, copy,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return copy + "/" + file;
    }

    // A cube drawn in a material of its own (named after the road) whose one texture is the file
    // given.
    static std::string TexturedCube(const std::string& road, const std::string& what,
                                    const std::string& texture) {
        // The material's name carries the road, so neither road finds the other's material already
        // loaded under that name. The same text also names the cube's folder and the cube.
        const std::string material = "getters_" + what + "_" + road;
        return SaveLibraryCubeNaming(
            "../resources/" + material, material, "lib.xml",
            ZelFixtures::WriteMaterialLibrary(
                {ZelFixtures::TexturedMaterial(material, texture.c_str(), false)}));
    }

    // A null pointer prints "null". Otherwise each value is printed after a space, so {1, 2} with
    // count 2 gives " 1 2" and the caller's label reads "world box 1 2 ...".
    static std::string Floats(const float* values, int count) {
        std::ostringstream out;
        if (!values)
            return "null";
        for (int n = 0; n < count; ++n) out << " " << values[n];
        return out.str();
    }

    // The render interface's list of the library loaded last.
    std::string LastLibrary() {
        // Lists the count, then each entry GetMaterialAt answers, read as a C string. For example,
        // "last library 2: a b" followed by a newline.
        std::ostringstream out;
        out << "last library " << Render()->GetMaterialCount() << ":";
        for (int n = 0; n < Render()->GetMaterialCount(); ++n)
            out << " " << reinterpret_cast<const char*>(Render()->GetMaterialAt(n));
        out << "\n";
        return out.str();
    }

    // Every getter of a model a host can read, as text.
    static std::string Snapshot(ZelI::IModel& m) {
        // Each getter is printed as it answers. Pointers are reduced to whether they are null,
        // because addresses differ between the two roads even when the objects match.
        std::ostringstream out;
        out << "kind " << m.GetObjectKind() << ", flags " << m.GetFlags() << ", children "
            << m.GetChildEntityCount() << ", shown " << m.IsShown() << ", node value "
            << m.GetNodeValue() << ", bits " << m.GetStateBit1() << m.GetStateBit2() << ", query "
            << m.GetEntityQuery() << ", play " << m.GetAnimationPlayValue() << ", animated "
            << m.IsAnimationEnabled() << ", visible " << ((m.GetStateWord() & 64) != 0) << ", user "
            << m.GetUserValue() << ", entity word " << m.GetEntityWord() << ", resource "
            << (m.GetResource() != nullptr) << ", transparent " << m.HasTransparentMaterial()
            << ", second " << (m.GetSecondAnimation() != nullptr) << "\n";
        // The box is zeroed first, so a getter that writes nothing prints the same zeros on both
        // roads instead of whatever the stack held.
        float box[6] = {};
        m.GetWorldBox(box);
        out << "world box" << Floats(box, 6) << "\n";
        m.GetLocalBox(box);
        out << "local box" << Floats(box, 6) << "\n";
        out << "world" << Floats(m.GetWorldMatrix(), 16) << "\nlocal"
            << Floats(m.GetLocalMatrix(), 16) << "\n";
        // One buffer serves the four vector getters. Each returned pointer is printed for its own
        // length (3, 4, 3, 3), and Floats prints "null" when a getter answers null.
        float v[4] = {};
        out << "position" << Floats(m.GetPosition(v), 3);
        out << ", orientation" << Floats(m.GetOrientation(v), 4);
        out << ", scale" << Floats(m.GetScale(v), 3);
        out << ", direction" << Floats(m.GetDirection(v), 3);
        out << ", colour" << Floats(m.GetConstantColour(), 4) << "\n";
        // The eight child slots print as one 0/1 digit each; a model with only its first child
        // prints "10000000".
        for (std::uint32_t n = 0; n < 8; ++n) out << (m.GetChild(n) != nullptr);
        out << " parent " << (m.GetParent() != nullptr) << "\n";
        if (ZelI::IGeometry* g = m.GetGeometry()) {
            out << "geometry meshes " << g->GetMeshCount() << ", kind " << g->GetKindWord()
                << ", size " << g->GetSize() << ", slots " << g->GetMatrixSlotCount() << "\n";
        } else {
            out << "no geometry\n";
        }
        const std::uint32_t materials = m.GetMaterialCount();
        out << "materials " << materials << ":";
        for (std::uint32_t n = 0; n < materials; ++n) {
            // Both material words are printed even when the material itself is null, so a missing
            // material still shows its words.
            out << " [" << m.GetMaterialWord(n) << " " << m.GetMaterialWordAlt(n);
            if (ZelI::IMaterial* material = m.GetMaterial(n)) {
                // The material is read through IShader; this implicit conversion compiles only
                // because IMaterial converts to IShader.
                ZelI::IShader* shader = material;
                out << " " << shader->GetName() << " passes " << shader->GetPassCount();
                for (std::uint32_t p = 0; p < shader->GetPassCount(); ++p) {
                    out << " t" << shader->GetPassTextureCount(p);
                    // Only the first texture of each pass is described, while the pass's texture
                    // count is printed in full.
                    if (ZelI::ITexture* texture = shader->GetPassTexture(p, 0))
                        out << " " << texture->GetWidth() << "x" << texture->GetHeight() << " type "
                            << texture->GetType();
                }
                out << " blended " << shader->HasBlendedPass();
            }
            out << "]";
        }
        out << "\n";
        if (ZelI::ISkeleton* s = m.GetSkeleton()) {
            // Each bone prints as name/index/parent index/child count, with -1 for a bone without
            // a parent. For example, "root/0/-1/2".
            out << "skeleton bones " << s->GetBoneCount() << ":";
            for (std::uint32_t n = 0; n < s->GetBoneCount(); ++n) {
                if (ZelI::IBone* bone = s->GetBone(n))
                    out << " " << bone->GetName() << "/" << bone->GetIndex() << "/"
                        << (bone->GetParent() ? bone->GetParent()->GetIndex() : -1) << "/"
                        << bone->GetChildCount();
            }
            out << "\n";
        }
        // The extra lines below appear only for kinds of model that have these interfaces. A road
        // that made a different kind of object therefore shows lines the other road lacks.
        if (auto* skinned = dynamic_cast<ZelI::ISkeletonModel*>(&m)) {
            // GetAnimationIds may answer a count above the 64 slots given, so both loops stop at
            // whichever is smaller. The zeroed array lets a slot left unfilled print "(null)".
            const char* ids[64] = {};
            const std::uint32_t count = skinned->GetAnimationIds(ids, 64);
            out << "actions " << count << ":";
            for (std::uint32_t n = 0; n < count && n < 64; ++n)
                out << " " << (ids[n] ? ids[n] : "(null)");
            for (std::uint32_t n = 0; n < count && n < 64; ++n) {
                // A null id is not looked up; its action is skipped.
                if (ZelI::IAction* action = ids[n] ? skinned->GetAnimation(ids[n]) : nullptr) {
                    out << " [flags " << action->GetFlags() << " length " << action->GetLength();
                    if (ZelI::IAnimation* part = action->GetPart(0))
                        out << " keys " << part->GetPositionKeyCount() << "/"
                            << part->GetRotationKeyCount() << " " << part->GetLength();
                    out << "]";
                }
            }
            // The main action and override channel are printed only as present or absent, and the
            // four channels as 0/1 digits.
            out << ", main " << (skinned->GetMainAction() != nullptr) << ", blend "
                << skinned->GetBlendLength() << ", time " << skinned->GetMainTime() << ", override "
                << (skinned->GetOverrideChannel() != 0) << ", channels";
            for (std::uint32_t n = 0; n < 4; ++n) out << (skinned->GetChannel(n) != nullptr);
            out << "\n";
        }
        // Part meshes are listed only when the geometry is an IGeometryActor.
        if (auto* parts = dynamic_cast<ZelI::IGeometryActor*>(m.GetGeometry())) {
            out << "part meshes " << parts->GetBodyPartMeshCount() << ":";
            for (std::uint32_t n = 0; n < parts->GetBodyPartMeshCount(); ++n) {
                std::uint32_t slot = 0;
                // The slot is zeroed before the call, so a mesh whose slot is not written prints
                // "@0" on both roads.
                const char* mesh = parts->GetBodyPartMesh(n, &slot);
                out << " " << (mesh ? mesh : "(null)") << "@" << slot;
            }
            out << "\n";
        }
        // Prints the actor line, with the parts flag widened to int so it prints as a number
        // rather than a character.
        if (auto* actor = dynamic_cast<ZelI::IActor*>(&m)) {
            out << "cloth " << actor->IsClothPhysicsEnabled() << ", parts flag "
                << int(actor->GetPartsFlag()) << ", lod " << actor->GetLod() << ", value "
                << actor->GetActorValue() << "\n";
        }
        return out.str();
    }
};

// Each case makes its model once per road. The two snapshots, with the road's name replaced, must
// match as whole texts.
TEST_F(QueuedGettersTest, EveryGetterOfAModelAnswersAsInDirectMode) {
    // Actor files are addressed by absolute path under the working directory, where the fixture's
    // constructor wrote them.
    const std::string here = fs::current_path().string();
    struct Case {
        const char* what;
        std::function<ZelI::IModel*(const std::string& road)> make;
    };
    // Turns a maker of a path into a maker of a model. The path is built when the case runs, with
    // the road it is handed, so each road writes its own files.
    const auto file = [this](std::function<std::string(const std::string&)> name) {
        return [this, name](const std::string& road) {
            return Render()->CreateModel(name(road).c_str(), 0);
        };
    };
    // The demo tree's file, a recipe's file, or a cube over a library of that text, each under
    // names of the road's.
    const auto treeFile = [&file](const char* folder, const char* name) {
        return file([folder, name](const std::string& r) { return CopyTreeFile(folder, name, r); });
    };
    const auto recipeFile = [&file](const char* recipe, const char* ending) {
        return file(
            [recipe, ending](const std::string& r) { return SaveRecipeFile(recipe, ending, r); });
    };
    const auto libraryCube = [&file](const char* stem, const char* library) {
        return file([stem, library](const std::string& r) {
            // The stem is joined to the road, so "getters_nolib_" on road "queued" names both the
            // folder and the cube "getters_nolib_queued". The "missing" case passes an empty text
            // here.
            return SaveLibraryCubeNaming("../resources/" + (stem + r), stem + r, "lib.xml",
                                         library);
        });
    };
    // The road is ignored: both roads read the same actor.act and the same part files that the
    // constructor saved.
    const auto actor = [this, here](bool newActor) {
        return [this, here, newActor](const std::string&) -> ZelI::IModel* {
            const std::string name = here + "/actor.act";
            ZelI::IActor* a = newActor ? Render()->CreateNewActor(name.c_str(), 0)
                                       : Render()->CreateActor(name.c_str(), 0, 0);
            // Every part slot dressed, the ".bp5" part with a cloth companion among them.
            for (std::int32_t slot = 0; a && slot < 9; ++slot) {
                const std::string part =
                    "part" + std::to_string(slot) + (newActor || slot == 5 ? ".bp5" : ".bp3");
                EXPECT_TRUE(a->SetBodyPart(slot, part.c_str())) << part;
            }
            return a;
        };
    };
    const Case cases[] = {
        {"a textured cube", treeFile("models", "textured_cube.dm3")},
        {"a lit cube", treeFile("models", "lit_cube.dm3")},
        {"the sky", treeFile("models", "sky.dm3")},
        {"a skinned model", treeFile("skinned", "skinned.chr")},
        {"a skinned model's mesh file", treeFile("skinned", "skinned.ch3")},
        {"a cube of the older kind", recipeFile("cube", ".dm2")},
        {"a cube description", recipeFile("cube", ".dml")},
        {"a morph model", recipeFile("morph", ".anm")},
        {"an empty model",
         [this](const std::string&) { return Render()->CreateModel(nullptr, 0); }},
        {"a cube whose texture is missing", file([](const std::string& r) {
             // Nothing writes this path, so the library names a texture file that does not exist;
             // the road in its name keeps the two roads apart.
             return TexturedCube(r, "missing", "../resources/getters_none_" + r + ".png");
         })},
        {"a cube whose texture is damaged", file([](const std::string& r) {
             const std::string texture = "../resources/getters_damaged_" + r + ".png";
             // The file carries a ".png" name, but its content is not the image the library
             // expects.
             std::ofstream(texture, std::ios::binary) << "\x89PNG garbage";
             return TexturedCube(r, "damaged", texture);
         })},
        {"a cube whose library holds more materials than it uses", file([](const std::string& r) {
             // The library holds three materials and the cube uses only the middle one, named m.
             // The other two are m_a and a blended m_b over another texture.
             const std::string m = "getters_many_" + r;
             return SaveLibraryCubeNaming(
                 "../resources/" + m, m, "lib.xml",
                 ZelFixtures::WriteMaterialLibrary(
                     {ZelFixtures::TexturedMaterial((m + "_a").c_str(),
                                                    "../resources/textures/checker.png", false),
                      ZelFixtures::TexturedMaterial(m.c_str(), "../resources/textures/checker.png",
                                                    false),
                      ZelFixtures::TexturedMaterial((m + "_b").c_str(),
                                                    "../resources/textures/glass.png", true)}));
         })},
        {"a cube whose library is missing", libraryCube("getters_nolib_", "")},
        {"a cube whose library is damaged", libraryCube("getters_badlib_", "<MaterialLib><Mat")},
        {"an actor", actor(false)},
        {"a NewActor", actor(true)},
    };
    for (const Case& c : cases) {
        std::string seen[2];
        for (bool queued : {false, true}) {
            const std::string road = queued ? "queued" : "direct";
            // Only the make runs in queued mode. The snapshot, the release and the drain all run
            // in direct mode on both roads.
            Queued(queued);
            ZelI::IModel* model = c.make(road);
            Queued(false);
            // An ASSERT here ends the whole test at the first case that makes no model.
            ASSERT_NE(model, nullptr) << c.what << ", " << road;
            // The last loaded library's list is part of the snapshot, so a road that loads a
            // different library shows up here too.
            seen[queued] = Snapshot(*model) + LastLibrary();
            // The files' own names end in the road's.
            for (std::size_t at = seen[queued].find("_" + road); at != std::string::npos;
                 at = seen[queued].find("_" + road))
                seen[queued].replace(at, road.size() + 1, "_road");
            // Releasing and draining before the next road starts keeps one road's pending work
            // from running into the other's.
            model->Release();
            DrainWorker(*Render());
        }
        // The two roads are compared as one text each, so the failure shows every line that
        // differs.
        EXPECT_EQ(seen[0], seen[1]) << c.what;
    }
}

// The lines the log gained since offset, without their time and thread.
std::vector<std::string> LogMessagesFrom(const std::string& log, std::size_t offset) {
    std::vector<std::string> lines;
    // The offset is clamped with std::min, so an offset past the log's end gives no lines instead
    // of substr throwing std::out_of_range.
    std::istringstream in(log.substr(std::min(offset, log.size())));
    std::string line;
    while (std::getline(in, line)) {
        // Lines are cut after the colon that follows the thread id; 9 is the length of
        // "ThreadID:". For example, "t ThreadID:42: failed" keeps " failed", and lines without the
        // marker are kept whole.
        const std::size_t thread = line.find("ThreadID:");
        const std::size_t colon =
            thread == std::string::npos ? std::string::npos : line.find(':', thread + 9);
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 1));
    }
    return lines;
}

// A failed load writes the same lines into the log on both roads (the queued road's record of the
// asynchronous call it makes aside).
TEST_F(QueuedGettersTest, AFailedLoadLogsTheSameLinesOnBothRoads) {
    const std::string here = fs::current_path().string();
    // Creates the file's folder, writes content that does not match the file's kind, and answers
    // the path, so a case can pass the result straight to a loader.
    const auto damaged = [](const std::string& file) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << "\x01\x02garbage, not a file of this kind";
        return file;
    };
    // Releases the model when one is made; a failed load only leaves its log lines.
    const auto model = [this](const std::string& file) {
        if (ZelI::IModel* m = Render()->CreateModel(file.c_str(), 0))
            m->Release();
    };
    // Loads the working directory's actor and sets slot 0 to the given file, so only the part load
    // differs between cases.
    const auto part = [this, here](const std::string& file) {
        if (ZelI::IActor* a = Render()->CreateActor((here + "/actor.act").c_str(), 0, 0)) {
            a->SetBodyPart(0, file.c_str());
            a->Release();
        }
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& road)> run;
    };
    const Case cases[] = {
        {"a missing model", [&](const std::string&) { model("../resources/none.dm3"); }},
        {"a damaged model",
         [&](const std::string& r) { model(damaged("../resources/log_" + r + "/cube.dm3")); }},
        {"a model of no known kind",
         [&](const std::string& r) { model(damaged("../resources/log_" + r + "/cube.txt")); }},
        {"a missing actor",
         [&](const std::string&) {
             if (ZelI::IActor* a = Render()->CreateActor("../resources/none.act", 0, 0))
                 a->Release();
         }},
        {"a nameless actor",
         [&](const std::string&) {
             if (ZelI::IActor* a = Render()->CreateActor(nullptr, 0, 0))
                 a->Release();
         }},
        {"a nameless NewActor",
         [&](const std::string&) {
             if (ZelI::IActor* a = Render()->CreateNewActor(nullptr, 0))
                 a->Release();
         }},
        {"a folder for a model",
         [&](const std::string& r) {
             // A directory carries a model file's name, so the loader is handed a path that exists
             // but is not a file.
             fs::create_directories("../resources/log_folder_" + r + ".dm3");
             model("../resources/log_folder_" + r + ".dm3");
         }},
        {"an empty model file",
         [&](const std::string& r) {
             fs::create_directories("../resources/log_empty_" + r);
             // Opening and flushing a temporary stream leaves an empty file behind.
             std::ofstream("../resources/log_empty_" + r + "/cube.dm3").flush();
             model("../resources/log_empty_" + r + "/cube.dm3");
         }},
        {"a missing skinned model", [&](const std::string&) { model("../resources/none.chr"); }},
        {"an empty part file",
         [&](const std::string& r) {
             // The file lies in the working directory, beside actor.act.
             std::ofstream("log_empty_" + r + ".bp3").flush();
             part("log_empty_" + r + ".bp3");
         }},
        {"a folder for a library",
         [&](const std::string& r) {
             // A directory named like a library file.
             fs::create_directories("log_folder_" + r + ".xml");
             Render()->LoadMaterialLib(("log_folder_" + r + ".xml").c_str(), 0);
         }},
        {"an empty library file",
         [&](const std::string& r) {
             std::ofstream("log_empty_" + r + ".xml").flush();
             Render()->LoadMaterialLib(("log_empty_" + r + ".xml").c_str(), 0);
         }},
        {"a missing part", [&](const std::string&) { part("none.bp3"); }},
        {"a damaged part",
         [&](const std::string& r) { part(damaged(here + "/log_" + r + ".bp3")); }},
        {"an older part on a NewActor",
         [&](const std::string&) {
             // A NewActor is dressed with an older ".bp3" part.
             if (ZelI::IActor* a = Render()->CreateNewActor((here + "/actor.act").c_str(), 0)) {
                 a->SetBodyPart(0, "part0.bp3");
                 a->Release();
             }
         }},
        {"a missing library",
         [&](const std::string&) { Render()->LoadMaterialLib("none.xml", 0); }},
        {"a damaged library",
         [&](const std::string& r) {
             // The damaged library lies in the working directory and carries the road in its name.
             Render()->LoadMaterialLib(damaged(here + "/log_" + r + ".xml").c_str(), 0);
         }},
    };
    for (const Case& c : cases) {
        std::string seen[2];
        for (bool queued : {false, true}) {
            const std::string road = queued ? "queued" : "direct";
            // Only lines written after this offset belong to the case and road.
            const std::size_t before = Log().size();
            Queued(queued);
            c.run(road);
            Queued(false);
            // Draining before the log is read lets the queued road's lines be written before they
            // are compared.
            DrainWorker(*Render());
            for (std::string line : LogMessagesFrom(Log(), before)) {
                // Lines containing "Asyn" are dropped on both roads alike.
                if (line.find("Asyn") != std::string::npos)
                    continue;
                // Only the first occurrence in a line is replaced, so
                // "../resources/log_queued/cube.dm3" reads "../resources/log_ROAD/cube.dm3" on
                // both roads.
                if (const std::size_t at = line.find(road); at != std::string::npos)
                    line.replace(at, road.size(), "ROAD");
                seen[queued] += line + "\n";
            }
        }
        EXPECT_EQ(seen[0], seen[1]) << c.what;
    }
}

// An actor whose queued change the host cuts short at any point (a cancel and a release, a
// release, a queued release) leaves nothing of it to the next actor the pool hands out: that one
// answers every getter as a fresh actor does, in either mode.
TEST_F(QueuedGettersTest, AnActorLetGoMidChangeLeavesTheNextActorAsNew) {
    // The actor file is addressed by absolute path in the working directory.
    const std::string file = fs::current_path().string() + "/actor.act";
    // Every actor, the fresh one and each cut one, gets the same part on slot 0, so the snapshots
    // differ only by what the cut change left behind.
    const auto make = [&] {
        ZelI::IActor* actor = Render()->CreateActor(file.c_str(), 0, 0);
        if (actor)
            actor->SetBodyPart(0, "part0.bp3");
        return actor;
    };
    struct Change {
        const char* what;
        std::function<std::uint32_t(ZelI::IActor&)> queue;
    };
    const Change changes[] = {
        {"a part",
         [](ZelI::IActor& a) {
             return static_cast<std::uint32_t>(a.SetBodyPartEx(1, "part1.bp3", 0));
         }},
        {"a newer part with its cloth",
         [](ZelI::IActor& a) {
             return static_cast<std::uint32_t>(a.SetBodyPartEx(5, "part5.bp5", 0));
         }},
        {"a level of detail", [](ZelI::IActor& a) { return a.SetLodAsyn(0.3f, 0); }},
        {"a material rebuild", [](ZelI::IActor& a) { return a.RebuildMaterialsAsyn(0); }},
        {"an action", [this](ZelI::IActor& a) { return Render()->LoadActionAsyn("walk", &a, 0); }},
        {"a channel's action",
         [](ZelI::IActor& a) { return a.GetChannel(0)->PlayActionAsyn("walk", true, 0); }},
    };
    // The enum's order matches cutNames, which the enum's value indexes.
    enum class Cut { kCancel, kRelease, kQueuedRelease };
    const char* const cutNames[] = {"cancel", "release", "queued release"};
    // Here queued mode stays on for the whole body of one road, so the changes, the cuts and the
    // next make all go that road.
    for (bool queued : {false, true}) {
        Queued(queued);
        ZelI::IActor* fresh = make();
        ASSERT_NE(fresh, nullptr);
        // The expected snapshot comes from a fresh actor made in the same mode.
        const std::string expected = Snapshot(*fresh);
        fresh->Release();
        DrainWorker(*Render());
        for (const Change& change : changes) {
            for (Cut cut : {Cut::kCancel, Cut::kRelease, Cut::kQueuedRelease}) {
                // The change is cut after 0 to 5 pumps. With 0 pumps, the cut follows the queuing
                // at once.
                for (int pumps = 0; pumps < 6; ++pumps) {
                    const std::string at = std::string(change.what) + ", " +
                                           cutNames[static_cast<int>(cut)] + " after " +
                                           std::to_string(pumps) + " pumps, " +
                                           (queued ? "queued" : "direct");
                    ZelI::IActor* actor = make();
                    ASSERT_NE(actor, nullptr) << at;
                    // An id of 0 would leave nothing to cancel or wait on, so the case stops.
                    const std::uint32_t id = change.queue(*actor);
                    ASSERT_NE(id, 0u) << at;
                    // Each read of task 0's state serves as one pump.
                    for (int pump = 0; pump < pumps; ++pump) Render()->GetTaskState(0);
                    // A cancel is followed by an ordinary release; the "release" cut releases
                    // without cancelling.
                    if (cut == Cut::kCancel)
                        Render()->CancelTask(id, nullptr);
                    if (cut == Cut::kQueuedRelease) {
                        // The queued release must answer an id; otherwise the actor would never be
                        // let go.
                        ASSERT_NE(Render()->ReleaseObjectAsyn(actor), 0u) << at;
                    } else {
                        actor->Release();
                    }
                    // The next actor is made before the drain, while the cut actor's work may
                    // still be pending.
                    ZelI::IActor* next = make();
                    ASSERT_NE(next, nullptr) << at;
                    // The drain lets whatever the cut actor left pending run before the snapshot,
                    // so a leftover would show in it.
                    DrainWorker(*Render());
                    EXPECT_EQ(Snapshot(*next), expected) << at;
                    next->Release();
                    DrainWorker(*Render());
                    // After the release and the drain, no worker task may remain.
                    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << at;
                }
            }
        }
        Queued(false);
    }
}

// A queued request of each kind cancelled at each point of its life: the cancel answers what
// the task then does (dropped, ended early, already done), a second cancel answers that one is
// under way or that the task is gone, the task's state never answers success after a cancel, the
// slot holds an object only when the task had finished, and the same request made again at once
// runs whole.
TEST_F(QueuedGettersTest, ARequestCancelledAtAnyPointAnswersWhatItDidAndRunsAgainWhole) {
    const std::string actorFile = fs::current_path().string() + "/actor.act";
    // The cube is copied under the road name "life", and the library holds an empty MaterialLib
    // root for the named task to load.
    const std::string cube = CopyTreeFile("models", "textured_cube.dm3", "life");
    std::ofstream("life_lib.xml", std::ios::binary) << "<MaterialLib></MaterialLib>";
    // One actor owns every body-part, rebuild, level-of-detail and action request, across all
    // cases and pump counts; it is released at the test's end.
    ZelI::IActor* owner = Render()->CreateActor(actorFile.c_str(), 0, 0);
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(owner->SetBodyPart(0, "part0.bp3"));
    HostEffectManager effects;
    // kObject slots receive an object that the test releases. kEffect slots are filled through the
    // host's effect manager and are not released here, and kNone requests have no slot.
    enum class Slot { kNone, kObject, kEffect };
    struct Case {
        const char* what;
        Slot slot;
        std::function<std::uint32_t(void** slot)> queue;
    };
    const Case cases[] = {
        {"a model", Slot::kObject,
         [&](void** s) { return Render()->CreateModelAsyn(cube.c_str(), s, 0); }},
        {"an empty model", Slot::kObject,
         [&](void** s) { return Render()->CreateModelAsyn(nullptr, s, 0); }},
        {"an actor", Slot::kObject,
         [&](void** s) { return Render()->CreateActorAsyn(actorFile.c_str(), s, 0, 0); }},
        {"a NewActor", Slot::kObject,
         [&](void** s) { return Render()->CreateNewActorAsyn(actorFile.c_str(), s, 0, 0); }},
        {"a body part", Slot::kNone,
         [&](void**) {
             return static_cast<std::uint32_t>(owner->SetBodyPartEx(1, "part1.bp3", 0));
         }},
        {"a material rebuild", Slot::kNone, [&](void**) { return owner->RebuildMaterialsAsyn(0); }},
        {"a level of detail", Slot::kNone, [&](void**) { return owner->SetLodAsyn(0.5f, 0); }},
        {"an action", Slot::kNone,
         [&](void**) { return Render()->LoadActionAsyn("walk", owner, 0); }},
        {"a material library", Slot::kNone,
         [&](void**) { return Render()->QueueNamedTask("life_lib.xml", 0, 0, 0); }},
        {"an effect", Slot::kEffect,
         [&](void** s) { return Render()->CreateEffectAsyn("fx", s, &effects, 0); }},
    };
    // Only object slots are released, and only when the request filled them.
    const auto releaseSlot = [](Slot kind, void* slot) {
        if (kind == Slot::kObject && slot)
            static_cast<ZelI::IObject*>(slot)->Release();
    };
    for (const Case& c : cases) {
        // Each request is cut after 0 to 9 pumps, so the cancel lands at each point of its life
        // that these pump counts reach.
        for (int pumps = 0; pumps < 10; ++pumps) {
            const std::string at = std::string(c.what) + ", " + std::to_string(pumps) + " pumps";
            // The scene's entity count before the request must come back after both runs.
            const std::size_t entities = G()->GetSceneManager()->GetEntityCount();
            void* slot = nullptr;
            const std::uint32_t id = c.queue(&slot);
            ASSERT_NE(id, 0u) << at;
            // The ASSERT requires PumpParkedSteps to answer true for this many pumps.
            ASSERT_TRUE(PumpParkedSteps(*Render(), pumps)) << at;
            // The first cancel may answer only -1, 1, 2 or 3.
            const int cancel = Render()->CancelTask(id, nullptr);
            EXPECT_TRUE(cancel == -1 || cancel == 1 || cancel == 2 || cancel == 3)
                << at << ": " << cancel;
            // The second cancel repeats -1 when the first answered -1, and answers 4 otherwise.
            EXPECT_EQ(Render()->CancelTask(id, nullptr), cancel == -1 ? -1 : 4) << at;
            int state = 0;
            // Polls up to ten rounds, waiting on IO between reads, until the state reads 9. Before
            // that, only a request whose first cancel was not -1 may read 1, 3 to 6, or 29.
            for (int round = 0; round < 10 && state != 9; ++round) {
                state = Render()->GetTaskState(id);
                EXPECT_TRUE(
                    state == 9 ||
                    (cancel != -1 && (state == 1 || (state >= 3 && state <= 6) || state == 29)))
                    << at << ", cancel " << cancel << ": state " << state;
                Render()->WaitForIOTasks(0);
            }
            EXPECT_EQ(state, 9) << at;
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << at;
            if (c.slot != Slot::kNone) {
                // The slot holds something exactly when the first cancel answered 3.
                EXPECT_EQ(slot != nullptr, cancel == 3) << at << ", cancel " << cancel;
            }
            // The slot is released and cleared before the same request is made again, so the
            // second run fills an empty slot.
            releaseSlot(c.slot, slot);
            slot = nullptr;
            const std::uint32_t next = c.queue(&slot);
            ASSERT_NE(next, 0u) << at;
            // After the wait, the repeated request's state must read 0, whatever the first cancel
            // answered.
            Render()->WaitForIOTasks(0);
            EXPECT_EQ(Render()->GetTaskState(next), 0) << at << ", cancel " << cancel;
            if (c.slot != Slot::kNone) {
                EXPECT_NE(slot, nullptr) << at;
            }
            releaseSlot(c.slot, slot);
            DrainWorker(*Render());
            // Entities made by either run must be gone once their slots are released and the
            // worker is drained.
            EXPECT_EQ(G()->GetSceneManager()->GetEntityCount(), entities) << at;
        }
    }
    owner->Release();
}

}  // namespace
}  // namespace ZelTest
