// The creation operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// What the decal is projected onto: one receiver, given during the creation call only.
class OneReceiver final : public ZelI::IDecalSource {
public:
    explicit OneReceiver(ZelI::IObject* main) : main_(main) {}
    ZelI::IObject* GetMainReceiver() override { return main_; }
    std::uint32_t GetReceiverCount() override { return 0; }
    ZelI::IObject* GetReceiver(std::uint32_t) override { return nullptr; }
    bool AcceptBlended() override { return true; }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }

private:
    ZelI::IObject* main_;
};

// A creation makes an object or none the same way each time it is given the same file,
// whichever mode the queue is in: a direct creation and a queued one the host waits for see the
// same file. A creation during which a listener released every entity is not judged: what it was
// making went with the others, and it answers none.
inline void Sequence::SameAnswer(const std::string& call, bool made) {
    // A listener that releases every entity during the creation takes the made object with it, so
    // a null answer here says nothing about the file and is neither recorded nor compared.
    if (releasedAllInside_)
        return;
    // try_emplace keeps the first answer for a call text and never overwrites it. For example, if
    // "CreateModel(\"a.dm3\")" first made a model in direct mode, it is stored as {made, direct};
    // a later null for the same text in queued mode fails with both modes named.
    const auto [first, added] = answers_.try_emplace(call, Answer{made, queueMode_});
    if (!added && first->second.made != made)
        Fail("%s %s in %s mode, %s in %s mode before", call.c_str(),
             made ? "made an object" : "answered null", queueMode_ ? "queued" : "direct",
             first->second.made ? "made one" : "answered null",
             first->second.queued ? "queued" : "direct");
}

// The creations, the host's pinned materials and tables, and a model's material; false for an
// operation of another family.
inline bool Sequence::CreationOps(int op) {
    // Holds the call's text, which keys the answers map and appears in traces; snprintf cuts any
    // longer text to fit.
    char call[160];
    switch (op) {
        case kCreateModel:
        case kCreateModelAsyn: {
            // The byte picks a file by index modulo the list size; with eight files, byte 13 picks
            // index 5. This happens before Full() is asked, so the same bytes are drawn whether or
            // not the sequence is full.
            const std::string& file = ModelFiles()[Byte() % ModelFiles().size()];
            // Any file name containing ".chr" is kept as skeletal, and every other one as a plain
            // model.
            const std::uint32_t kind = file.find(".chr") != std::string::npos ? kSkeletal : kModel;
            if (Full())
                return true;
            if (op == kCreateModel) {
                std::snprintf(call, sizeof(call), "CreateModel(\"%s\")", file.c_str());
                ZelI::IModel* model = render_->CreateModel(file.c_str(), 0);
                SameAnswer(call, model != nullptr);
                Keep(kind, model, call);
            } else {
                std::snprintf(call, sizeof(call), "CreateModelAsyn(\"%s\", slot)", file.c_str());
                // The slot's value is the address the queued creation writes its object to; Queued
                // records the returned task against that slot and the call text.
                Slot* slot = NewSlot(kind);
                Queued(slot, render_->CreateModelAsyn(file.c_str(), &slot->value, 0), call);
            }
            return true;
        }
        case kCreateActor:
        case kCreateNewActor:
            // Unlike the other creations, no byte is drawn here: both actor calls take the one
            // actor file, which only the cut-file operation swaps.
            if (Full())
                return true;
            if (op == kCreateActor) {
                std::snprintf(call, sizeof(call), "CreateActor(\"%s\")", actorFile_);
                ZelI::IActor* actor = render_->CreateActor(actorFile_, 0, 0);
                SameAnswer(call, actor != nullptr);
                Keep(kActor, actor, call);
            } else {
                std::snprintf(call, sizeof(call), "CreateNewActor(\"%s\")", actorFile_);
                ZelI::IActor* actor = render_->CreateNewActor(actorFile_, 0);
                SameAnswer(call, actor != nullptr);
                Keep(kNewActor, actor, call);
            }
            return true;
        case kCreateActorAsyn:
        case kCreateNewActorAsyn: {
            if (Full())
                return true;
            const bool newer = op == kCreateNewActorAsyn;
            Slot* slot = NewSlot(newer ? kNewActor : kActor);
            Queued(
                slot,
                newer ? render_->CreateNewActorAsyn(actorFile_, &slot->value, 0, 0)
                      : render_->CreateActorAsyn(actorFile_, &slot->value, 0, 0),
                newer ? "CreateNewActorAsyn(actor file, slot)" : "CreateActorAsyn(actor file, slot)");
            return true;
        }
        case kCreateLevel:
            // Only the direct level creation is judged by SameAnswer; the Ex form below is kept
            // without an answer check.
            if (!Full()) {
                std::snprintf(call, sizeof(call), "CreateAndLoadLevel(\"%s\")", levelFile_);
                ZelI::ILevel* level = render_->CreateAndLoadLevel(levelFile_);
                SameAnswer(call, level != nullptr);
                Keep(kLevel, level, call);
            }
            return true;
        case kCreateLevelEx: {
            if (Full())
                return true;
            // The level is the answer; the slot only says when its load has ended, so it is
            // never adopted.
            slots_.emplace_back();
            Slot* slot = &slots_.back();
            // Marked adopted up front so that the adoption of filled slots passes it by; the level
            // itself is the kept object.
            slot->adopted = true;
            // The slot starts at the shared untouched mark. Once the slot is watched, CheckAnswers
            // fails on any other value, which reveals a load that wrote after its level was
            // released.
            slot->value = Untouched();
            Entry* level = Keep(kLevel,
                                render_->CreateAndLoadLevelEx(
                                    levelFile_, reinterpret_cast<std::intptr_t>(&slot->value), 0),
                                "CreateAndLoadLevelEx(level file, slot)");
            // Links the level's entry to its slot; a null level leaves the slot unlinked.
            if (level)
                level->levelSlot = slot;
            return true;
        }
        case kCreateBillboard:
            if (!Full()) {
                ZelI::IBillboard* board = render_->CreateNamedBillBoard("FuzzBoard", 1);
                Keep(kBillboard, board, "CreateNamedBillBoard(\"FuzzBoard\", 1)");
                if (board) {
                    board->SetSize(1.0f, 1.0f);
                    if (ZelI::IMaterial* sun =
                            render_->FindMaterial(ZelDemo::DemoNames().boardMaterial.c_str()))
                        board->SetMaterial(sun);
                }
            }
            return true;
        case kCreateDecal: {
            // The receiver is picked, and its byte drawn, before Full() is asked; it may be any
            // kept model or level, or none.
            Entry* receiver = Pick(kModel | kLevel, Byte());
            if (Full())
                return true;
            // The source lives on the stack only for this call, which matches the one-receiver
            // contract of answering only during creation.
            OneReceiver source(AsObject(receiver));
            const float direction[3] = {0.0f, -1.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
            const float centre[3] = {0.0f, 0.0f, 0.0f}, extents[3] = {2.0f, 2.0f, 2.0f};
            const float uvFrom[2] = {0.0f, 0.0f}, uvTo[2] = {1.0f, 1.0f};
            // CreateDecalEx takes each argument as a pointer-sized integer, so every array and the
            // source are passed by address through this cast.
            auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
            ZelI::IShader* mark = render_->GetShader(ZelDemo::DemoNames().decalMaterial.c_str());
            std::snprintf(call, sizeof(call), "CreateDecalEx(onto %s)", Name(receiver).c_str());
            Keep(kDecal,
                 render_->CreateDecalEx(word(static_cast<ZelI::IDecalSource*>(&source)),
                                        word(direction), word(up), word(centre), word(extents),
                                        word(mark), word(uvFrom), word(uvTo)),
                 call);
            return true;
        }
        case kCreateLight: {
            // One of three light kinds, 0 to 2, drawn before the fullness check so that the byte
            // stream stays aligned.
            const int kind = Byte() % 3;
            if (Full())
                return true;
            ZelI::ILight* light = render_->CreateLight(kind);
            std::snprintf(call, sizeof(call), "CreateLight(%d)", kind);
            Keep(kLight, light, call);
            if (light) {
                // A fixed position, colour and range, so that a made light is set up the same way
                // every run.
                const float at[3] = {1.0f, 3.0f, 1.0f}, colour[4] = {0.6f, 0.6f, 0.5f, 1.0f};
                light->SetPosition(at);
                light->SetDiffuse(colour);
                light->SetAmbient(colour);
                light->SetRange(20.0f);
            }
            return true;
        }
        case kCreateCamera:
            if (!Full())
                Keep(kCamera, render_->CreateCamera(), "CreateCamera()");
            return true;
        case kCreateParticles:
            if (!Full()) {
                ZelI::IParticleVB* particles = render_->CreateParticleVB();
                Keep(kParticles, particles, "CreateParticleVB() + BuildVertexStream(64)");
                if (particles)
                    particles->BuildVertexStream(64);
            }
            return true;
        case kCreateSkyBall:
            if (!Full())
                // Kept as the model it is, as every model kind is.
                Keep(kSky,
                     static_cast<ZelI::IModel*>(
                         render_->CreateSkyBall("../resources/models/sky.dm3")),
                     "CreateSkyBall(sky.dm3)");
            return true;
        case kCreateTextBox:
            // Text boxes come from the first factory; with no factory, the operation does nothing.
            if (!Full() && factories_[0]) {
                ZelI::IZelTextBox* box = factories_[0]->CreateTextBox(2, 2, 40, 20);
                Keep(kTextBox, box, "factory->CreateTextBox(2, 2, 40, 20)");
                if (box)
                    box->SetText("fuzz", false);
            }
            return true;
        case kCreateRenderTarget:
        case kCreateTexture: {
            // Sides range from 8 to 71; a byte of 70 gives 8 + 70 % 64 = 14. Both are drawn even
            // when the sequence is full.
            int width = 8 + Byte() % 64, height = 8 + Byte() % 64;
            if (Full())
                return true;
            if (op == kCreateRenderTarget) {
                std::snprintf(call, sizeof(call), "CreateClientRenderTarget(%d, %d)", width,
                              height);
                // Width and height go by pointer, so the call may change them; the call text was
                // written beforehand and records the size asked for.
                Keep(kRenderTarget, render_->CreateClientRenderTarget(&width, &height, 0, 0), call);
            } else {
                std::snprintf(call, sizeof(call), "CreateClientTexture(%d, %d)", width, height);
                Keep(kTexture, render_->CreateClientTexture(&width, &height, 0, 0), call);
            }
            return true;
        }
        case kPinMaterial: {
            const std::uint8_t which = Byte();
            if (Full())
                return true;
            ZelI::IMaterial* material = Material(which);
            // The trace names the material by the same byte modulo the eight names; byte 10 names
            // the third, the lit material.
            std::snprintf(call, sizeof(call), "FindMaterial(\"%s\")->Pin()",
                          MaterialNames()[which % MaterialNames().size()].c_str());
            // Each pin is a reference of its own, given back by its own unpin.
            if (material) {
                material->Pin();
                // Pushed directly rather than through Keep, with its own id, so that each pin
                // becomes a separate entry to unpin.
                live_.push_back(Entry{kPinnedMaterial, nextId_++, material});
                Trace("%s = %s", Name(&live_.back()).c_str(), call);
            } else {
                Trace("%s -> null", call);
            }
            return true;
        }
        case kCreateMatProxyTable: {
            const std::uint8_t which = Byte();
            if (Full())
                return true;
            ZelI::IMatProxyTable* table = render_->CreateMatProxyTable();
            Keep(kMatTable, table, "CreateMatProxyTable() + Add(material)");
            if (table)
                table->Add(Material(which));
            return true;
        }
        case kPassTexture: {
            // The material and both indices are drawn before any check, so a missing material or a
            // full sequence still consumes three bytes.
            Entry* material = Pick(kPinnedMaterial, Byte());
            const std::uint8_t pass = Byte() % 2, stage = Byte() % 2;
            if (!material || Full())
                return true;
            std::snprintf(call, sizeof(call), "%s->GetPassTexture(%u, %u)", Name(material).c_str(),
                          pass, stage);
            Entry* texture = Keep(
                kTexture,
                static_cast<ZelI::IMaterial*>(material->object)->GetPassTexture(pass, stage), call);
            // The material's edits (SetPassTexture, LoadFromXmlText) may let its texture go.
            if (texture && texture->owner == 0)
                texture->checked = false;
            return true;
        }
        case kCreateFromCut: {
            // The actor and level creations, each given a copy of its file cut short.
            static constexpr Op kTaking[] = {kCreateActor,        kCreateNewActor, kCreateActorAsyn,
                                             kCreateNewActorAsyn, kCreateLevel,   kCreateLevelEx};
            // One of the six actor and level creations is picked by the byte modulo six; this
            // operation is not among them, so the recursion below goes only one level deep.
            const Op taking = kTaking[Byte() % std::size(kTaking)];
            // The file pointers are pointed at the cut copies' names, held in a static vector
            // whose strings outlive the call, and both are restored right after the nested
            // creation.
            actorFile_ = OtherCutFiles()[0].name.c_str();
            levelFile_ = OtherCutFiles()[1].name.c_str();
            Trace("the actor file is %s, the level file %s:", actorFile_, levelFile_);
            CreationOps(taking);
            actorFile_ = kActorFile;
            levelFile_ = kLevelFile;
            return true;
        }
        default:
            // Signals that the operation belongs to another family so that the caller can try that
            // family's handler.
            return false;
    }
}

}  // namespace ZelHostFuzz
