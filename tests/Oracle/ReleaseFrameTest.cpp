// Frames of generated scenes that must agree with a frame drawn before or with a scene built
// otherwise: a frame drawn again with nothing changed is the same frame, and an object the host
// releases between two frames leaves the frame of the same scene built without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class ReleaseFrameTest : public OracleSceneTest {
protected:
    // Over the seeds' cases where applies holds, the frames first and second draw.
    void ExpectSameFrames(std::uint32_t fixedSeeds, const std::string& what,
                          const std::function<bool(const OracleCase&)>& applies,
                          const FrameOf& first, const FrameOf& second) {
        OracleSceneTest::ExpectSameFrames(
            fixedSeeds, what, "/tmp/zel_release_seed", [](OracleCase c) { return c; }, applies,
            first, second);
    }

    // The decal made on the case's model i, or -1.
    static int DecalOf(const OracleCase& c, std::size_t i) {
        if (!c.objects[i].decal)
            return -1;
        int decal = 0;
        for (std::size_t k = 0; k < i; ++k) decal += c.objects[k].decal;
        return decal;
    }
};

template <class T>
void ReleaseFirst(std::vector<T*>& list) {
    list.front()->Release();
    list.erase(list.begin());
}

TEST_F(ReleaseFrameTest, AFrameDrawnAgainWithNothingChangedIsTheSameFrame) {
    ExpectSameFrames(
        4, "a frame and the same frame drawn again", [](const OracleCase&) { return true; },
        [this](const OracleCase& c, const std::string& save) { return CaseFrame(c, {}, save); },
        [this](const OracleCase& c, const std::string& save) {
            return CaseFrame(c, [](Made&) {}, save);
        });
}

TEST_F(ReleaseFrameTest, AReleasedObjectLeavesTheFrameOfTheSceneBuiltWithoutIt) {
    // One object a host releases between two frames: whether the case holds it, the case built
    // without it, and its release from what was made (taken out of the frame's lists too).
    struct Released {
        const char* what;
        std::function<bool(const OracleCase&)> holds;
        std::function<OracleCase(const OracleCase&)> without;
        std::function<void(const OracleCase&, Made&)> release;
    };
    const Released rows[] = {
        {"the last model released (with its decal)",
         [](const OracleCase& c) { return !c.objects.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.objects.pop_back();
             return s;
         },
         [](const OracleCase& c, Made& made) {
             const int decal = DecalOf(c, c.objects.size() - 1);
             if (decal >= 0) {
                 made.decals[std::size_t(decal)]->Release();
                 made.decals.erase(made.decals.begin() + decal);
             }
             made.models.back()->Release();
             made.models.pop_back();
         }},
        {"the first model's decal released",
         [](const OracleCase& c) { return !c.objects.empty() && c.objects.front().decal; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.objects.front().decal = false;
             return s;
         },
         [](const OracleCase&, Made& made) { ReleaseFirst(made.decals); }},
        {"the first billboard released", [](const OracleCase& c) { return !c.boards.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.boards.erase(s.boards.begin());
             return s;
         },
         [](const OracleCase&, Made& made) { ReleaseFirst(made.boards); }},
        {"the first lamp released", [](const OracleCase& c) { return !c.lamps.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.lamps.erase(s.lamps.begin());
             return s;
         },
         [](const OracleCase&, Made& made) { ReleaseFirst(made.lamps); }},
        {"the light of the case's pipe released", [](const OracleCase& c) { return c.light != 0; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.light = 0;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.light->Release();
             made.light = nullptr;
         }},
        {"the dressed actor released", [](const OracleCase& c) { return c.actor; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.actor = false;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.actor->Release();
             made.actor = nullptr;
         }},
        {"the skinned model released", [](const OracleCase& c) { return c.skinned; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.skinned = false;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.skinned->Release();
             made.skinned = nullptr;
         }},
        {"the level released (with the decal on it)",
         [](const OracleCase& c) { return c.level && !c.secondLevel; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.level = s.levelDecal = false;
             return s;
         },
         [](const OracleCase& c, Made& made) {
             // The level's decal is made after the models'.
             if (c.levelDecal) {
                 made.decals.back()->Release();
                 made.decals.pop_back();
             }
             made.level->Release();
             made.level = nullptr;
         }},
        {"the first particle run's buffer released and its material unpinned",
         [](const OracleCase& c) { return !c.runs.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.runs.erase(s.runs.begin());
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.runs.front().vb->Release();
             if (made.runs.front().material)
                 made.runs.front().material->Unpin();
             made.runs.erase(made.runs.begin());
         }},
        {"the second level released", [](const OracleCase& c) { return c.level && c.secondLevel; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.secondLevel = false;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.secondLevel->Release();
             made.secondLevel = nullptr;
         }},
    };
    for (const Released& row : rows)
        ExpectSameFrames(
            6, row.what, row.holds,
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(row.without(c), [](Made&) {}, save);
            },
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(c, [&](Made& made) { row.release(c, made); }, save);
            });
}

}  // namespace
}  // namespace ZelTest
