// Character files a host hands the library damaged, in direct and queued mode: a ".bp4" part on a
// NewActor and a ".bp5" part on either actor, a part's cloth companion, the face-bone figure and
// the actions an actor is given, cut at each of their sections and inside them, with a count, a
// length or a float made too large, negative, not a number or infinite, and with flipped bytes.
// Each loads whole or not at all, a refusal is logged, and the actor draws and takes the whole
// file afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Entity/Character/Actor.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISharedActionManager.h"
#include "modelgen/ActorFigure.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/AseFile.h"
#include "modelgen/CompressedActionFile.h"
#include "modelgen/Recipes.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/support/LogCapture.h"

namespace ZelTest {
namespace {

bool SaveBytes(const std::filesystem::path& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

struct Damage {
    std::string what;
    std::vector<std::uint8_t> bytes;
};

// The damaged forms of a written file: cut at each section's start and a few bytes into it, and
// a word at each section's start and the two after it written with a value no count, length or
// float of a sound file holds. `every` keeps one damage in that many.
std::vector<Damage> Damages(const ZelModelGen::WrittenFile& file, std::size_t every) {
    const std::vector<std::uint8_t>& whole = file.bytes;
    std::set<std::size_t> cuts, words;
    for (const ZelModelGen::Section& s : file.sections)
        for (std::size_t into : {0u, 1u, 4u, 9u}) {
            if (s.offset + into < whole.size())
                cuts.insert(s.offset + into);
            if (into % 4 == 0 && s.offset + into + 4 <= whole.size())
                words.insert(s.offset + into);
        }
    const std::uint32_t kWords[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FC00000u,
                                    0x7F800000u, 0x10000000u};
    std::vector<Damage> out;
    std::size_t n = 0;
    for (std::size_t at : cuts)
        if (n++ % every == 0)
            out.push_back({"cut at " + std::to_string(at), {whole.begin(), whole.begin() + at}});
    for (std::size_t at : words)
        for (std::uint32_t word : kWords) {
            if (n++ % every != 0)
                continue;
            Damage d{"word " + std::to_string(word) + " at " + std::to_string(at), whole};
            std::memcpy(d.bytes.data() + at, &word, 4);
            out.push_back(std::move(d));
        }
    for (std::size_t at = 0; at < whole.size(); at += 7)
        if (n++ % every == 0) {
            Damage d{"flip at " + std::to_string(at), whole};
            d.bytes[at] ^= 0xFF;
            out.push_back(std::move(d));
        }
    return out;
}

// The damaged forms of a text file: cut at a block's start or one character into it, and a number
// written as a number no count, index or coordinate of a sound file holds; one of each in `every`.
std::vector<Damage> TextDamages(const ZelModelGen::WrittenFile& file, std::size_t every) {
    const std::vector<std::uint8_t>& whole = file.bytes;
    std::set<std::size_t> cuts;
    for (const ZelModelGen::Section& s : file.sections)
        for (std::size_t into : {0u, 1u})
            if (s.offset + into < whole.size())
                cuts.insert(s.offset + into);
    std::vector<Damage> out;
    std::size_t cut = 0;
    for (std::size_t at : cuts)
        if (cut++ % every == 0)
            out.push_back({"cut at " + std::to_string(at), {whole.begin(), whole.begin() + at}});
    const char* const kNumbers[] = {"nan", "inf", "-1", "2147483648", "1e39", "-99999"};
    std::size_t token = 0;
    for (std::size_t at = 1; at < whole.size(); ++at) {
        const bool starts = (whole[at - 1] == ' ' || whole[at - 1] == '\t') &&
                            (std::isdigit(whole[at]) || whole[at] == '-');
        if (!starts || token++ % every != 0)
            continue;
        std::size_t end = at + 1;
        while (end < whole.size() && (std::isdigit(whole[end]) || whole[end] == '.' ||
                                      whole[end] == 'e' || whole[end] == '-'))
            ++end;
        const char* number = kNumbers[token % std::size(kNumbers)];
        Damage d{std::string(number) + " at " + std::to_string(at), {whole.begin(), whole.begin() + at}};
        d.bytes.insert(d.bytes.end(), number, number + std::strlen(number));
        d.bytes.insert(d.bytes.end(), whole.begin() + end, whole.end());
        out.push_back(std::move(d));
    }
    return out;
}

enum class Road { Direct, Queued, Task };

const char* RoadName(Road road) {
    return road == Road::Direct ? "direct" : road == Road::Queued ? "queued" : "task";
}

class DamagedCharacterKindsTest : public OpenWindowTest {
protected:
    void SetUp() override {
        WriteActorRecipe();
        above_ = std::filesystem::current_path().parent_path();
        std::filesystem::create_directories(above_ / "newbpoutput");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
            ASSERT_TRUE(f.file.Save((above_ / f.name).string())) << f.name;
        const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
        Render()->UpdateCameras();
    }
    void TearDown() override { Render()->DoCommand(17, "false", 0, nullptr, 0); }

    ZelI::IActor* Make(bool newer) {
        const std::string act = (std::filesystem::current_path() / "actor.act").string();
        ZelI::IActor* actor = newer ? Render()->CreateNewActor(act.c_str(), 0)
                                    : Render()->CreateActor(act.c_str(), 0, 0);
        if (actor) {
            EXPECT_TRUE(actor->SetBodyPart(2, newer ? "part2.bp4" : "part2.bp3"));
            actor->Show();
        }
        return actor;
    }
    // Puts the part on the slot along the road; the answer the host reads (for a task: whether
    // the slot wears it once the worker has nothing left).
    bool Put(ZelI::IActor& actor, Road road, std::int32_t slot, const std::string& name) {
        if (road != Road::Task)
            return actor.SetBodyPart(slot, name.c_str());
        const std::int32_t id = actor.SetBodyPartEx(slot, name.c_str(), 0);
        EXPECT_GT(id, 0) << name;
        DrainWorker(*Render());
        return Zel::UnwrapInterface<Zel::Actor>(&actor)->GetBodyPartName(
                   static_cast<std::uint32_t>(slot)) == name;
    }
    void Frame(ZelI::IActor& actor) {
        actor.UpdateFrame(0.05f);
        PipeFrame([&] { Render()->PushToPipe(&actor); });
    }

    std::filesystem::path above_;
};

TEST_F(DamagedCharacterKindsTest, ANewerPartDamagedLoadsWholeOrNotAtAllOnEveryRoad) {
    struct Kind {
        const char* extension;
        bool newer;  // a NewActor wears it; else an actor
    };
    const Kind kinds[] = {{".bp4", true}, {".bp5", false}, {".bp5", true}};
    const Road roads[] = {Road::Direct, Road::Queued, Road::Task};
    const std::uint32_t slot = 0;
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(slot));
    int serial = 0;
    for (const Kind& kind : kinds)
        for (Road road : roads) {
            SCOPED_TRACE(std::string(kind.extension) + (kind.newer ? " new " : " ") +
                         RoadName(road));
            Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
            ZelI::IActor* actor = Make(kind.newer);
            ASSERT_NE(actor, nullptr);
            const std::filesystem::path folder = std::string(kind.extension) == ".bp4"
                                                     ? std::filesystem::current_path()
                                                     : above_ / "newbpoutput";
            for (const Damage& d : Damages(whole, road == Road::Direct ? 17 : 61)) {
                const std::string name = "dmg" + std::to_string(serial++) + kind.extension;
                ASSERT_TRUE(SaveBytes(folder / name, d.bytes));
                LogCapture log;
                const bool answered = Put(*actor, road, 0, name);
                const std::string worn =
                    Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(slot);
                EXPECT_EQ(worn == name, answered) << d.what << " worn " << worn;
                EXPECT_EQ(ListedPartMeshes(*actor, name, slot), answered ? 1u : 0u) << d.what;
                if (!answered) {
                    EXPECT_GT(log.Count(name), 0) << d.what;
                }
                Frame(*actor);
                if (HasFailure())
                    break;
            }
            // The actor takes the whole part afterwards and draws it.
            const std::string name = "whole" + std::to_string(serial++) + kind.extension;
            ASSERT_TRUE(SaveBytes(folder / name, whole.bytes));
            EXPECT_TRUE(Put(*actor, road, 0, name));
            EXPECT_EQ(ListedPartMeshes(*actor, name, slot), 1u);
            const ULONGLONG before = DrawCalls();
            Frame(*actor);
            EXPECT_GT(DrawCalls(), before);
            actor->Release();
            DrainWorker(*Render());
            if (HasFailure())
                return;
        }
}

// The face-bone figure damaged: an actor whose face part asks for it pinches, makes up, plays an
// action and draws whatever the figure's file held, and a figure read whole afterwards serves.
TEST_F(DamagedCharacterKindsTest, ADamagedFigureLeavesTheActorDrawableOnEveryRoad) {
    const ZelModelGen::WrittenFile whole = ZelModelGen::WriteAseFile(
        ZelModelGen::SkeletonAseScene(ZelModelGen::ActorSkeleton()));
    const Road roads[] = {Road::Direct, Road::Queued};
    for (Road road : roads) {
        SCOPED_TRACE(RoadName(road));
        Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
        for (const Damage& d : TextDamages(whole, road == Road::Direct ? 47 : 151)) {
            for (const char* figure : {"boy_NF_8_fig.fig", "girl_NF_8_fig.fig"})
                ASSERT_TRUE(SaveBytes(figure, d.bytes));
            // The action library reads the figures it names again.
            Render()->OpenActionLib("actions.xml");
            ZelI::IActor* actor = Make(false);
            ASSERT_NE(actor, nullptr);
            Put(*actor, road, 2, "face8.bp3");
            actor->SetPinchValue(40, 0.5f);
            actor->SetMakeupValue(4, 0, 0);
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            ASSERT_NE(channel, nullptr);
            channel->PlayAction("walk", true);
            channel->Release();
            Frame(*actor);
            Frame(*actor);
            actor->Release();
            DrainWorker(*Render());
            if (HasFailure()) {
                ADD_FAILURE() << d.what;
                return;
            }
        }
    }
    for (const char* figure : {"boy_NF_8_fig.fig", "girl_NF_8_fig.fig"})
        ASSERT_TRUE(whole.Save(figure));
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    ZelI::IActor* actor = Make(false);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(Put(*actor, Road::Direct, 2, "face8.bp3"));
    const ULONGLONG before = DrawCalls();
    Frame(*actor);
    EXPECT_GT(DrawCalls(), before);
    actor->Release();
}

// A part's cloth companion damaged, with physics on: the part is worn, the cloth either comes whole
// or stays away, and the physics steps and the frames go on; a whole companion comes afterwards.
TEST_F(DamagedCharacterKindsTest, ADamagedClothCompanionLeavesThePartWornOnEveryRoad) {
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    Render()->SetPhysicsEnabled(1);
    Render()->SetClothEnabled(true);
    const std::uint32_t slot = 5, clothSlot = slot + Zel::Actor::kPartCount;
    const ZelModelGen::WrittenFile part =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(slot));
    const ZelModelGen::WrittenFile skirt =
        ZelModelGen::WriteClothGeometryFile(ZelModelGen::ActorFigureSkirt());
    struct Kind {
        const char* extension;
        std::filesystem::path folder;
    };
    const Kind kinds[] = {{".bp3", std::filesystem::current_path()},
                          {".bp5", above_ / "newbpoutput"}};
    const Road roads[] = {Road::Direct, Road::Queued, Road::Task};
    int serial = 0;
    for (const Kind& kind : kinds)
        for (Road road : roads) {
            SCOPED_TRACE(std::string(kind.extension) + " " + RoadName(road));
            Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
            ZelI::IActor* actor = Make(false);
            ASSERT_NE(actor, nullptr);
            std::vector<Damage> damages = Damages(skirt, road == Road::Direct ? 101 : 233);
            damages.push_back({"whole", skirt.bytes});
            for (const Damage& d : damages) {
                const std::string base = "cl" + std::to_string(serial++);
                const std::string name = base + kind.extension;
                const std::string cloth = base + "_cloth" + kind.extension;
                ASSERT_TRUE(SaveBytes(kind.folder / name, part.bytes));
                ASSERT_TRUE(SaveBytes(kind.folder / cloth, d.bytes));
                EXPECT_TRUE(Put(*actor, road, static_cast<std::int32_t>(slot), name)) << d.what;
                EXPECT_EQ(ListedPartMeshes(*actor, name, slot), 1u) << d.what;
                const std::uint32_t cloths = ListedPartMeshes(*actor, cloth, clothSlot);
                EXPECT_LE(cloths, 1u) << d.what;
                if (d.what == "whole") {
                    EXPECT_EQ(cloths, 1u);
                }
                Render()->StepPhysics(16);
                Frame(*actor);
                Render()->StepPhysics(16);
                Frame(*actor);
                if (HasFailure())
                    break;
            }
            actor->Release();
            DrainWorker(*Render());
            if (HasFailure())
                break;
        }
    Render()->SetPhysicsEnabled(0);
}

// Damaged actions an actor is given, from the action tree through the host's LoadAction (their own
// compressed files) or as shared actions (with binary files preferred, from the action library of
// their name): each that does not decode whole is refused, its channel keeps playing what it
// played, and the actor draws; a whole action loads and plays afterwards.
TEST_F(DamagedCharacterKindsTest, DamagedTreeActionsAreRefusedOnEveryRoad) {
    struct Family {
        const char* prefix;
        const char* extension;  // the file written; the action's name is "<id>.ac6"
        bool shared;            // added as a shared action; else an item of the tree
        ZelModelGen::WrittenFile whole;
    };
    const Family families[] = {
        {"c", ".ac6", false,
         ZelModelGen::WriteCompressedActionFile(ZelModelGen::ActorWalkAction())},
        {"l", ".at3", true, ZelModelGen::WriteActionLibraryFile(ZelModelGen::WalkAction())},
    };
    struct Item {
        std::string id;
        std::string what;
        bool shared;
    };
    std::vector<Item> ids;
    std::string items;
    for (const Family& family : families) {
        std::vector<Damage> damages = Damages(family.whole, 1);
        damages.push_back({"whole", family.whole.bytes});
        for (const Damage& d : damages) {
            const std::string id = family.prefix + std::to_string(ids.size());
            ASSERT_TRUE(SaveBytes(id + family.extension, d.bytes));
            if (!family.shared)
                items += "<Item id=\"" + id + "\" file=\"" + id + ".ac6\"/>";
            ids.push_back({id, std::string(family.extension) + " " + d.what, family.shared});
        }
    }
    for (const char* figure : {"boy_fig.fig", "girl_fig.fig"})
        std::ofstream(std::string(figure) + ".xml", std::ios::binary)
            << "<DANCE><FigNode RootFigFileName=\"" << figure << "\"/><ActionNode>"
            << "<Item id=\"walk\" file=\"walk.ac6\"/>" << items << "</ActionNode></DANCE>";
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    Render()->SetPreferBinaryFiles(true);
    ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
    ASSERT_NE(shared, nullptr);
    const Road roads[] = {Road::Direct, Road::Queued};
    for (Road road : roads) {
        SCOPED_TRACE(RoadName(road));
        Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
        ZelI::IActor* actor = Make(false);
        ASSERT_NE(actor, nullptr);
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        for (const Item& item : ids) {
            EXPECT_EQ(channel->PlayAction("walk", true), 0) << item.what;
            const std::string name = item.shared ? item.id + ".ac6" : item.id;
            const bool loaded = item.shared ? shared->AddAction(actor, name.c_str(), false)
                                            : Render()->LoadAction(name.c_str(), actor);
            if (item.what.ends_with(" whole")) {
                EXPECT_TRUE(loaded) << item.what;
            }
            EXPECT_EQ(channel->PlayAction(name.c_str(), true), loaded ? 0 : 1) << item.what;
            Frame(*actor);
            // Queued behind the walk and in a sequence with it, it plays or is passed over.
            EXPECT_EQ(channel->PlayAction("walk", false), 0) << item.what;
            channel->SetNextAction(name.c_str(), true);
            Frame(*actor);
            const char* const sequence[] = {name.c_str(), "walk", name.c_str()};
            channel->PlaySequence(sequence, 3, true);
            Frame(*actor);
            Frame(*actor);
            if (HasFailure())
                break;
        }
        channel->Release();
        actor->Release();
        DrainWorker(*Render());
        if (HasFailure())
            break;
    }
}

// Part names of no part file (no base name, only an extension, a folder, format directives, too
// long for a queued load's record) put on each slot kind of both actors, on every road: each is
// refused, nothing is worn or listed under the name, and the actor takes a whole part afterwards.
TEST_F(DamagedCharacterKindsTest, PartNamesOfNoFileAreRefusedOnEveryRoad) {
    std::filesystem::create_directories("folder.bp3");
    std::filesystem::create_directories(above_ / "newbpoutput" / "folder.bp5");
    const std::string names[] = {
        "bp3", "bp5", ".bp5", "BP4", "..bp3", "c:bp5", "/.bp3", "folder.bp3", "folder.bp5",
        "%s%s%n.bp5", "part0", "part0.bp3/", std::string(300, 'a') + ".bp5",
        std::string(300, 'a') + ".bp3",
    };
    const Road roads[] = {Road::Direct, Road::Queued, Road::Task};
    for (bool newer : {false, true})
        for (Road road : roads) {
            SCOPED_TRACE(std::string(newer ? "new " : "") + RoadName(road));
            Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
            ZelI::IActor* actor = Make(newer);
            ASSERT_NE(actor, nullptr);
            for (const std::string& name : names) {
                if (road == Road::Task) {
                    const std::int32_t id = actor->SetBodyPartEx(0, name.c_str(), 0);
                    if (id > 0)
                        DrainWorker(*Render());
                } else {
                    EXPECT_FALSE(actor->SetBodyPart(0, name.c_str())) << name.substr(0, 20);
                }
                EXPECT_NE(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0), name)
                    << name.substr(0, 20);
                EXPECT_EQ(ListedPartMeshes(*actor, name, 0), 0u) << name.substr(0, 20);
                Frame(*actor);
            }
            const char* whole = newer ? "part0.bp4" : "part0.bp3";
            EXPECT_TRUE(Put(*actor, road, 0, whole));
            EXPECT_EQ(ListedPartMeshes(*actor, whole, 0), 1u);
            actor->Release();
            DrainWorker(*Render());
            if (HasFailure())
                return;
        }
}

// A queued load of a damaged part whose actor the host releases before the worker ran it, at
// each priority: the pool's next actor wears nothing of it, and it takes the whole part.
TEST_F(DamagedCharacterKindsTest, AQueuedDamagedPartOfAReleasedActorLeavesNothing) {
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0));
    struct Kind {
        const char* extension;
        bool newer;
    };
    const Kind kinds[] = {{".bp3", false}, {".bp4", true}, {".bp5", false}};
    int serial = 0;
    for (const Kind& kind : kinds)
        for (std::int32_t priority : {0, 1, 2}) {
            SCOPED_TRACE(std::string(kind.extension) + " " + std::to_string(priority));
            const std::filesystem::path folder = std::string(kind.extension) == ".bp5"
                                                     ? above_ / "newbpoutput"
                                                     : std::filesystem::current_path();
            const std::string name = "rel" + std::to_string(serial++) + kind.extension;
            ASSERT_TRUE(SaveBytes(folder / name, {whole.bytes.begin(),
                                                  whole.bytes.begin() + whole.bytes.size() / 2}));
            ZelI::IActor* actor = Make(kind.newer);
            ASSERT_NE(actor, nullptr);
            EXPECT_GT(actor->SetBodyPartEx(0, name.c_str(), priority), 0);
            actor->Release();
            DrainWorker(*Render());
            ZelI::IActor* next = Make(kind.newer);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(ListedPartMeshes(*next, name, 0), 0u);
            EXPECT_NE(Zel::UnwrapInterface<Zel::Actor>(next)->GetBodyPartName(0), name);
            const std::string part = std::string("part0") + (kind.newer ? ".bp4" : ".bp3");
            EXPECT_TRUE(next->SetBodyPart(0, part.c_str()));
            Frame(*next);
            next->Release();
            DrainWorker(*Render());
        }
}

// The material description of a whole ".bp5" part damaged (cut short, its colour not a number or
// infinite): the part is worn with the materials that could be made, and the actor draws.
TEST_F(DamagedCharacterKindsTest, ABp5PartWithADamagedDescriptionIsWornAndDrawn) {
    const ZelModelGen::WrittenFile part =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0));
    int serial = 0;
    for (Road road : {Road::Direct, Road::Queued, Road::Task}) {
        SCOPED_TRACE(RoadName(road));
        Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
        ZelI::IActor* actor = Make(false);
        ASSERT_NE(actor, nullptr);
        for (const char* damage : {"cut", "nan", "inf", "-1e39"}) {
            const std::string base = "desc" + std::to_string(serial++);
            std::string text = ZelModelGen::ActorPartDescription(base, 0);
            const std::size_t diffuse = text.find("Diffuse");
            ASSERT_NE(diffuse, std::string::npos);
            if (std::string(damage) == "cut")
                text.resize(diffuse);
            else
                text.replace(text.find('"', diffuse) + 1, 1, damage);
            std::ofstream(above_ / "newbpoutput" / (base + ".xml"), std::ios::binary) << text;
            ASSERT_TRUE(SaveBytes(above_ / "newbpoutput" / (base + ".bp5"), part.bytes));
            EXPECT_TRUE(Put(*actor, road, 0, base + ".bp5")) << damage;
            EXPECT_EQ(ListedPartMeshes(*actor, base + ".bp5", 0), 1u) << damage;
            const ULONGLONG before = DrawCalls();
            Frame(*actor);
            EXPECT_GT(DrawCalls(), before) << damage;
        }
        actor->Release();
        DrainWorker(*Render());
    }
}

// Template parts of the snapshots damaged (each cut in half, the face part's bytes flipped): the
// templates are built of what loads, an actor's snapshot is taken, and the actor draws after it.
TEST_F(DamagedCharacterKindsTest, ASnapshotOverDamagedTemplatePartsLeavesTheActorDrawable) {
    const std::filesystem::path resources = Zel::GetResourcesRoot();
    std::filesystem::create_directories(resources / "media/shaders/role/output");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles()) {
        std::vector<std::uint8_t> bytes = f.file.bytes;
        if (f.name.ends_with("001001.BP3"))
            for (std::uint8_t& b : bytes)
                b ^= 0x5A;
        else if (f.name.ends_with(".BP3"))
            bytes.resize(bytes.size() / 2);
        ASSERT_TRUE(SaveBytes(resources / f.name, bytes)) << f.name;
    }
    for (Road road : {Road::Direct, Road::Queued}) {
        SCOPED_TRACE(RoadName(road));
        Render()->DoCommand(17, road == Road::Direct ? "false" : "true", 0, nullptr, 0);
        ZelI::IActor* actor = Make(false);
        ASSERT_NE(actor, nullptr);
        for (std::int32_t n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        EXPECT_EQ(actor->RenderSnapshot(24, 16, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0,
                                        0, 0, 0),
                  1);
        const ULONGLONG before = DrawCalls();
        Frame(*actor);
        EXPECT_GT(DrawCalls(), before);
        actor->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
