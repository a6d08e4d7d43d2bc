// The seeds of the host-sequence fuzz target: sequences written as a host would call, each
// around a fault a host once met.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fuzz/hostseq/EffectManager.h"
#include "fuzz/hostseq/Operations.h"

namespace ZelHostFuzz {

// A sequence written as a host would, for the seeds.
class Writer {
public:
    Writer& operator()(Op op, std::initializer_list<std::uint8_t> args = {}) {
        bytes.push_back(op);
        bytes.insert(bytes.end(), args.begin(), args.end());
        return *this;
    }
    // Open a frame, pipe everything drawable under the newest light (or none) and draw it.
    Writer& OpenPipe(std::uint8_t light = 0) {
        return (*this)(kFrameBegin)(kClear)(kPushNewPipe, {0, light});
    }
    Writer& CloseFrame() {
        return (*this)(
            kRenderTransparentPipeline)(kClearTransparentPipeline)(kFrameEnd)(kSwapBuffer);
    }
    std::vector<std::uint8_t> bytes;
};

// Indexes of the data tree's model files (ModelFiles).
constexpr std::uint8_t kTexturedCube = 0, kLitCube = 1, kGlassCube = 2, kGround = 3, kSkinned = 4,
                       kMissingModel = 5, kCubeHalf = 6, kCubeHead = 7, kSkinnedHalf = 8;
// The body part cut short (PartFile).
constexpr std::uint8_t kCutPart = 10;
// Indexes of ListenerLists.
constexpr std::uint8_t kListEntityAcquire = 0, kListEntityRelease = 1, kListActionAcquire = 18,
                       kListMaterialCreate = 19, kListTextureCreate = 21, kListGeometryCreate = 23,
                       kListGeometryRemove = 24, kListActionCreate = 27, kListVertexCreate = 28,
                       kListIndexRelease = 31;
// A listener's call with its argument.
constexpr std::uint8_t Call(ListenerCall call, std::uint8_t arg = 0) {
    return static_cast<std::uint8_t>(call | (arg << 3));
}
// Indexes of MaterialNames.
constexpr std::uint8_t kBlended = 0, kTextured = 1, kLit = 2;
// Arguments of the channel's calls: kReleasedByListener's names an action (walk, idle, none) in
// bits 0 and 1, looping at bit 3, channel 1 at bit 4; kChannelCall's names the action in bits 1
// and 2, looping at bit 0, and a time of the argument x 0.05 s.
constexpr std::uint8_t kWalk = 0, kIdle = 1;
enum ChannelCall : std::uint8_t {
    kChannelSetNext,
    kChannelBlendIn,
    kChannelCrossFade,
    kChannelPlay,
    kChannelQueue,
    kChannelPlayTime
};

struct Seed {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    auto add = [&](const char* name, const Writer& w) { seeds.push_back({name, w.bytes}); };
    {
        // 1: a light given back after the pipes were cleaned, while a blended piece it lights
        // waits in the transparent group.
        Writer w;
        w(kCreateLight, {0})(kCreateModel, {kGlassCube})(kSetMaterial, {0, kBlended});
        w(kLookAt, {0}).OpenPipe(0)(kPushToPipe, {0})(kProcessCurrentPipe)(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels)(kRelease, {1});  // newest first: 0 model, 1 light
        w.CloseFrame();
        add("lifetime1_light_released_before_transparent", w);
    }
    {
        // 2: a billboard and a model whose material only it holds given back between processing
        // the pipe and drawing it; a new model made right after.
        Writer w;
        w(kCreateLight, {0})(kCreateBillboard)(kCreateModel, {kGlassCube})(kLookAt, {0});
        w.OpenPipe(0)(kPushToPipe, {0})(kPushToPipe, {1})(kProcessCurrentPipe);
        w(kRelease, {1})(kRelease, {0})(kCreateModel, {kGlassCube});
        w(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame();
        add("lifetime2_objects_released_between_process_and_render", w);
    }
    {
        // 3: a body part changed, then removed, after the actor's pick tree was built.
        Writer w;
        w(kCreateActor)(kSetBodyPart, {0, 0, 0})(kSetBodyPart, {0, 1, 1})(kLookAt, {0});
        w(kUpdateFrame, {0, 4}).OpenPipe(0xFF)(kPushToPipe, {0})(kProcessCurrentPipe);
        w(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame();
        w(kSelectInRect, {32, 24, 3})(kTestObject, {0})(kGetSelectResults);
        w(kSetBodyPart, {0, 0, 2})(kSelectInRect, {32, 24, 3})(kTestObject, {0})(kGetSelectResults);
        w(kRemoveBodyPart, {0, 1})(kSelectInRect, {32, 24, 3})(kTestObject, {0})(kGetSelectResults);
        add("lifetime3_body_part_changed_then_picked", w);
    }
    {
        // 4: levels given back while the worker steps a queued level load (direct mode), with
        // a model given back and the resources collected meanwhile.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kFrameBegin)(kCreateLevel)(kCreateLevelEx)(kFrameEnd);
        w(kWaitForIOTasks)(kRelease, {1})(kRelease, {0})(kFrameBegin)(kCreateLevelEx)(kFrameEnd);
        w(kWaitForIOTasks)(kRelease, {1})(kCollectResources)(kRelease, {0})(kPumpUntilIdle);
        add("lifetime4_level_released_while_loading", w);
    }
    {
        // 4, as the fuzzer found it: a model given back (its release collects and purges the
        // textures) while the worker loads the textures of a queued model.
        Writer w;
        w(kCreateModel, {kSkinned})(kCreateModelAsyn, {kTexturedCube})(kFrameBegin)(kFrameBegin);
        w(kCreateActorAsyn)(kCancelTask, {0});
        add("lifetime4b_model_released_while_textures_load", w);
    }
    {
        // 4, as the fuzzer found it: the resources collected and sky balls given back while the
        // worker finishes the materials of a queued model.
        Writer w;
        w(kCreateModelAsyn, {kGlassCube})(kCreateSkyBall)(kCreateSkyBall)(kFrameBegin);
        w(kFrameBegin)(kFrameBegin)(kCollectResources);
        add("lifetime4c_resources_collected_while_materials_load", w);
    }
    {
        // 4, as the fuzzer found it the other way round: the host loads a sky ball's textures
        // while the worker begins a queued level load, whose first act is a purge.
        Writer w;
        w(kFrameBegin)(kCreateLevelEx)(kFrameBegin)(kCreateSkyBall)(kFrameBegin)(kCreateSkyBall);
        w(kFrameBegin)(kCreateLevelEx)(kCreateSkyBall)(kFrameBegin)(kFrameBegin);
        add("lifetime4d_host_loads_while_a_level_load_purges", w);
    }
    {
        // 5: a queued level given back before its load ran, then another level made; queued actor
        // work for an actor given back, then another actor made.
        Writer w;
        w(kFrameBegin)(kCreateLevelEx)(kRelease, {0})(kCreateLevel)(kFrameEnd)(kPumpUntilIdle);
        w(kCreateActor)(kSetBodyPartEx, {0, 0, 3})(kSetLodAsyn, {0, 2})(kRebuildMaterialsAsyn, {0});
        w(kRelease, {0})(kCreateActor)(kPumpUntilIdle)(kLookAt, {0}).OpenPipe(0xFF);
        w(kPushToPipe, {0})(kProcessCurrentPipe)(kRenderPushedPipes)(kCleanPushedObjsAndSubModels);
        w.CloseFrame();
        add("lifetime5_queued_work_for_released_objects", w);
    }
    {
        // 5, as the fuzzer found it: a queued level load outside a frame, an actor load queued
        // and cancelled behind it, the level given back at the end with its load pending; the
        // load then fills the pooled level, whose pieces outlive their meshes at DeleteRenderer.
        Writer w;
        w(kCreateLevelEx)(kCreateActorAsyn)(kCancelTask, {0});
        add("lifetime5b_level_loaded_after_release", w);
    }
    {
        // 5, as the fuzzer found it: a body part queued for an actor given back at the end; the
        // part is taken at DeleteRenderer by the actor's pooled object.
        Writer w;
        w(kCreateActorAsyn)(kFrameBegin)(kFrameBegin)(kSetBodyPartEx, {0, 0, 7});
        w(kCreateActorAsyn)(kCancelTask, {0});
        add("lifetime5c_body_part_for_released_actor", w);
    }
    {
        // 6: a queued release, then the plain release, then a model made that gets the wrapper.
        Writer w;
        w(kQueueMode, {1})(kCreateModel, {kTexturedCube})(kReleaseAsynThenRelease, {0});
        w(kCreateModel, {kTexturedCube})(kPumpUntilIdle)(kQueueMode, {0})(kLookAt, {0});
        w.OpenPipe(0xFF)(kPushToPipe, {0})(kProcessCurrentPipe)(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels).CloseFrame();
        add("lifetime6_async_release_then_release_then_create", w);
    }
    {
        // 7: cancels of actor and level loads that already finished, and of one not yet run.
        Writer w;
        w(kCreateActorAsyn)(kPumpUntilIdle)(kCancelTask, {0})(kFrameBegin)(kCreateLevelEx);
        w(kFrameEnd)(kPumpUntilIdle)(kCancelTask, {0xFE, 0})(kCancelTask, {0xFE, 1});
        w(kCreateActorAsyn)(kCancelTask, {0});
        w(kCancelTask, {0xFF, 3})(kGetTaskState, {0})(kPumpUntilIdle);
        add("lifetime7_cancel_finished_and_pending_loads", w);
    }
    {
        // A whole frame as the demo draws it, with every kind made and given back in the end.
        Writer w;
        w(kCreateLight, {0})(kCreateLight, {1})(kCreateModel, {kTexturedCube});
        w(kCreateModel, {kLitCube})(kCreateModel, {kGlassCube})(kCreateModel, {kGround});
        w(kCreateModel, {kSkinned})(kPlayAnimation, {0, 1})(kCreateSkyBall)(kCreateBillboard);
        w(kCreateDecal, {0})(kCreateCamera)(kCreateParticles)(kCreateTextBox);
        w(kPinMaterial, {kTextured})(kPassTexture, {0, 0, 0})(kCreateMatProxyTable, {kBlended});
        w(kFrameBegin)(kCreateLevel)(kCreateRenderTarget, {24, 24})(kCreateTexture, {8, 8});
        w(kFrameEnd)(kLookAt, {3}).OpenPipe(0);
        for (std::uint8_t i = 0; i < 12; ++i) w(kPushToPipe, {i});
        w(kProcessCurrentPipe)(kRenderPushedPipes)(kRenderShadows,
                                                   {0})(kCleanPushedObjsAndSubModels);
        w(kParticleRun, {0, 4, 16})(kDrawText, {0}).CloseFrame();
        w(kSelectInRect, {32, 24, 2})(kTestObject, {2})(kTestObject, {3})(kPixelPick, {1});
        w(kGetSelectResults)(kStepPhysics, {16})(kUpdateFrame, {0, 4});
        add("demo_frame_every_kind", w);
    }
    {
        // Queued creation of every kind that queues, waited for, drawn, given back through the
        // worker.
        Writer w;
        w(kQueueMode, {1})(kCreateModelAsyn, {kLitCube})(kCreateModelAsyn, {kSkinned});
        w(kCreateActorAsyn)(kCreateNewActorAsyn)(kCreateModelAsyn, {kMissingModel});
        w(kFrameBegin)(kCreateLevelEx)(kFrameEnd)(kPumpUntilIdle)(kSetBodyPartEx, {0, 2, 2});
        w(kPumpUntilIdle)(kLookAt, {1}).OpenPipe(0xFF);
        for (std::uint8_t i = 0; i < 5; ++i) w(kPushToPipe, {i});
        w(kProcessCurrentPipe)(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame();
        w(kReleaseAsyn, {0})(kReleaseAsyn, {0})(kReleaseAsyn, {0})(kWaitForIOTasks);
        w(kQueueMode, {0})(kPumpUntilIdle);
        add("queued_every_kind", w);
    }
    {
        // Window changes and mode switches between frames with a NewActor drawn.
        Writer w;
        w(kCreateNewActor)(kSetBodyPart, {0, 0, 0})(kCreateLight, {2})(kLookAt, {2});
        w.OpenPipe(0)(kPushToPipe, {0})(kPushToPipe, {1})(kProcessCurrentPipe)(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels).CloseFrame()(kResizeWindow, {32, 24});
        w(kFixedFunctionMode, {0}).OpenPipe(0)(kPushToPipe, {1})(kProcessCurrentPipe);
        w(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame()(kFixedFunctionMode, {2});
        w(kResizeWindow, {0, 0})(kFrameBegin)(kClear)(kFrameEnd)(kSwapBuffer)(kResizeWindow,
                                                                              {64, 48});
        add("window_and_modes", w);
    }
    {
        // The frame's steps out of order, with a camera made main and given back.
        Writer w;
        w(kCreateCamera)(kSetMainCamera, {0})(kCreateModel, {kLitCube})(kRenderPushedPipes);
        w(kSwapBuffer)(kFrameEnd)(kProcessCurrentPipe)(kPushToPipe, {0})(kFrameBegin);
        w(kRelease, {1})(kRenderTransparentPipeline)(kPushNewPipe, {1, 0xFF})(kPushToPipe, {0});
        w(kFrameBegin)(kProcessCurrentPipe)(kRenderPushedPipes)(kClearTransparentPipeline);
        w(kSwapBuffer)(kCleanPushedObjsAndSubModels)(kFrameEnd);
        add("frame_out_of_order", w);
    }
    {
        // A queued part change: the loading thread's first step runs while the host draws the
        // actor, in queued mode (one pump, then frames before the next) and in direct mode.
        Writer w;
        w(kCreateLight, {0})(kCreateActor)(kSetBodyPart, {0, 0, 0})(kSetBodyPart, {0, 1, 1});
        w(kLookAt, {0})(kQueueMode, {1})(kSetBodyPartEx, {0, 0, 3})(kWaitForIOTasks);
        w(kDrawFrame, {0})(kDrawFrame, {0})(kWaitForIOTasks)(kDrawFrame, {0});
        w(kSetBodyPartEx, {0, 1, 4})(kWaitForIOTasks)(kDrawFrame, {0})(kPumpUntilIdle);
        w(kDrawFrame, {0})(kQueueMode, {0})(kSetBodyPartEx, {0, 0, 5})(kDrawFrame, {0});
        w(kWaitForIOTasks)(kDrawFrame, {0})(kPumpUntilIdle)(kDrawFrame, {0});
        add("round2_1_body_part_step_while_frames_draw", w);
    }
    {
        // ReleaseAllEntities, a new model, then the old wrappers given back: the new model stays.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateModel, {kLitCube})(kCreateActor);
        w(kReleaseAllEntities)(kCreateModel, {kTexturedCube})(kCreateActor)(kRelease, {2});
        w(kRelease, {2})(kRelease, {2})(kLookAt, {0})(kDrawFrame, {0xFF})(kUpdateFrame, {0, 4});
        add("round2_2_release_all_entities_then_create", w);
    }
    {
        // The actor snapshot inside the host's frame (refused), then between frames.
        Writer w;
        w(kCreateActor)(kSetBodyPart, {0, 0, 0})(kCreateModel, {kLitCube})(kLookAt, {0});
        w(kSnapshotInFrame, {0}).OpenPipe(0xFF)(kPushToPipe, {0})(kPushToPipe, {1});
        w(kSnapshot, {0, 24})(kProcessCurrentPipe)(kSnapshot, {0, 24})(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels).CloseFrame()(kSnapshot, {0, 24})(kDrawFrame, {0xFF});
        add("round2_3_snapshot_inside_a_frame", w);
    }
    {
        // A released actor's channel wrapper, kept while the next actor is made; the same after
        // ReleaseAllEntities.
        Writer w;
        w(kCreateActor)(kGetChannel, {0, 0})(kRelease, {1})(kCreateActor)(kGetChannel, {0, 0});
        w(kChannelWeight, {1, 3})(kChannelWeight, {0, 1})(kRelease, {2});
        w(kGetChannel, {0, 1})(kReleaseAllEntities)(kCreateActor)(kGetChannel, {0, 1});
        w(kChannelWeight, {1, 2})(kCreateModel, {kSkinned})(kGetChannel, {0, 0});
        w(kRelease, {1})(kChannelWeight, {0, 4});
        add("round2_4_channel_of_released_actor", w);
    }
    {
        // One box in the widget renderers of two factories, given back, then both drawn.
        Writer w;
        w(kCreateWidget, {0})(kAddWidget, {0, 0})(kAddWidget, {0, 1})(kCreateWidget, {1});
        w(kAddWidget, {0, 0})(kRelease, {1})(kLookAt, {0})(kFrameBegin)(kClear);
        w(kRenderWidgets, {0, 0})(kRenderWidgets, {1, 1})(kFrameEnd)(kRelease, {0});
        w(kFrameBegin)(kRenderWidgets, {0, 1})(kRenderWidgets, {1, 1})(kFrameEnd);
        add("round2_5_widget_in_two_factories_renderers", w);
    }
    {
        // A sky ball made and materials looked up while a loading step runs.
        Writer w;
        w(kQueueMode, {1})(kCreateLevelEx)(kWaitForIOTasks)(kCreateSkyBall)(kGetShader, {0});
        w(kGetShader, {1})(kWaitForIOTasks)(kCreateSkyBall)(kGetShader, {7})(kPumpUntilIdle);
        w(kQueueMode, {0})(kFrameBegin)(kCreateLevelEx)(kFrameEnd)(kCreateSkyBall);
        w(kGetShader, {2})(kFrameBegin)(kGetShader, {3})(kCreateSkyBall)(kFrameEnd)(kPumpUntilIdle);
        add("round2_6_sky_ball_and_shader_during_a_loading_step", w);
    }
    {
        // A level given back before its queued load ran: its slot stays untouched.
        Writer w;
        w(kFrameBegin)(kCreateLevelEx)(kRelease, {0})(kFrameEnd)(kPumpUntilIdle);
        w(kQueueMode, {1})(kCreateLevelEx)(kRelease, {0})(kWaitForIOTasks)(kPumpUntilIdle);
        w(kCreateLevelEx)(kReleaseAllEntities)(kPumpUntilIdle)(kQueueMode, {0});
        add("round2_7_released_levels_queued_load", w);
    }
    {
        // A queued release of a model the open pipe holds, run while the frame goes on.
        Writer w;
        w(kQueueMode, {1})(kCreateModel, {kGlassCube})(kCreateModel, {kLitCube})(kLookAt, {0});
        w.OpenPipe(0xFF)(kPushToPipe, {0})(kPushToPipe, {1})(kProcessCurrentPipe);
        w(kReleaseAsyn, {0})(kWaitForIOTasks)(kRenderPushedPipes)(kWaitForIOTasks);
        w(kCleanPushedObjsAndSubModels)(kReleaseAsyn, {0})(kWaitForIOTasks).CloseFrame();
        w(kPumpUntilIdle)(kQueueMode, {0});
        add("round2_8_queued_release_of_a_piped_model", w);
    }
    {
        // Copies, attachments, the texture bits and the material's edits, with frames drawn.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateModel, {kSkinned})(kCreateActor)(kCreateActor);
        w(kClone, {0})(kClone, {1})(kCloneFrom, {0, 1})(kAttachTo, {0, 2})(kAttachTo, {1, 3});
        w(kPlaceAtBone, {2, 0, 0})(kPlaceAtBone, {4, 1, 3})(kCreateRenderTarget, {24, 24});
        w(kCreateTexture, {8, 8})(kPinMaterial, {kTextured})(kPassTexture, {0, 0, 0});
        w(kLock, {0, 0})(kUnlock, {0})(kLock, {1, 0})(kUnlock, {1})(kSaveToFile, {0, 1});
        w(kSaveToFile, {1, 0})(kSaveToFile, {2, 2})(kSetPassTexture, {0, 0, 0, 1});
        w(kLookAt, {0})(kDrawFrame, {0xFF})(kLoadFromXmlText, {0, 0})(kLoadFromXmlText, {0, 1});
        w(kLoadFromXmlText, {0, 2})(kLoadFromXmlText, {0, 3})(kDrawFrame, {0xFF});
        w(kSetPassTexture, {0, 0, 0, 0xFF})(kRelease, {9})(kDrawFrame, {0xFF});
        w(kLock, {1, 0})(kDrawFrame, {0xFF})(kRelease, {1});
        add("copies_attachments_textures_and_material_edits", w);
    }
    {
        // DeleteRenderer with objects, queued work and a locked texture held, then a second
        // renderer that draws.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateActor)(kCreateTexture, {8, 8})(kLock, {0, 0});
        w(kQueueMode, {1})(kCreateModelAsyn, {kLitCube})(kSetBodyPartEx, {0, 0, 2});
        w(kCreateLevelEx)(kWaitForIOTasks)(kDeleteRenderer)(kCreateModel, {kLitCube});
        w(kCreateActor)(kLookAt, {0})(kDrawFrame, {0xFF})(kSnapshot, {0, 16});
        add("delete_renderer_mid_sequence", w);
    }
    {
        // As the fuzzer found it: a ReleaseObjectAsyn of an actor and a model that queued loads
        // made; the release tasks end and both stay in use in their pools until DeleteRenderer.
        Writer w;
        w(kCreateActorAsyn)(kCreateModelAsyn, {kLitCube})(kPumpUntilIdle)(kReleaseAsyn, {0});
        w(kPumpUntilIdle)(kReleaseAsyn, {0})(kPumpUntilIdle);
        add("found_release_asyn_of_loaded_objects", w);
    }
    {
        // As the fuzzer found it: a light's queued release cancelled before it ran; the light
        // is the host's again, to give back itself. A model's release cancelled after a pump.
        Writer w;
        w(kCreateLight, {0})(kCreateLight, {0})(kReleaseAsyn, {0})(kCancelTask, {0});
        w(kCreateModel, {kTexturedCube})(kGetChannel, {0, 0})(kReleaseAsyn, {1});
        w(kWaitForIOTasks)(kCancelTask, {0})(kDrawFrame, {0});
        add("found_cancelled_release", w);
    }
    {
        // As the fuzzer found it: a text box held over DeleteRenderer, given back after it.
        Writer w;
        w(kCreateTextBox)(kDrawText, {0})(kDeleteRenderer)(kCreateTextBox)(kDrawText, {0});
        add("found_text_box_over_delete_renderer", w);
    }
    {
        // As the fuzzer found it: a material proxy table held over DeleteRenderer, given back
        // after it; then one of the next renderer's.
        Writer w;
        for (int renderer = 0; renderer < 2; ++renderer) {
            w(kCreateModel, {kTexturedCube})(kPinMaterial, {kTextured})(kCreateMatProxyTable, {0});
            w(renderer == 0 ? kDeleteRenderer : kCollectResources);
        }
        add("found_proxy_table_over_delete_renderer", w);
    }
    {
        // As the fuzzer found it: a queued model's slot filled while the host's table is full
        // of text boxes; the model is the host's all the same, given back with the rest.
        Writer w;
        w(kCreateModelAsyn, {kLitCube});
        for (std::size_t n = 0; n < kMaxObjects; ++n) w(kCreateTextBox);
        w(kPumpUntilIdle)(kGetTaskState, {0});
        add("found_queued_model_over_a_full_table", w);
    }
    {
        // Files cut short through each creation, in direct mode and then queued, with a whole
        // actor wearing a cut part between them; each answer the same in both modes.
        Writer w;
        for (std::uint8_t queued : {0, 1}) {
            w(kQueueMode, {queued});
            for (std::uint8_t file : {kCubeHalf, kCubeHead, kSkinnedHalf})
                w(kCreateModel, {file})(kCreateModelAsyn, {file});
            for (std::uint8_t which = 0; which < 6; ++which) w(kCreateFromCut, {which});
            w(kCreateActor)(kSetBodyPart, {0, 1, kCutPart})(kSetBodyPartEx, {0, 2, kCutPart});
            w(kPumpUntilIdle)(kLookAt, {0})(kDrawFrame, {0xFF})(kGetTaskState, {0});
            w(kCancelTask, {1})(kGetTaskState, {1});
            for (int n = 0; n < 8; ++n) w(kRelease, {0});
        }
        add("damaged_files_in_both_modes", w);
    }
    {
        // Each call of the frame's list made inside a whole frame of a lit cube, a glass cube
        // and an actor wearing its parts.
        Writer w;
        w(kCreateLight, {0})(kCreateModel, {kTexturedCube})(kCreateModel, {kGlassCube});
        w(kCreateActor)(kSetBodyPart, {0, 0, 1})(kPinMaterial, {kTextured})(kLookAt, {0});
        // The arguments of each call, in the list's order (Frame.h).
        const std::vector<std::vector<std::uint8_t>> arguments = {
            {1, 2}, {0, 2, 3}, {0, 2, 3}, {0, 2}, {0, 2},    {0, 0}, {kLitCube},
            {kLitCube}, {},  {0},       {0, 1}, {0, 0, 1, 0}, {}};
        for (std::uint8_t call = 0; call < arguments.size(); ++call) {
            w.bytes.insert(w.bytes.end(), {kFrameWithCall, 0, call});
            w.bytes.insert(w.bytes.end(), arguments[call].begin(), arguments[call].end());
        }
        add("calls_inside_the_frame", w);
    }
    {
        // The list of the library loaded last read after the models that brought its materials
        // were given back and collected, in direct mode and then queued.
        Writer w;
        for (std::uint8_t queued : {0, 1}) {
            w(kQueueMode, {queued})(kCreateModel, {kTexturedCube})(kCreateModel, {kLitCube});
            w(kReadMaterialList)(kRelease, {0})(kCollectResources)(kReadMaterialList);
            w(kRelease, {0})(kCollectResources)(kReadMaterialList);
        }
        add("material_list_after_a_collection", w);
    }
    {
        // A plane every point lies behind, kept through the display mode set again and a lost
        // device the next frame resets, with a host's target and a queued model held; then the
        // planes switched off.
        Writer w;
        w(kCreateModel, {kLitCube})(kCreateRenderTarget, {8, 8})(kCreateModelAsyn, {kLitCube});
        w(kLookAt, {0})(kClipPlanes, {1, 128, 128, 128, 112})(kDrawFrame, {0xFF});
        w(kDeviceReset, {1})(kDrawFrame, {0xFF})(kDeviceReset, {0})(kPumpUntilIdle);
        w(kDrawFrame, {0xFF})(kClipPlanes, {0})(kDeviceReset, {0})(kDrawFrame, {0xFF});
        w(kClipPlanes, {6})(kDeleteRenderer)(kCreateModel, {kLitCube})(kDrawFrame, {0xFF});
        add("clip_planes_across_device_resets", w);
    }
    {
        // Widgets of both tools' factories, listed by both widget renderers, held with the
        // factories past DeleteRenderer; then the same on the next renderer.
        Writer w;
        for (int renderer = 0; renderer < 2; ++renderer) {
            w(kCreateWidget, {0})(kCreateWidget, {1})(kAddWidget, {0, 0})(kAddWidget, {0, 1});
            w(kAddWidget, {1, 0})(kLookAt, {0})(kDrawFrame, {0xFF})(kRenderWidgets, {0, 0});
            w(kDeleteRendererKeepingTools);
        }
        add("tools_held_past_delete_renderer", w);
    }
    {
        // Shadows of each kind and the post effects, changed between whole frames, judged culled
        // and unculled and from the host's view; a model placed far out of view; shadow settings
        // and post effects called inside a frame and outside one.
        Writer w;
        w(kCreateLight, {1})(kCreateModel, {kTexturedCube})(kCreateModel, {kGlassCube});
        w(kCreateLevel)(kCreateBillboard)(kLookAt, {0});
        w(kPlace, {2, 128, 136, 128})(kPlace, {3, 250, 128, 128});
        for (std::uint8_t quality : {3, 1, 2, 0}) {
            w(kShadows, {quality, 1})(kCullingFrame, {0});
            w(kFrameWithCall, {0xFF, 13, std::uint8_t(3 - quality), 0});
        }
        w(kShadows, {1, 1})(kViewFrame, {0xFF});
        w(kShadowLook, {40, 40, 40, 200, 100, 20, 160})(kShadows, {3, 1});
        // The smallest blur kernel: a larger one takes the software device a second a frame.
        for (std::uint8_t bits : {1, 2, 4, 7}) {
            w(kFramePost, {bits, 0, 2})(kCullingFrame, {0xFF});
            w(kFrameWithCall, {0, 14, 10, 10, 10, 10, 200, 20, 100});
        }
        w(kViewFrame, {0});
        w(kFramePost, {0}).OpenPipe(0)(kPushToPipe, {0})(kProcessCurrentPipe);
        for (std::uint8_t kind = 0; kind < 6; ++kind) w(kPostEffect, {kind, 3, 2});
        w(kRenderPushedPipes)(kRenderShadows, {0})(kCleanPushedObjsAndSubModels).CloseFrame();
        for (std::uint8_t kind = 0; kind < 6; ++kind) w(kPostEffect, {kind, 100, 3});
        w(kShadows, {1, 1})(kRelease, {1})(kDrawFrame, {0xFF})(kCullingFrame, {0xFF});
        add("shadows_and_post_effects_between_frames", w);
    }
    {
        // A model behind the eye, out of view, whose shadow falls in it: each kind of shadow,
        // judged culled and unculled.
        Writer w;
        w(kCreateLight, {1})(kCreateModel, {kTexturedCube})(kCreateLevel)(kLookAt, {0});
        w(kPlace, {1, 128, 132, 248});
        for (std::uint8_t quality : {3, 1, 2}) w(kShadows, {quality, 1})(kCullingFrame, {0xFF});
        add("a_caster_behind_the_eye", w);
    }
    {
        // Parts taken off and put on again inside frames that draw shadows of each kind: the
        // frame and its shadows stay as queued. Last, a part put on an actor that wears nothing
        // inside a frame of blobs, then taken off inside the next.
        Writer w;
        w(kCreateActor)(kSetBodyPart, {0, 0, 0})(kSetBodyPart, {0, 1, 1})(kLookAt, {0});
        for (std::uint8_t quality : {1, 2, 3}) {
            w(kShadows, {quality, 1});
            w(kFrameWithCall, {0xFF, 3, 0, 1})(kFrameWithCall, {0xFF, 1, 0, 1, 1});
        }
        w(kRemoveBodyPart, {0, 1})(kRemoveBodyPart, {0, 0});
        w(kFrameWithCall, {0xFF, 1, 0, 0, 0})(kFrameWithCall, {0xFF, 3, 0, 0});
        add("parts_changed_inside_frames_with_shadows", w);
    }
    {
        // Listeners on the model pool that make, give back and release everything while a model
        // is handed out or returned, in direct mode and then in queued mode, around frames.
        Writer w;
        w(kAddListener, {kListEntityAcquire, 1, Call(kCallCreateModel, kLitCube), Call(kCallRelease)});
        w(kAddListener, {kListEntityRelease, 1, Call(kCallReleaseAllEntities),
                         Call(kCallCreateModel, kTexturedCube)});
        w(kCreateModel, {kTexturedCube})(kCreateLight, {0})(kLookAt, {0})(kDrawFrame, {0});
        w(kRelease, {1})(kDrawFrame, {0})(kQueueMode, {1})(kCreateModel, {kGlassCube});
        w(kCreateActor)(kRelease, {0})(kDrawFrame, {0xFF})(kRemoveListener, {0});
        add("listeners_on_the_model_pool_call_back", w);
    }
    {
        // Listeners told on the loading thread (a geometry loaded, a texture loaded) that make
        // and queue models and cancel the task the host queued, while the host pumps.
        Writer w;
        w(kCreateModelAsyn, {kLitCube});
        w(kAddListener, {kListGeometryCreate, 3, Call(kCallCreateModel, kGround),
                         Call(kCallCancelTask), Call(kCallCreateModelAsyn, kTexturedCube),
                         Call(kCallUnload, 1)});
        w(kAddListener, {kListTextureCreate, 1, Call(kCallCreateModelAsyn, kGlassCube),
                         Call(kCallRelease)});
        w(kCreateModelAsyn, {kTexturedCube})(kCreateActorAsyn)(kWaitForIOTasks);
        w(kQueueMode, {1})(kCreateModel, {kGround})(kPumpUntilIdle)(kDrawFrame, {0xFF});
        add("listeners_on_the_loading_thread_call_back", w);
    }
    {
        // A listener that puts another like it on a list and takes itself off, then the renderer
        // deleted with the listeners' models held.
        Writer w;
        w(kAddListener, {kListEntityAcquire, 3, Call(kCallAddListener, kListEntityRelease),
                         Call(kCallRemoveListener, 0), Call(kCallCreateModel, kCubeHead),
                         Call(kCallCreateModelAsyn, kLitCube)});
        w(kCreateModel, {kLitCube})(kCreateModel, {kGround})(kRelease, {0})(kDeleteRenderer);
        w(kAddListener, {kListEntityRelease, 0, Call(kCallCreateModel, kLitCube)});
        w(kCreateModel, {kLitCube})(kRelease, {0});
        add("listeners_add_and_remove_listeners", w);
    }
    {
        // Listeners on the device buffers, told while frames draw, particles run, the device is
        // lost and reset and the window resized, that make, release and release everything.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateLight, {0})(kLookAt, {0});
        w(kAddListener, {kListVertexCreate, 2, Call(kCallRelease), Call(kCallCreateModel, kLitCube),
                         Call(kCallReleaseAllEntities)});
        w(kAddListener, {kListIndexRelease, 1, Call(kCallCreateModel, kGround), Call(kCallRelease)});
        w(kCreateModel, {kGlassCube})(kDrawFrame, {0})(kCreateParticles)(kParticleRun, {0, 4});
        w(kDrawFrame, {0})(kDeviceReset, {0})(kDrawFrame, {0})(kDeviceReset, {1})(kDrawFrame, {0});
        w(kResizeWindow, {80, 60})(kDrawFrame, {0})(kRelease, {0})(kCollectResources);
        add("listeners_on_the_buffers_across_a_device_reset", w);
    }
    {
        // The host's effect manager calling back while effects load on the loading thread, are
        // handed over in the pump, unloaded plainly and deeply, cancelled, and while a frame
        // brackets them.
        Writer w;
        w(kEffectManager, {1, kOnLoad, 2, Call(kCallCreateModel, kGround), Call(kCallRelease)});
        w(kEffectManager, {1, kOnComplete, 3, Call(kCallReleaseAllEntities),
                           Call(kCallCreateModel, kLitCube), Call(kCallCreateModelAsyn, kGlassCube)});
        w(kEffectManager, {1, kOnUnload, 1, Call(kCallCreateModel, kLitCube)});
        w(kCreateModel, {kTexturedCube})(kCreateLight, {0})(kLookAt, {0});
        for (std::uint8_t name = 0; name < 4; ++name) w(kCreateEffect, {name, name});
        w(kPumpUntilIdle)(kDrawFrame, {0})(kUnloadEffect, {0})(kUnloadEffect, {3});
        w(kCreateEffect, {0, 0})(kCancelTask, {0})(kPumpUntilIdle);
        w(kEffectManager, {1, kOnBegin, 2, Call(kCallRelease), Call(kCallCreateModel, kLitCube)});
        w(kDrawFrame, {0})(kCreateEffect, {0, 2})(kDrawFrame, {0})(kPumpUntilIdle);
        add("effect_manager_calls_back", w);
    }
    {
        // Effect loads cancelled from inside their own LoadEffect, then from inside their
        // CompleteEffect, each followed by a model made there.
        Writer w;
        for (std::uint8_t callback : {kOnLoad, kOnComplete}) {
            w(kEffectManager, {1, callback, 2, Call(kCallCancelTask, 1),
                               Call(kCallCreateModel, kLitCube)});
            w(kCreateEffect, {0, 0})(kCreateEffect, {1, 2})(kPumpUntilIdle)(kUnloadEffect, {1});
            w(kEffectManager, {1, callback, 0});
        }
        w(kCreateEffect, {0, 0})(kWaitForIOTasks)(kUnloadEffect, {0})(kPumpUntilIdle);
        add("effect_loads_cancelled_from_their_callbacks", w);
    }
    {
        // Calls whose loads tell a listener that releases the object the call is on and makes the
        // next of its kind: plays on a skinned model and on an actor's channels, a library's
        // material, a body part and the make-up; the next objects then drawn.
        Writer w;
        w(kCreateLight, {0})(kLookAt, {0})(kCreateModel, {kSkinned})(kCreateModel, {kLitCube});
        w(kReleasedByListener, {kListActionAcquire, kSubjectPlayAnimation, 0, kWalk});
        w(kReleasedByListener, {kListMaterialCreate, kSubjectLibraryMaterial, 0, kLit});
        w(kCreateActor)(kReleasedByListener, {kListActionAcquire, kSubjectPlayAction, 0, kIdle});
        w(kReleasedByListener, {kListActionCreate, kSubjectSetNextAction, 0, kWalk | 8});
        w(kReleasedByListener, {kListGeometryCreate, kSubjectSetBodyPart, 0, 3});
        w(kReleasedByListener, {kListMaterialCreate, kSubjectRebuildMaterials, 0, 0});
        w(kReleasedByListener, {kListGeometryCreate, kSubjectSetLod, 0, 2});
        w(kCreateActor)(kSetBodyPart, {0, 0, 3})(kSetBodyPart, {1, 0, 5});
        w(kReleasedByListener, {kListGeometryRemove, kSubjectCloneFrom, 0, 0});
        w(kSetBodyPart, {0, 0, 4})(kSetBodyPart, {0, 1, 6});
        w(kReleasedByListener, {kListIndexRelease, kSubjectRemoveBodyPart, 0, 1});
        w(kCreateNewActor)(kReleasedByListener, {kListActionCreate, kSubjectPlaySequence, 0, 0});
        w(kUpdateFrame, {0, 8})(kDrawFrame, {0})(kQueueMode, {1});
        w(kReleasedByListener, {kListActionAcquire, kSubjectPlayAction, 0, kWalk | 8});
        w(kReleasedByListener, {kListGeometryCreate, kSubjectSetBodyPart, 0, 5});
        w(kPumpUntilIdle)(kDrawFrame, {0});
        add("listener_releases_the_object_its_call_is_on", w);
    }
    {
        // Inside whole frames of a lit cube, a skinned model and two dressed actors: a model
        // copied, an actor made a copy of the other, a snapshot, and calls whose listener
        // releases the actor they are on (a part taken off, a copy, a rebuild).
        Writer w;
        w(kCreateLight, {0})(kLookAt, {0})(kCreateModel, {kLitCube})(kCreateModel, {kSkinned});
        w(kCreateActor)(kSetBodyPart, {0, 0, 3})(kSetBodyPart, {0, 1, 5});
        w(kCreateActor)(kSetBodyPart, {0, 0, 4})(kDrawFrame, {0});
        w(kFrameWithCopyCall, {0, 0, 0})(kFrameWithCopyCall, {0, 0, 2});
        w(kFrameWithCopyCall, {0, 1, 0, 1})(kFrameWithCopyCall, {0, 2, 1, 20});
        w(kFrameWithCopyCall, {0, 3, kListIndexRelease, kSubjectRemoveBodyPart, 0, 1});
        w(kFrameWithCopyCall, {0, 3, kListGeometryRemove, kSubjectCloneFrom, 0, 0});
        w(kFrameWithCopyCall, {0, 3, kListMaterialCreate, kSubjectRebuildMaterials, 0, 0});
        w(kFrameWithCopyCall, {0, 3, kListGeometryCreate, kSubjectSetBodyPart, 0, 3});
        w(kDrawFrame, {0});
        add("copies_and_told_calls_inside_the_frame", w);
    }
    {
        // The same in queued mode from the start: the play waits for its own step, whose loads
        // tell the listener on the loading thread.
        Writer w;
        w(kQueueMode, {1})(kCreateLight, {0})(kLookAt, {0})(kCreateActor)(kCreateModel, {kSkinned});
        w(kReleasedByListener, {kListActionCreate, kSubjectPlayAction, 1, kIdle | 8});
        w(kReleasedByListener, {kListActionAcquire, kSubjectSetNextAction, 0, kWalk});
        w(kReleasedByListener, {kListGeometryCreate, kSubjectSetBodyPart, 0, 4});
        w(kReleasedByListener, {kListMaterialCreate, kSubjectLibraryMaterial, 0, kLit});
        w(kPumpUntilIdle)(kUpdateFrame, {0, 8})(kDrawFrame, {0});
        add("listener_releases_the_object_its_queued_call_is_on", w);
    }
    {
        // A rider under its mount, both playing, the rider's next action named late in its
        // action and its blend-in and cross-fade times changed while it plays; frames between.
        Writer w;
        w(kCreateLight, {0})(kLookAt, {0})(kCreateActor)(kCreateActor);
        w(kAttachTo, {0, 1})(kPlayAnimation, {1, 0})(kGetChannel, {0, 0});
        w(kChannelCall, {0, kChannelBlendIn, 4})(kChannelCall, {0, kChannelPlay, kWalk << 1 | 1});
        w(kUpdateFrame, {1, 8})(kUpdateFrame, {0, 8})(kDrawFrame, {0});
        w(kChannelCall, {0, kChannelPlayTime, 12})(kChannelCall, {0, kChannelSetNext, kIdle << 1});
        w(kChannelCall, {0, kChannelBlendIn, 0})(kChannelCall, {0, kChannelCrossFade, 6});
        w(kUpdateFrame, {0, 8})(kUpdateFrame, {1, 8})(kDrawFrame, {0});
        w(kChannelCall, {0, kChannelQueue, kIdle << 1})(kChannelCall, {0, kChannelBlendIn, 40});
        w(kUpdateFrame, {1, 8})(kDrawFrame, {0})(kRelease, {2});
        w(kUpdateFrame, {0, 8})(kDrawFrame, {0});
        add("rider_on_a_mount_with_late_next_actions", w);
    }
    {
        // Loads queued and taken into the worker's list, then cancels of tasks behind the head
        // and of the head, each followed by its state and a second cancel; the cubes' and the
        // actor's loads the cancels left run to their end, and a finished one is cancelled too.
        Writer w;
        w(kCreateLight, {0})(kLookAt, {0})(kCreateModelAsyn, {kTexturedCube});
        w(kCreateModelAsyn, {kLitCube})(kCreateModelAsyn, {kGlassCube})(kCreateActorAsyn);
        w(kCreateModelAsyn, {kSkinned})(kGetTaskState, {0});
        w(kCancelThenAsk, {1})(kCancelThenAsk, {3})(kGetTaskState, {4})(kCancelThenAsk, {4});
        w(kCreateModelAsyn, {kGround})(kCancelThenAsk, {0})(kPumpUntilIdle)(kCancelThenAsk, {2});
        w(kDrawFrame, {0});
        add("cancels_behind_the_head_then_states_and_second_cancels", w);
    }
    {
        // Listeners on the vertex and index buffers' creations, each making a model of its own
        // (queued or at once) from inside: buffers made in direct and queued mode and by an
        // actor's part are each found in their manager when the listener hears of them.
        Writer w;
        w(kAddListener, {kListVertexCreate, 1, Call(kCallCreateModelAsyn, 1), Call(kCallRelease)});
        w(kAddListener, {kListVertexCreate + 2, 0, Call(kCallCreateModel, 2)});
        w(kCreateModel, {kTexturedCube})(kQueueMode, {1})(kCreateModel, {kLitCube});
        w(kCreateActor)(kSetBodyPart, {0, 0, 1})(kPumpUntilIdle)(kRemoveListener, {0});
        w(kCreateModelAsyn, {kSkinned})(kPumpUntilIdle)(kDrawFrame, {0});
        add("buffer_creation_listeners_find_their_buffer", w);
    }
    {
        // A rider on its mount whose figure changes between the two's updates: a part put on at
        // once, one queued, and a copy of the mount's looks, with frames between.
        Writer w;
        w(kCreateLight, {0})(kLookAt, {0})(kCreateActor)(kCreateActor)(kAttachTo, {0, 1});
        w(kPlayAnimation, {1, 0})(kPlayAnimation, {0, 1})(kUpdateFrame, {1, 8});
        w(kSetBodyPart, {0, 0, 2})(kUpdateFrame, {0, 8})(kDrawFrame, {0})(kQueueMode, {1});
        w(kUpdateFrame, {0, 8})(kSetBodyPartEx, {1, 1, 3})(kPumpUntilIdle)(kUpdateFrame, {1, 8});
        w(kCloneFrom, {0, 1})(kUpdateFrame, {0, 8})(kDrawFrame, {0});
        add("rider_and_mount_whose_figure_changes_between_their_updates", w);
    }
    {
        // Listeners put on the effect proxies' lists while the host's manager is set, taken off
        // while none is set and again once it is set anew; one added while none is set; the
        // renderer made anew between.
        Writer w;
        constexpr std::uint8_t kAdd = 0, kRemove = 1;
        w(kEffectManager, {1, 0, 0})(kEffectListener, {0 << 1 | kAdd, 0});
        w(kEffectListener, {2 << 1 | kAdd, 0})(kEffectListener, {0 << 1 | kAdd, 0});
        w(kEffectManager, {0, 0, 0})(kEffectListener, {0 << 1 | kRemove, 0});
        w(kEffectListener, {3 << 1 | kAdd, 0})(kEffectListener, {1 << 1 | kAdd, 0});
        w(kEffectManager, {1, 0, 0})(kEffectListener, {0 << 1 | kRemove, 0});
        w(kEffectListener, {3 << 1 | kRemove, 0})(kEffectListener, {0 << 1 | kAdd, 0});
        w(kDeleteRenderer)(kEffectListener, {2 << 1 | kRemove, 0})(kEffectManager, {1, 0, 0});
        w(kEffectListener, {2 << 1 | kRemove, 0})(kEffectListener, {0 << 1 | kRemove, 1});
        add("effect_listeners_across_a_change_of_the_effect_manager", w);
    }
    {
        // Loads pumped a step at a time between whole frames, in direct and in queued mode: a
        // part put on a dressed actor, one that names no file and one cut short, levels of
        // detail, a rebuild of the materials, models whole, missing and cut short, actors,
        // actions loaded and queued on a channel, a material library whole and cut short, and
        // effects with a model, with libraries missing and damaged, and with an empty model.
        Writer w;
        w(kCreateLight, {0})(kLookAt, {0})(kCreateModel, {kLitCube})(kCreateActor);
        w(kSetBodyPart, {0, 0, 3})(kSetBodyPart, {0, 1, 5})(kPlace, {1, 112, 128, 136});
        w(kDrawFrame, {0});
        for (std::uint8_t mode : {0, 1}) {
            w(kQueueMode, {mode});
            // Load, object, then its two arguments; the frames drawn around the first steps, and
            // around later ones for the loads of many steps.
            static constexpr std::uint8_t kLoads[][4] = {
                {kStepBodyPart, 0, 4, 0},         {kStepBodyPart, 0, 9, 1},
                {kStepBodyPart, 0, kCutPart, 2},  {kStepLod, 0, 2, 0},
                {kStepMaterials, 0, 0, 0},        {kStepModel, 0, kGlassCube, 0},
                {kStepModel, 0, kSkinned, 0},     {kStepModel, 0, kMissingModel, 0},
                {kStepModel, 0, kCubeHalf, 0},    {kStepActor, 0, 0, 0},
                {kStepActor, 0, 1, 0},            {kStepLod, 0, 0, 0},
                {kStepAction, 0, 1, 0},           {kStepChannel, 1, 0, 0},
                {kStepLibrary, 0, 0, 0},          {kStepLibrary, 0, 1, 0},
                {kStepEffect, 0, 0, 0},           {kStepEffect, 0, 4, 0},
                {kStepEffect, 0, 1, 0}};
            for (const auto& load : kLoads)
                w(kSteppedFrames, {0, load[0], load[1], load[2], load[3], 0});
            w(kSteppedFrames, {0, kStepEffect, 0, 0, 0, 3});
            w(kSteppedFrames, {0, kStepModel, 0, kLitCube, 0, 2});
        }
        add("loads_stepped_between_whole_frames", w);
    }
    {
        // The renderer's calls that reach every object at once, each made inside a whole frame
        // and, for the resets and the view stacks, between whole frames; then viewports of the
        // host's, judged culled and unculled, and queued creations waited for one by one.
        Writer w;
        w(kCreateLight, {0})(kCreateModel, {kTexturedCube})(kCreateModel, {kGlassCube});
        w(kSetMaterial, {0, kBlended})(kCreateActor)(kSetBodyPart, {0, 0, 0})(kCreateLevel);
        w(kCreateBillboard)(kPinMaterial, {kTextured})(kLookAt, {0});
        for (std::uint8_t call = 0; call < kHostCalls; ++call) {
            w(kFrameWithHostCall, {0, call});
            // A body part's images, then a model's; the pinned material.
            if (call == kCallUnloadGeometry)
                w.bytes.insert(w.bytes.end(), {64, 0});
            if (call == kCallPickMaterial)
                w.bytes.push_back(0);
        }
        w(kFrameWithHostCall, {0, kCallUnloadGeometry, kTexturedCube, 0});
        for (std::uint8_t call = 0; call < 7; ++call) w(kResetFrames, {0xFF, call});
        w(kViewportFrame, {0, 8, 6, 40, 30})(kViewportFrame, {0xFF, 60, 0, 255, 255});
        // The view moved, turned and the camera rotated, under the viewport last set and under
        // the whole window.
        for (std::uint8_t road = 0; road < 3; ++road)
            w(kViewRoadFrame, {0, road, 24, 203, 9});
        w(kViewportFrame, {0, 0, 0, 255, 255});
        for (std::uint8_t road = 0; road < 3; ++road)
            w(kViewRoadFrame, {0xFF, road, 230, 17, 250});
        w(kQueueMode, {1})(kCreateModelAsyn, {kLitCube})(kCreateActorAsyn)(kRunTaskSync, {0});
        w(kRunTaskSync, {0})(kRunTaskSync, {1})(kCreateModelAsyn, {kMissingModel});
        w(kRunTaskSync, {0})(kRunTaskSync, {0xFF, 3})(kDrawFrame, {0});
        add("host_calls_inside_and_between_whole_frames", w);
    }
    {
        // The creation's display mode set again once the host resized the window: the window
        // takes the mode's size and the viewport the whole window; set again at the same size,
        // the host's viewport stays.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kLookAt, {0})(kDrawFrame, {0})(kResizeWindow, {32, 24});
        w(kViewportFrame, {0xFF, 4, 4, 20, 16})(kResetFrames, {0xFF, 1});
        w(kViewportFrame, {0xFF, 8, 6, 40, 30})(kResetFrames, {0xFF, 1});
        add("display_mode_of_the_creation_after_a_resize", w);
    }
    return seeds;
}

}  // namespace ZelHostFuzz
