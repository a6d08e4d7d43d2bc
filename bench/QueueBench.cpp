// The render queue next to a brute-force batcher, and the transparent group's sort next to a
// plain sort, on the same pieces in the same iterations.
//
// Queueing: 5,000 sub-entities (1,000 entities of five pieces) of 50 two-pass materials, each
// queued unlit and once per light for 4 lights in one filing session (as a pipe files them, each
// piece's placement kept once), then every list walked and the queue emptied.
// The anchor files the same (group, slot, light, pass, piece) records into one vector, sorts it
// by the first four (stable, so each list keeps queue order) and walks the runs: what a queue
// without per-slot, per-light, per-pass batches must do each frame. Both sides fold every list
// (its key and its pieces in order) into a digest, which must agree.
//
// Frame copies: 1,000 pieces, one in five a cloth-like piece whose mesh its updates rewrite (600
// vertices of 8 floats), each tinted and colour-shifted, filed by two pipes (two sessions with
// their views, as two pipes processed in one frame), then every entry walked for the shape and
// colours its draw takes. The anchor copies each piece's shape and colours once per pipe into
// plain vectors, what filing without sharing must do. Both fold every draw's view, shape and
// colours into a digest, which must agree.
//
// Transparent order: 10,000 blended pieces at scattered depths, sorted far to near along the
// camera by the group from the box centres it kept when they were filed, next to computing the
// same depths from the boxes as filing left them and std::stable_sort. Both orders must be equal.
#include <benchmark/benchmark.h>

#include "BenchRun.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "PairedTiming.h"
#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/RenderableGroup.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Math/AABB.h"
#include "tests/Entity/Material/MaterialFakes.h"

namespace {

using namespace Zel;

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// One list: its key, then its pieces in order. Lists are summed, so their order does not count.
std::uint64_t ListDigest(std::uint32_t group, std::int32_t slot, const Light* light,
                         const Pass* pass, const Renderable* const* pieces, std::size_t count) {
    std::uint64_t h =
        Mix(Mix(Mix(group, std::uint64_t(slot)), reinterpret_cast<std::uintptr_t>(light)),
            reinterpret_cast<std::uintptr_t>(pass));
    for (std::size_t i = 0; i < count; ++i) h = Mix(h, reinterpret_cast<std::uintptr_t>(pieces[i]));
    return h;
}

// A mesh whose model's updates rewrite its shape, as a cloth's: the frame files a copy of it.
class RewrittenMesh final : public Mesh {
public:
    explicit RewrittenMesh(std::uint32_t vertices)
        : Mesh(nullptr, true, true), shape_(std::size_t(vertices) * 8) {}
    std::span<const float> GetDrawnShape() const override { return shape_; }
    // The update: every float moves a little.
    void Step(float by) {
        for (float& v : shape_) v += by;
    }

private:
    std::vector<float> shape_;
};

// The scenes the benchmarks draw from.
struct Scene {
    Globals* globals = Globals::GetSingleton();
    SceneManager& scene = *globals->GetSceneManager();
    // A program that is loaded and draws nothing: the queue only asks whether it is ready.
    ZelTest::FakeProgram program{nullptr, "ready", 0};
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<Entity*> entities;
    std::vector<Light*> lights;

    // Every clothEvery-th piece is drawn from a RewrittenMesh of clothVertices (none for 0).
    Scene(std::uint32_t entityCount, std::uint32_t piecesPerEntity, std::uint32_t materialCount,
          std::uint32_t passCount, bool blended, std::uint32_t lightCount,
          std::uint32_t clothEvery = 0, std::uint32_t clothVertices = 0) {
        program.SetLoadSucceeded(true);
        for (std::uint32_t m = 0; m < materialCount; ++m) {
            char name[16];
            std::snprintf(name, sizeof name, "m%u", m);
            auto material = std::make_unique<Material>(nullptr, name, "Material", 0);
            for (std::uint32_t p = 0; p < passCount; ++p) {
                Pass* pass = material->CreatePass(p);
                if (blended)
                    pass->renderState.flags |= RSF_ALPHA_BLEND;
            }
            material->flags = MF_LIT;
            material->firstSettingWord = 4 + m % 4;  // per-light slots 4..7
            material->techniqueCode = m % 4;         // unlit slots 0..3
            material->SetProgram(&program);
            materials.push_back(std::move(material));
        }
        for (std::uint32_t l = 0; l < lightCount; ++l) lights.push_back(scene.CreateLight(1));
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-500.0f, 500.0f);
        Factory<SubEntity>* pieces = globals->GetSubEntityFactory();
        std::uint32_t next = 0;
        for (std::uint32_t e = 0; e < entityCount; ++e) {
            Entity* entity = scene.CreateEntity();
            const float position[3] = {place(random), place(random), place(random)};
            entity->SetPosition(position);
            for (std::uint32_t p = 0; p < piecesPerEntity; ++p) {
                std::unique_ptr<Mesh> mesh;
                if (clothEvery != 0 && next % clothEvery == 0)
                    mesh = std::make_unique<RewrittenMesh>(clothVertices);
                else
                    mesh = std::make_unique<Mesh>(nullptr, true, true);
                mesh->GetIndexData()->SetIndexCount(3);
                SubEntity* piece = pieces->Acquire();
                piece->SetOwner(entity);
                piece->SetMesh(mesh.get());
                piece->SetMaterial(materials[next++ % materialCount].get());
                entity->AppendSubEntity(piece);
                meshes.push_back(std::move(mesh));
            }
            entities.push_back(entity);
        }
    }
    ~Scene() {
        scene.GetRenderQueue()->ClearAll();
        scene.ReleaseAllEntities();
        scene.DestroyAllLights();
        meshes.clear();
        materials.clear();
    }
};

// Every list of the queue's solid groups, walked; pieces counts the entries of every list.
std::uint64_t WalkQueue(const RenderQueue& queue, std::size_t& pieces) {
    std::uint64_t digest = 0;
    pieces = 0;
    for (std::uint32_t id = 0; id < RENDER_GROUP_COUNT; ++id) {
        const auto* group = dynamic_cast<const RenderableGroupSolid*>(queue.FindGroup(id));
        if (!group)
            continue;
        group->ForEachList([&](std::int32_t slot, const Light* light, const RenderableList& list) {
            digest += ListDigest(id, slot, light, list.pass, list.renderables.data(),
                                 list.renderables.size());
            pieces += list.renderables.size();
        });
    }
    return digest;
}

struct Record {
    std::uint32_t group;
    std::int32_t slot;
    const Light* light;
    const Pass* pass;
    const Renderable* piece;
};

// The brute-force batcher: every pass of every queued piece as a record, sorted into runs. It
// asks each piece what the queue asks (visible owner, index data, material, ready program, a
// visible light) so that both sides do the same per-piece work and differ only in the batching.
std::uint64_t BruteForce(const Scene& s, std::vector<Record>& records,
                         std::vector<const Renderable*>& run) {
    records.clear();
    const auto file = [&](const Entity& entity, const Light* light) {
        if (!entity.IsVisible() || (light && !light->IsVisible()))
            return;
        for (SubEntity* piece : entity.GetSubEntities()) {
            Material* material = piece->HasIndexData() ? piece->GetMaterial() : nullptr;
            if (!material || !material->IsProgramReady())
                continue;
            const std::uint32_t group =
                light ? RENDER_GROUP_ENTITY_PER_LIGHT : RENDER_GROUP_ENTITY_UNLIT;
            const std::uint32_t slot =
                light ? material->GetPerLightSlot() : material->GetUnlitSlot();
            for (const Pass* pass : material->GetPasses())
                records.push_back({group, std::int32_t(slot), light, pass, piece});
        }
    };
    for (const Entity* entity : s.entities) file(*entity, nullptr);
    for (const Light* light : s.lights)
        for (const Entity* entity : s.entities) file(*entity, light);
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.group, a.slot, a.light, a.pass) <
               std::tie(b.group, b.slot, b.light, b.pass);
    });
    std::uint64_t digest = 0;
    for (std::size_t i = 0; i < records.size();) {
        const Record& first = records[i];
        run.clear();
        std::size_t j = i;
        for (; j < records.size() && records[j].group == first.group &&
               records[j].slot == first.slot && records[j].light == first.light &&
               records[j].pass == first.pass;
             ++j)
            run.push_back(records[j].piece);
        digest +=
            ListDigest(first.group, first.slot, first.light, first.pass, run.data(), run.size());
        i = j;
    }
    return digest;
}

void BM_QueueAndWalk(benchmark::State& state) {
    Scene s(1000, 5, 50, 2, false, 4);
    RenderQueue& queue = *s.scene.GetRenderQueue();
    std::vector<Record> records;
    std::vector<const Renderable*> run;
    std::uint64_t own = 0, anchor = 0;
    std::size_t ownPieces = 0;
    BenchPair::Times times;
    for (auto _ : state) {
        times.Run(
            state,
            [&] {
                // As a pipe files its pieces: one session, each piece's placement read once.
                queue.BeginFiling();
                for (Entity* entity : s.entities)
                    entity->AddSubEntitiesToQueue(&queue, nullptr, nullptr);
                for (Light* light : s.lights)
                    for (Entity* entity : s.entities)
                        entity->AddSubEntitiesForLight(&queue, light, nullptr);
                queue.EndFiling();
                own = WalkQueue(queue, ownPieces);
                queue.ClearAll();
            },
            [&] { anchor = BruteForce(s, records, run); });
        if (own != anchor) {
            std::fprintf(stderr, "the queue's lists hold %zu pieces, the brute-force batches %zu\n",
                         ownPieces, records.size());
            state.SkipWithError("the queue's lists differ from the brute-force batches");
            return;
        }
    }
    benchmark::DoNotOptimize(own);
    // ratio = brute-force time over the queue's: above 1 the queue is faster.
    times.Report(state, "sort_batch_ms");
    state.counters["same_output"] = 1;
}
BENCHMARK(BM_QueueAndWalk)->Unit(benchmark::kMillisecond)->UseManualTime();

// What one draw takes: the view of its pipe, its shape and its colours.
std::uint64_t DrawDigest(const Renderable* piece, std::int32_t view, std::span<const float> shape,
                         const FiledColours& colours) {
    std::uint64_t h = Mix(reinterpret_cast<std::uintptr_t>(piece), std::uint64_t(view + 1));
    std::uint64_t folded = 0;
    for (float v : shape) folded = Mix(folded, std::bit_cast<std::uint32_t>(v));
    h = Mix(Mix(h, shape.size()), folded);
    for (int c = 0; c < 4; ++c)
        h = Mix(Mix(h, std::bit_cast<std::uint32_t>(colours.tint[c])),
                std::bit_cast<std::uint32_t>(colours.shift[c]));
    return Mix(h, std::bit_cast<std::uint32_t>(colours.shiftRatio));
}

void BM_FrameCopies(benchmark::State& state) {
    Scene s(200, 5, 10, 1, false, 0, 5, 600);
    RenderQueue& queue = *s.scene.GetRenderQueue();
    std::vector<SubEntity*> pieces;
    std::vector<RewrittenMesh*> cloths;
    for (Entity* entity : s.entities)
        for (SubEntity* piece : entity->GetSubEntities()) {
            pieces.push_back(piece);
            const float tint[4] = {0.5f, 0.25f, float(pieces.size() % 7) / 7.0f, 1.0f};
            piece->SetTint(tint);
            piece->SetShiftColor(0.1f, 0.2f, 0.3f, 1.0f, float(pieces.size() % 3) / 3.0f);
        }
    for (const auto& mesh : s.meshes)
        if (auto* cloth = dynamic_cast<RewrittenMesh*>(mesh.get()))
            cloths.push_back(cloth);
    // The anchor's copies: per pipe, each piece's shape and colours; capacity kept.
    struct Copied {
        const Renderable* piece;
        std::int32_t view;
        std::size_t shapeAt, shapeFloats;
        FiledColours colours;
    };
    std::vector<Copied> copied;
    std::vector<float> copiedShapes;
    std::uint64_t own = 0, anchor = 0;
    float step = 0.0f;
    BenchPair::Times times;
    for (auto _ : state) {
        // The frame's update rewrites every cloth-like shape.
        step += 1.0f / 1024.0f;
        for (RewrittenMesh* cloth : cloths) cloth->Step(step);
        times.Run(
            state,
            [&] {
                for (std::int32_t view = 0; view < 2; ++view) {
                    queue.BeginFiling(view, true);
                    for (Entity* entity : s.entities)
                        entity->AddSubEntitiesToQueue(&queue, nullptr, nullptr);
                    queue.EndFiling();
                }
                own = 0;
                for (std::uint32_t id = 0; id < RENDER_GROUP_COUNT; ++id) {
                    const auto* group =
                        dynamic_cast<const RenderableGroupSolid*>(queue.FindGroup(id));
                    if (!group)
                        continue;
                    group->ForEachList([&](std::int32_t, const Light*, const RenderableList& list) {
                        for (std::size_t i = 0; i < list.renderables.size(); ++i) {
                            const FiledPlacement* placed = queue.GetPlacement(list.placements[i]);
                            const FiledLook look = queue.GetFiledLook(placed);
                            own += DrawDigest(list.renderables[i], placed ? placed->view : -1,
                                              look.shape,
                                              look.colours ? *look.colours : FiledColours{});
                        }
                    });
                }
                queue.ClearAll();
            },
            [&] {
                copied.clear();
                copiedShapes.clear();
                for (std::int32_t view = 0; view < 2; ++view)
                    for (const SubEntity* piece : pieces) {
                        const std::span<const float> shape = piece->GetShape();
                        copied.push_back({piece, view, copiedShapes.size(), shape.size(),
                                          piece->GetColours()});
                        copiedShapes.insert(copiedShapes.end(), shape.begin(), shape.end());
                    }
                anchor = 0;
                for (const Copied& c : copied)
                    anchor += DrawDigest(
                        c.piece, c.view,
                        std::span<const float>(copiedShapes.data() + c.shapeAt, c.shapeFloats),
                        c.colours);
            });
        if (own != anchor) {
            state.SkipWithError("the shapes and colours the queue filed differ from the copies");
            return;
        }
    }
    benchmark::DoNotOptimize(own);
    // ratio = copying time over the queue's: above 1 the queue is faster.
    times.Report(state, "copy_each_pipe_ms");
    state.counters["same_output"] = 1;
}
BENCHMARK(BM_FrameCopies)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_TransparentSort(benchmark::State& state) {
    Scene s(10000, 1, 8, 1, true, 0);
    Camera* camera = s.scene.CreateCamera();
    RenderQueue& queue = *s.scene.GetRenderQueue();
    auto& group =
        *dynamic_cast<RenderableGroupTransparent*>(queue.GetGroup(RENDER_GROUP_ENTITY_TRANSPARENT));
    struct Keyed {
        float depth;
        Renderable* piece;
    };
    std::vector<Keyed> keyed;
    std::vector<Renderable*> pieces, ownOrder, anchorOrder;
    for (Entity* entity : s.entities) pieces.push_back(entity->GetSubEntity(0));
    BenchPair::Times times;
    for (auto _ : state) {
        for (Entity* entity : s.entities) entity->AddSubEntitiesToQueue(&queue, nullptr, nullptr);
        times.Run(
            state, [&] { group.SortAndPair(camera); },
            [&] {
                const float* p = camera->GetWorldPosition();
                const float* d = camera->GetDirection();
                keyed.clear();
                for (Renderable* piece : pieces) {
                    float c[3];
                    piece->GetStoredBox().GetCenter(c);
                    const float along =
                        d[0] * (c[0] - p[0]) + d[1] * (c[1] - p[1]) + d[2] * (c[2] - p[2]);
                    keyed.push_back({std::fabs(float(piece->GetSortKey()) * along), piece});
                }
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const Keyed& a, const Keyed& b) { return a.depth > b.depth; });
            });
        ownOrder.clear();
        for (const auto& entry : group.GetEntries()) ownOrder.push_back(entry.renderable);
        anchorOrder.clear();
        for (const Keyed& k : keyed) anchorOrder.push_back(k.piece);
        queue.ClearAll();
        if (ownOrder != anchorOrder) {
            std::size_t first = 0;
            while (first < ownOrder.size() && first < anchorOrder.size() &&
                   ownOrder[first] == anchorOrder[first])
                ++first;
            std::fprintf(
                stderr, "the group holds %zu entries, the plain sort %zu; they part at entry %zu\n",
                ownOrder.size(), anchorOrder.size(), first);
            state.SkipWithError("the group's order differs from the plain sort");
            return;
        }
    }
    times.Report(state, "stable_sort_ms");
    state.counters["same_output"] = 1;
    s.scene.DestroyCamera(camera);
}
BENCHMARK(BM_TransparentSort)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

ZEL_BENCHMARK_MAIN();
