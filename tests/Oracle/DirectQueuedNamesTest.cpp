// Direct and queued modes agree over the names and files a host hands its creations and loads:
// a file named in upper case, with backslashes, through "..", with bytes outside ASCII or with
// "%" signs, by a path longer than a loading task's record holds, by a name too long for any
// file, and files cut short at points all along them. Each row runs through three roads, each in
// a folder of its own so that no cache answers for the file: the call in direct mode, the same
// call in queued mode (DoCommand 17) and the call's queued form (CreateModelAsyn, QueueNamedTask,
// SetBodyPartEx, ...). The host compares the answer, the object made, the failure code, the frame
// it draws, and the entities, tasks and live actors left once the queue drained and the object
// was released.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ModeParityFixture.h"

namespace ZelTest {
namespace {

// What a host makes or loads from a file, and where that file sits among the recipe's files.
enum class Load { Model, Actor, NewActor, Library, Level, Part };

const char* LoadName(Load load) {
    switch (load) {
        case Load::Model: return "model";
        case Load::Actor: return "actor";
        case Load::NewActor: return "NewActor";
        case Load::Library: return "library";
        case Load::Level: return "level";
        case Load::Part: return "body part";
    }
    return "";
}

enum class Road { Direct, Queued, QueuedForm };

// How the host names the file.
enum class Naming { AsWritten, UpperCase, Backslash, ThroughParent, NonAscii, Percent,
                    OverRecord, TooLong };
constexpr Naming kNamings[] = {Naming::AsWritten, Naming::UpperCase,  Naming::Backslash,
                               Naming::ThroughParent, Naming::NonAscii, Naming::Percent,
                               Naming::OverRecord, Naming::TooLong};
const char* NamingName(Naming naming) {
    constexpr const char* kNames[] = {"as written", "upper case",         "backslash",
                                      "through ..", "non-ASCII",          "with % signs",
                                      "over a task record", "too long"};
    return kNames[static_cast<int>(naming)];
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What one road left the host with.
struct Outcome {
    bool refused = false;  // the queued form queued nothing
    std::string answer;    // the call's answer, the object made or not, the failure code
    std::string frame;     // what the object (the actor, for a part) draws
    std::string left;      // the counts once it is released and the queue drained
};

class DirectQueuedNamesTest : public ModeParityTest {
protected:
    // A folder of its own with the recipes' files: a cube, an actor, a level and a library.
    std::string WriteFolder() {
        const std::string folder =
            (std::filesystem::current_path() / ("dqn_" + std::to_string(++runs_))).string();
        ZelModelGen::RecipeOptions options;
        options.meshCount = 1;
        options.wide = false;
        options.tiles = 2;
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        for (const char* recipe : {"cube", "actor", "skinned", "morph", "level"})
            EXPECT_TRUE(ZelModelGen::SaveRecipe(recipe, folder, options, files, error)) << error;
        std::ofstream(folder + "/lib.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                   "dqn" + std::to_string(runs_) + "_m", "../resources/textures/checker.png",
                   false)});
        return folder;
    }

    static const char* FileOf(Load load) {
        switch (load) {
            case Load::Model: return "cube.dm3";
            case Load::Actor:
            case Load::NewActor: return "actor.act";
            case Load::Library: return "lib.xml";
            case Load::Level: return "grid.xml";
            case Load::Part: return "part1.bp3";
        }
        return "";
    }

    // The name the host hands over for the file of the folder, the copies it needs made. A body
    // part is named from the actor's folder.
    static std::string NameFor(const std::string& folder, const std::string& file, Naming naming,
                               bool part) {
        const std::string base = part ? std::string() : folder + "/";
        switch (naming) {
            case Naming::AsWritten:
                return base + file;
            case Naming::UpperCase: {
                std::string upper = file;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return base + upper;
            }
            case Naming::Backslash:
                return folder + "\\" + file;
            case Naming::ThroughParent:
                std::filesystem::create_directories(folder + "/sub");
                return folder + "/sub/../" + file;
            case Naming::NonAscii:
                std::filesystem::copy_file(folder + "/" + file, folder + "/\xc3\xa4" + file);
                return base + "\xc3\xa4" + file;
            case Naming::Percent:
                std::filesystem::copy_file(folder + "/" + file, folder + "/%s%n%x" + file);
                return base + "%s%n%x" + file;
            case Naming::OverRecord: {
                std::string deep = folder;
                while (deep.size() < 300) deep += "/" + std::string(40, 'd');
                std::filesystem::create_directories(deep);
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    if (entry.is_regular_file())
                        std::filesystem::copy_file(entry.path(),
                                                   deep + "/" + entry.path().filename().string());
                return deep + "/" + file;
            }
            case Naming::TooLong:
                return base + std::string(300, 'x') + file;
        }
        return file;
    }

    // The load of the file by that name on one road, in a folder of its own.
    Outcome Run(Load load, Road road, const std::string& folder, const std::string& name) {
        Outcome out;
        ZelI::IActor* actor = nullptr;
        if (load == Load::Part) {
            actor = Render()->CreateActor((folder + "/actor.act").c_str(), 0, 0);
            EXPECT_NE(actor, nullptr);
            if (!actor)
                return out;
        }
        const std::vector<long long> before = Counts();
        Render()->GetLastErrorCode();  // read and cleared: the code this load leaves is its own
        Queued(road == Road::Queued);
        ZelI::IMoveObject* made = nullptr;
        ZelI::IModel* model = nullptr;
        ZelI::IActor* slotActor = nullptr;
        ZelI::ILevel* level = nullptr;
        ZelI::IMoveObject* handed = nullptr;  // a level answered at once by its queued form
        std::int64_t id = 0;
        std::string answer;
        if (road == Road::QueuedForm) {
            switch (load) {
                case Load::Model:
                    id = Render()->CreateModelAsyn(name.c_str(), &model, 0);
                    break;
                case Load::Actor:
                    id = Render()->CreateActorAsyn(name.c_str(), &slotActor, 0, 0);
                    break;
                case Load::NewActor:
                    id = Render()->CreateNewActorAsyn(name.c_str(), &slotActor, 0, 0);
                    break;
                case Load::Library:
                    id = Render()->QueueNamedTask(name.c_str(), 0, 0, 0);
                    break;
                case Load::Level:
                    handed = Render()->CreateAndLoadLevelEx(
                        name.c_str(), reinterpret_cast<std::intptr_t>(&level), 0);
                    id = handed ? 1 : 0;
                    break;
                case Load::Part:
                    id = actor->SetBodyPartEx(1, name.c_str(), 0);
                    if (id < 0)
                        id = 0;
                    break;
            }
            out.refused = id == 0;
            DrainWorker(*Render());
            made = model ? static_cast<ZelI::IMoveObject*>(model)
                   : slotActor ? static_cast<ZelI::IMoveObject*>(slotActor)
                               : static_cast<ZelI::IMoveObject*>(level);
            if (load == Load::Library && id != 0)
                answer = Render()->GetTaskState(static_cast<std::uint32_t>(id)) == 0 ? "true"
                                                                                     : "false";
            if (load == Load::Part)
                answer = id != 0 && Render()->GetTaskState(static_cast<std::uint32_t>(id)) == 0
                             ? "true"
                             : "false";
        } else {
            switch (load) {
                case Load::Model:
                    made = Render()->CreateModel(name.c_str(), 0);
                    break;
                case Load::Actor:
                    made = Render()->CreateActor(name.c_str(), 0, 0);
                    break;
                case Load::NewActor:
                    made = Render()->CreateNewActor(name.c_str(), 0);
                    break;
                case Load::Library:
                    answer = Render()->LoadMaterialLib(name.c_str(), 0) ? "true" : "false";
                    break;
                case Load::Level:
                    made = Render()->CreateAndLoadLevel(name.c_str());
                    break;
                case Load::Part:
                    answer = actor->SetBodyPart(1, name.c_str()) ? "true" : "false";
                    break;
            }
        }
        Queued(false);
        DrainWorker(*Render());
        out.answer = answer + (made ? " object" : " no object");
        out.frame = FrameOf({made ? made : actor}, 8.0f);
        if (road != Road::QueuedForm)
            out.answer += ", code " + std::to_string(Render()->GetLastErrorCode());
        if (made)
            made->Release();
        else if (handed)
            handed->Release();
        DrainWorker(*Render());
        out.left = Left(before);
        if (actor)
            actor->Release();
        DrainWorker(*Render());
        return out;
    }

    // What stays once the object went: entities, tasks, live actors and geometries. Materials and
    // textures stay loaded by design and are shared between the rows' folders.
    std::string Left(const std::vector<long long>& before) {
        const std::vector<long long> now = Counts();
        std::ostringstream out;
        out << "entities " << now[0] - before[0] << ", tasks " << now[1] - before[1]
            << ", level geometries " << now[3 + 2] - before[3 + 2] << ", live actors "
            << now[3 + 4] - before[3 + 4] << ", geometries " << now[3 + 5] - before[3 + 5]
            << ", part geometries " << now[3 + 6] - before[3 + 6];
        return out.str();
    }

    // The three roads agree on a row; the queued form may refuse a name over its task record,
    // and then leaves nothing.
    Outcome CheckRow(Load load, const std::function<std::string(const std::string&)>& nameIn,
                  bool overRecord, const std::string& row) {
        SCOPED_TRACE(std::string(LoadName(load)) + ", " + row);
        std::vector<Outcome> outcomes;
        for (const Road road : {Road::Direct, Road::Queued, Road::QueuedForm}) {
            const std::string folder = WriteFolder();
            outcomes.push_back(Run(load, road, folder, nameIn(folder)));
        }
        const Outcome& direct = outcomes[0];
        EXPECT_EQ(outcomes[1].answer, direct.answer) << "queued mode";
        EXPECT_EQ(outcomes[1].frame, direct.frame) << "queued mode";
        EXPECT_EQ(outcomes[1].left, direct.left) << "queued mode";
        const Outcome& form = outcomes[2];
        if (form.refused) {
            EXPECT_TRUE(overRecord) << "the queued form refused the name";
            EXPECT_EQ(form.left, Left(Counts())) << "the queued form";
            return direct;
        }
        // The direct answer's failure code is the queued form's task state, not compared here.
        EXPECT_EQ(form.answer, direct.answer.substr(0, direct.answer.find(", code")))
            << "the queued form";
        EXPECT_EQ(form.frame, direct.frame) << "the queued form";
        EXPECT_EQ(form.left, direct.left) << "the queued form";
        return direct;
    }

    int runs_ = 0;
};

TEST_F(DirectQueuedNamesTest, EveryWayOfNamingAFileLoadsAlikeOnEveryRoad) {
    for (const Load load :
         {Load::Model, Load::Actor, Load::NewActor, Load::Library, Load::Level, Load::Part})
        for (const Naming naming : kNamings) {
            const Outcome direct = CheckRow(
                load,
                [&](const std::string& folder) {
                    return NameFor(folder, FileOf(load), naming, load == Load::Part);
                },
                naming == Naming::OverRecord || naming == Naming::TooLong, NamingName(naming));
            // The file named whole loads: the rows compare loads, not refusals alone.
            if (naming != Naming::UpperCase && naming != Naming::OverRecord &&
                naming != Naming::TooLong) {
                EXPECT_TRUE(direct.answer.rfind("true", 0) == 0 ||
                            direct.answer.rfind(" object", 0) == 0)
                    << LoadName(load) << ": " << direct.answer;
            }
        }
}

// Each kind of file cut short at points all along it (its first byte, its last, and between):
// every road refuses it, or makes the same object of it.
TEST_F(DirectQueuedNamesTest, AFileCutShortAnywhereLoadsAlikeOnEveryRoad) {
    struct Kind {
        Load load;
        const char* file;
    };
    const Kind kinds[] = {{Load::Model, "cube.dm3"},     {Load::Model, "skinned.chr"},
                          {Load::Model, "skinned.ch3"},  {Load::Model, "morph.an3"},
                          {Load::Library, "lib.xml"},    {Load::Level, "grid.mesh"},
                          {Load::Part, "part1.bp3"}};
    for (const Kind& kind : kinds) {
        std::size_t size = 0;
        {
            const std::string folder = WriteFolder();
            size = ReadWhole(folder + "/" + kind.file).size();
        }
        ASSERT_GT(size, 4u) << kind.file;
        for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, size / 4, size / 2,
                                      size * 3 / 4, size - 1}) {
            // The file cut under its own name; a level names its cut mesh from its description.
            const auto cutIn = [&](const std::string& folder) {
                const std::string whole = ReadWhole(folder + "/" + kind.file);
                std::ofstream(folder + "/cut_" + kind.file, std::ios::binary)
                    << whole.substr(0, cut);
                if (kind.load == Load::Level) {
                    std::string description = ReadWhole(folder + "/grid.xml");
                    for (std::size_t at = description.find("grid.mesh"); at != std::string::npos;
                         at = description.find("grid.mesh", at + 13))
                        description.replace(at, 9, "cut_grid.mesh");
                    std::ofstream(folder + "/cut_grid.xml", std::ios::binary) << description;
                    return folder + "/cut_grid.xml";
                }
                return kind.load == Load::Part ? "cut_" + std::string(kind.file)
                                               : folder + "/cut_" + kind.file;
            };
            CheckRow(kind.load, cutIn, false,
                     std::string(kind.file) + " cut to " + std::to_string(cut) + " of " +
                         std::to_string(size));
        }
    }
}

}  // namespace
}  // namespace ZelTest
