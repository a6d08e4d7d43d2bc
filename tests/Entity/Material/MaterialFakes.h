// Test doubles for the material tests: a GPU program that records device notifications and its
// float parameters, and a shader compiler that answers one fixed effect name and counts its calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/IZelShaderCompiler.h"

namespace ZelTest {

// Program double that never touches a device. ReleaseDeviceObjects adds one to lost,
// RecreateDeviceObjects adds one to reset, and SetFloat keeps its value in floats. Every other
// override answers success, and Begin reports one pass.
class FakeProgram final : public Zel::GpuProgram {
public:
    // The manager may be null, as in the serial id test; the remaining base arguments are passed
    // as they stand.
    FakeProgram(Zel::CResourceManager* manager, const std::string& name, std::uint32_t pool)
        : GpuProgram(manager, name, "GpuProgram", 0, pool, nullptr) {}

    std::uint32_t GetSize() override { return 0; }
    bool ReleaseDeviceObjects() override {
        ++lost;
        return true;
    }
    bool RecreateDeviceObjects() override {
        ++reset;
        return true;
    }
    bool SetMatrixByName(const char*, const float*) override { return true; }
    bool SetMatrix(std::uint32_t, const float*, std::uint32_t) override { return true; }
    bool SetMatrixArray(std::uint32_t, const float*, std::uint32_t) override { return true; }
    bool SetValueByName(const char*, const void*, std::uint32_t) override { return true; }
    bool SetValue(std::uint32_t, const void*, std::uint32_t) override { return true; }
    bool SetVector(std::uint32_t, const void*, std::uint32_t) override { return true; }
    bool SetFloatByName(const char*, float) override { return true; }
    // The map inserts the index on first use, and a later call on the same index overwrites the
    // earlier value.
    bool SetFloat(std::uint32_t index, float value) override {
        floats[index] = value;
        return true;
    }
    bool SetIntByName(const char*, int) override { return true; }
    bool SetInt(std::uint32_t, int) override { return true; }
    bool SetTextureByName(const char*, Zel::TextureBase*) override { return true; }
    bool SetTexture(std::uint32_t, Zel::TextureBase*) override { return true; }
    bool SetTechnique(std::uint32_t) override { return true; }
    bool SelectTechnique(std::uint32_t, bool) override { return true; }
    bool CommitChanges() override { return true; }
    // One pass, so a caller looping over the passes runs its body once.
    std::uint32_t Begin() override { return 1; }
    bool BeginPass(std::uint32_t) override { return true; }
    bool EndPass() override { return true; }
    bool End() override { return true; }
    void ClearTextures() override {}

    // Both counters start at zero and go up by one per notification; the loss and reset test reads
    // them.
    int lost = 0;
    int reset = 0;
    // The last value given to each float parameter number.
    std::map<std::uint32_t, float> floats;

protected:
    // Loading always succeeds without reading any file, and unloading has nothing to free.
    bool LoadImpl() override { return true; }
    void UnloadImpl() override {}
};

// Compiler double. Every Generate call, whatever the material and flag, adds one to calls and
// answers the effect name given at construction. The name is returned by reference to the member,
// so it stays valid as long as the compiler does.
class StubCompiler final : public Zel::IZelShaderCompiler {
public:
    explicit StubCompiler(std::string effect) : effect_(std::move(effect)) {}
    const std::string& Generate(Zel::Material*, bool) override {
        ++calls;
        return effect_;
    }
    int calls = 0;

private:
    std::string effect_;
};

}  // namespace ZelTest
