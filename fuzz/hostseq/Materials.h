// The materials operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"
#include "fixtures/MaterialXmlFixtures.h"

namespace ZelHostFuzz {

// A material library text for LoadFromXmlText: 0 holds a material of the name, 1 only one
// of another name, 2 is cut short, 3 is empty.
inline std::string Sequence::MaterialText(int which, const std::string& name) {
    switch (which) {
        case 0:
            return ZelFixtures::WriteMaterialLibrary(
                {ZelFixtures::TexturedMaterial(name, "../resources/textures/wall.png", false)});
        case 1:
            return ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                name + "Other", "../resources/textures/wall.png", true)});
        case 2: {
            const std::string whole = MaterialText(0, name);
            return whole.substr(0, whole.size() / 2);
        }
        default:
            return std::string();
    }
}

// A material's editing: its pass textures, its library text and its shader; false for an operation
// of another family.
inline bool Sequence::MaterialOps(int op) {
    switch (op) {
        case kSetMaterial: {
            Entry* model = Pick(kAnyModel | kBillboard, Byte());
            const std::uint8_t which = Byte();
            ZelI::IMaterial* material = Material(which);
            Trace("%s->SetMaterial(\"%s\")", Name(model).c_str(),
                  MaterialNames()[which % MaterialNames().size()].c_str());
            if (ZelI::IMoveObject* object = AsMoveObject(model))
                object->SetMaterial(material);
            return true;
        }
        case kSetPassTexture: {
            Entry* material = Pick(kPinnedMaterial, Byte());
            const std::uint8_t pass = Byte() % 2, stage = Byte() % 2, which = Byte();
            Entry* texture = which == 0xFF ? nullptr : Pick(kTexture | kRenderTarget, which);
            Trace("%s->SetPassTexture(%u, %u, %s)", Name(material).c_str(), pass, stage,
                  Name(texture).c_str());
            if (material)
                static_cast<ZelI::IMaterial*>(material->object)
                    ->SetPassTexture(pass, stage, texture ? AsTexture(texture) : nullptr);
            return true;
        }
        case kLoadFromXmlText: {
            Entry* material = Pick(kPinnedMaterial, Byte());
            const int text = Byte() % 4;
            if (!material)
                return true;
            auto* m = static_cast<ZelI::IMaterial*>(material->object);
            const std::string name = m->GetName();
            const std::string xml = MaterialText(text, name);
            const bool loaded = m->LoadFromXmlText(xml.c_str(), name.c_str());
            Trace("%s->LoadFromXmlText(text %d, \"%s\") -> %d", Name(material).c_str(), text,
                  name.c_str(), loaded);
            // Only the first text holds a material of the name.
            if (loaded && text != 0)
                Fail("LoadFromXmlText answered true for text %d, which has no \"%s\"", text,
                     name.c_str());
            return true;
        }
        case kGetShader: {
            const std::string& name = MaterialNames()[Byte() % MaterialNames().size()];
            ZelI::IShader* shader = render_->GetShader(name.c_str());
            Trace("GetShader(\"%s\") -> %s", name.c_str(), shader ? "shader" : "null");
            return true;
        }
        case kReadMaterialList: {
            // The list names the materials of the library loaded last; a collection may have
            // deleted some of them since, and the list must not name those.
            const int count = render_->GetMaterialCount();
            Trace("GetMaterialCount() -> %d", count);
            if (count < 0)
                Fail("GetMaterialCount answered %d", count);
            for (int index = 0; index < count; ++index) {
                const auto* name = reinterpret_cast<const char*>(render_->GetMaterialAt(index));
                if (!name || !name[0])
                    Fail("GetMaterialAt(%d) of %d answered no name", index, count);
                else
                    Trace("GetMaterialAt(%d) -> \"%s\"", index, name);
            }
            const auto* past = reinterpret_cast<const char*>(render_->GetMaterialAt(count));
            if (!past || std::strcmp(past, "invalid name") != 0)
                Fail("GetMaterialAt(%d), past the %d entries, answered a material", count, count);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
