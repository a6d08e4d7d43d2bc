/*
 * Turns a draw call's vertices into rows of floats in a SoftVertices: four floats of position,
 * then four for each output slot listed in out->slots. Process chooses between running a vertex
 * program, kSoftLanes vertices at a time with its inputs matched to vertex elements by semantic,
 * and the fixed function, which itself transforms, lights with up to eight lights and works out
 * vertex fog, texture coordinates and point size. Both read the vertices Range names, through
 * ElementBytes from the call's user vertices or the device's streams, and decode each element to
 * four floats with DecodeElement, whose defaults fill the components a type lacks.
 */
#include "Platform/D3D9/SoftVertexProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/D3D9/PixelCodec.h"
#include "Platform/D3D9/SoftDeviceState.h"
#include "Platform/D3D9/SoftShading.h"
#include "Platform/D3D9/SoftVertexBuffer9.h"
#include "Platform/D3D9/VertexLayout.h"

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}
// A zero vector comes back unchanged instead of being divided by zero.
Vec3 Normalize(Vec3 a) {
    float l = Length(a);
    return l > 0.0f ? a * (1.0f / l) : a;
}

// r = a × b for row vectors, so a point times r goes through a first: Multiply(world, view)
// applies world, then view.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// Row vector (x, y, z, w) times the matrix.
void Transform(const float v[4], const D3DMATRIX& m, float out[4]) {
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

// Takes w as 1 and adds the fourth row; there is no division by w.
Vec3 TransformPoint(Vec3 p, const D3DMATRIX& m) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
            p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// Upper 3×3 only, so a direction ignores translation.
Vec3 TransformDirection(Vec3 d, const D3DMATRIX& m) {
    return {d.x * m._11 + d.y * m._21 + d.z * m._31, d.x * m._12 + d.y * m._22 + d.z * m._32,
            d.x * m._13 + d.y * m._23 + d.z * m._33};
}

// The inverse transpose of the upper 3×3 (which carries normals); the matrix itself when it is
// singular.
D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
          i = m._33;
    // A, B and C are the cofactors of the first row, and det expands along it. Example: a uniform
    // scale by 2 gives A = 4, det = 8 and r._11 = 4 / 8 = 0.5, so a normal comes out half as long
    // unless NORMALIZENORMALS rescales it.
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    // The finiteness test also catches matrices whose entries make det infinite or not a number.
    if (det == 0.0f || !std::isfinite(det))
        return m;
    float k = 1.0f / det;
    // inverse = adjugate / det; its transpose has the cofactors in place.
    D3DMATRIX r{};
    r._11 = A * k;
    r._12 = B * k;
    r._13 = C * k;
    r._21 = -(b * i - c * h) * k;
    r._22 = (a * i - c * g) * k;
    r._23 = -(a * h - b * g) * k;
    r._31 = (b * f - c * e) * k;
    r._32 = -(a * f - c * d) * k;
    r._33 = (a * e - b * d) * k;
    // Only the upper 3×3 and _44 are filled; TransformDirection reads nothing else.
    r._44 = 1.0f;
    return r;
}

// Two bytes, low byte first, read as a half float.
float Half(const BYTE* p) {
    return PixelCodec::HalfToFloat(static_cast<WORD>(p[0] | (p[1] << 8)));
}

short Short(const BYTE* p) {
    return static_cast<short>(p[0] | (p[1] << 8));
}

WORD Ushort(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

float Clamp01(float v) {
    return SoftShading::Saturate(v);
}

// Render states such as the fog start hold a float in their DWORD; StateFloat reads it back.
float FloatState(const SoftDeviceState& state, DWORD s) {
    return SoftShading::StateFloat(state.renderStates[s]);
}

// Elements the fixed function reads.
struct FixedElements {
    const D3DVERTEXELEMENT9* position = nullptr;
    bool pretransformed = false;
    const D3DVERTEXELEMENT9* normal = nullptr;
    const D3DVERTEXELEMENT9* color[2] = {};
    const D3DVERTEXELEMENT9* tex[8] = {};
    const D3DVERTEXELEMENT9* psize = nullptr;
};

// The stream bytes of element e of stream vertex v.
const BYTE* ElementBytes(const SoftDrawCall& call, const SoftDeviceState& state,
                         const D3DVERTEXELEMENT9& e, long long v) {
    if (call.userVertices)
        return call.userVertices + static_cast<std::size_t>(v) * call.userStride + e.Offset;
    const SoftDeviceState::Stream& s = state.streams[e.Stream];
    return s.buffer.Get()->Memory().Data() + s.offset + static_cast<std::size_t>(v) * s.stride +
           e.Offset;
}

// Indexed draws cover numVertices vertices from baseVertex + minIndex (baseVertex 100 and minIndex
// 4 start at vertex 104); other draws cover vertexCount from startVertex.
void Range(const SoftDrawCall& call, long long* first, UINT* count) {
    if (call.indices) {
        *first = static_cast<long long>(call.baseVertex) + call.minIndex;
        *count = call.numVertices;
    } else {
        *first = call.startVertex;
        *count = call.vertexCount;
    }
}

// Lights in index order, at most the eight the fixed function honours.
struct ActiveLight {
    D3DLIGHT9 light;
    Vec3 position;   // camera space
    Vec3 direction;  // camera space, towards the light, unit
    // Spot lights: the cosines of half the inner and outer cone angles.
    float cosTheta = 1.0f, cosPhi = 1.0f;
};

// How much of a spot light reaches a point (rho: the cosine of the angle between the light's
// direction and the way from the light to the point): all of it inside the inner cone, none
// outside the outer one, and between them ((rho - cos(phi/2)) / (cos(theta/2) - cos(phi/2)))
// raised to the falloff.
float SpotFactor(const ActiveLight& a, float rho) {
    // Example: Theta 0.5 and Phi 1.0 give cosTheta ≈ 0.969 and cosPhi ≈ 0.878; rho 0.92 gives f ≈
    // (0.92 - 0.878) / 0.091 ≈ 0.46, returned as it is when Falloff is 1.
    if (rho > a.cosTheta)
        return 1.0f;
    // Written as a negated test so that a rho that is not a number also gives 0.
    if (!(rho > a.cosPhi))
        return 0.0f;
    const float f = (rho - a.cosPhi) / (a.cosTheta - a.cosPhi);
    // Saturated: a falloff that is not a number drops this light rather than spoiling the sum.
    return a.light.Falloff == 1.0f ? f : Clamp01(std::pow(f, a.light.Falloff));
}

}  // namespace

// Components a type lacks keep (0, 0, 0, 1), so a FLOAT2 reads (x, y, 0, 1). UBYTE4 colours decode
// as D3DCOLOR; each fallthrough fills the higher components, then shares the lower ones' code.
void SoftVertexProcessor::DecodeElement(BYTE type, BYTE usage, const BYTE* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (type == D3DDECLTYPE_UBYTE4 && usage == D3DDECLUSAGE_COLOR)
        type = D3DDECLTYPE_D3DCOLOR;
    switch (type) {
        case D3DDECLTYPE_FLOAT4:
            std::memcpy(&out[3], p + 12, 4);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT3:
            std::memcpy(&out[2], p + 8, 4);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT2:
            std::memcpy(&out[1], p + 4, 4);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT1:
            std::memcpy(&out[0], p, 4);
            break;
        case D3DDECLTYPE_D3DCOLOR:  // bytes B, G, R, A
            // Example: bytes B 0, G 0, R 255, A 255 give (1, 0, 0, 1).
            out[0] = static_cast<float>(p[2]) / 255.0f;
            out[1] = static_cast<float>(p[1]) / 255.0f;
            out[2] = static_cast<float>(p[0]) / 255.0f;
            out[3] = static_cast<float>(p[3]) / 255.0f;
            break;
        case D3DDECLTYPE_UBYTE4:
            for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(p[i]);
            break;
        case D3DDECLTYPE_UBYTE4N:
            for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(p[i]) / 255.0f;
            break;
        case D3DDECLTYPE_SHORT4:
            out[2] = static_cast<float>(Short(p + 4));
            out[3] = static_cast<float>(Short(p + 6));
            [[fallthrough]];
        case D3DDECLTYPE_SHORT2:
            out[0] = static_cast<float>(Short(p));
            out[1] = static_cast<float>(Short(p + 2));
            break;
        case D3DDECLTYPE_SHORT4N:
            // -32768 / 32767 falls just below -1, so it is clamped to -1.
            out[2] = std::max(-1.0f, static_cast<float>(Short(p + 4)) / 32767.0f);
            out[3] = std::max(-1.0f, static_cast<float>(Short(p + 6)) / 32767.0f);
            [[fallthrough]];
        case D3DDECLTYPE_SHORT2N:
            out[0] = std::max(-1.0f, static_cast<float>(Short(p)) / 32767.0f);
            out[1] = std::max(-1.0f, static_cast<float>(Short(p + 2)) / 32767.0f);
            break;
        case D3DDECLTYPE_USHORT4N:
            out[2] = static_cast<float>(Ushort(p + 4)) / 65535.0f;
            out[3] = static_cast<float>(Ushort(p + 6)) / 65535.0f;
            [[fallthrough]];
        case D3DDECLTYPE_USHORT2N:
            out[0] = static_cast<float>(Ushort(p)) / 65535.0f;
            out[1] = static_cast<float>(Ushort(p + 2)) / 65535.0f;
            break;
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N: {
            DWORD v = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                      (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
            // The four bytes, low first, hold three 10-bit fields from the lowest bits; w stays 1.
            // DEC3N fields are two's complement: 1023 is -1, giving -1/511, and 512 is -512, which
            // clamps to -1.
            for (int i = 0; i < 3; ++i) {
                int bits = static_cast<int>((v >> (10 * i)) & 0x3FF);
                if (type == D3DDECLTYPE_UDEC3) {
                    out[i] = static_cast<float>(bits);
                } else {
                    int s = bits >= 512 ? bits - 1024 : bits;
                    out[i] = std::max(-1.0f, static_cast<float>(s) / 511.0f);
                }
            }
            break;
        }
        case D3DDECLTYPE_FLOAT16_4:
            out[2] = Half(p + 4);
            out[3] = Half(p + 6);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT16_2:
            out[0] = Half(p);
            out[1] = Half(p + 2);
            break;
        // Other types leave (0, 0, 0, 1).
        default:
            break;
    }
}

void SoftVertexProcessor::Process(const SoftDrawCall& call, const SoftDeviceState& state,
                                  const SoftProgram* program, SoftProgramRunner* runner,
                                  const SoftTextureUnits& units, bool pixelProgram,
                                  SoftVertices* out) {
    // A program runs only when a runner comes with it; otherwise the fixed function runs, where
    // pixelProgram decides which stages get coordinates.
    if (program && runner)
        Programmed(call, state, *program, *runner, units, out);
    else
        FixedFunction(call, state, pixelProgram, out);
}

void SoftVertexProcessor::Programmed(const SoftDrawCall& call, const SoftDeviceState& state,
                                     const SoftProgram& program, SoftProgramRunner& runner,
                                     const SoftTextureUnits& units, SoftVertices* out) {
    Range(call, &out->first, &out->count);
    out->screenSpace = false;
    out->slots.clear();
    const std::vector<SoftSemantic>& outputs = program.Outputs();
    int positionOutput = -1;
    std::vector<int> slotOutputs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The first POSITION0 output fills the row's first four floats; every other output, a
        // second POSITION0 included, gets a slot in output order.
        if (outputs[i] == SoftSemantic{D3DDECLUSAGE_POSITION, 0} && positionOutput < 0) {
            positionOutput = static_cast<int>(i);
        } else {
            out->slots.push_back(outputs[i]);
            slotOutputs.push_back(static_cast<int>(i));
        }
    }
    // Example: 3 slots give 4 + 12 = 16 floats per row.
    out->stride = 4 + 4 * static_cast<UINT>(out->slots.size());
    out->data.assign(static_cast<std::size_t>(out->count) * out->stride, 0.0f);

    // Which element feeds each program input.
    const std::vector<SoftSemantic>& inputs = program.Inputs();
    std::vector<const D3DVERTEXELEMENT9*> feeds(inputs.size(), nullptr);
    // The last element with a matching usage and index wins; an input with none keeps whatever
    // ResetInputs gives it.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (const D3DVERTEXELEMENT9& e : call.layout->Elements())
            if (e.Usage == inputs[i].usage && e.UsageIndex == inputs[i].usageIndex)
                feeds[i] = &e;

    runner.BeginDraw(program.Constants().get());
    // Where each float of a row comes from after every Run (null: the position's (0, 0, 0, 1)).
    std::vector<const float*> sources;
    for (unsigned k = 0; k < 4; ++k)
        sources.push_back(positionOutput >= 0
                              ? runner.Output(static_cast<std::size_t>(positionOutput), k)
                              : nullptr);
    for (int slot : slotOutputs)
        for (unsigned k = 0; k < 4; ++k)
            sources.push_back(runner.Output(static_cast<std::size_t>(slot), k));
    // Example: 10 vertices with 8 lanes run as a batch of 8, then one of 2; the unused lanes of
    // the last batch are not copied out.
    for (UINT base = 0; base < out->count; base += kSoftLanes) {
        UINT lanes = std::min<UINT>(kSoftLanes, out->count - base);
        runner.ResetInputs();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!feeds[i])
                continue;
            float* c[4];
            for (unsigned k = 0; k < 4; ++k) c[k] = runner.Input(i, k);
            for (UINT lane = 0; lane < lanes; ++lane) {
                float v[4];
                DecodeElement(feeds[i]->Type, feeds[i]->Usage,
                              ElementBytes(call, state, *feeds[i], out->first + base + lane), v);
                for (unsigned k = 0; k < 4; ++k) c[k][lane] = v[k];
            }
        }
        runner.Run(units);
        for (UINT lane = 0; lane < lanes; ++lane) {
            float* row = out->Row(base + lane);
            for (std::size_t k = 0; k < sources.size(); ++k)
                row[k] = sources[k] ? sources[k][lane] : (k == 3 ? 1.0f : 0.0f);
        }
    }
}

void SoftVertexProcessor::FixedFunction(const SoftDrawCall& call, const SoftDeviceState& state,
                                        bool pixelProgram, SoftVertices* out) {
    FixedElements el;
    // A later element with the same usage and index replaces an earlier one.
    for (const D3DVERTEXELEMENT9& e : call.layout->Elements()) {
        if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0) {
            el.position = &e;
        } else if (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0) {
            el.position = &e;
            el.pretransformed = true;
        } else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0) {
            el.normal = &e;
        } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2) {
            el.color[e.UsageIndex] = &e;
        } else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) {
            el.tex[e.UsageIndex] = &e;
        } else if (e.Usage == D3DDECLUSAGE_PSIZE && e.UsageIndex == 0) {
            el.psize = &e;
        }
    }
    const auto& rs = state.renderStates;

    // Slots: diffuse, specular, then what fog, the texture stages and points need.
    out->slots.assign({{D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_COLOR, 1}});
    // Only fog without a table mode is worked out per vertex here.
    bool vertexFog = rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE;
    int fogSlot = -1;
    if (vertexFog) {
        fogSlot = static_cast<int>(out->slots.size());
        out->slots.push_back({D3DDECLUSAGE_FOG, 0});
    }
    int stageSlot[kStages];
    std::fill(stageSlot, stageSlot + kStages, -1);
    // Slots are named by stage, not by coordinate set. With a pixel program a stage gets one when
    // its coordinates are generated or its set exists; otherwise stages stop at the first disabled
    // COLOROP and those without a texture are skipped. Example: fog on, textures on stages 0 and
    // 2, stage 1 enabled without one: diffuse 0, specular 1, fog 2, TEXCOORD0 3, TEXCOORD2 4.
    for (UINT s = 0; s < kStages; ++s) {
        if (pixelProgram) {
            DWORD tci = state.stageStates[s][D3DTSS_TEXCOORDINDEX];
            bool generated = (tci & 0xFFFF0000u) != 0;
            if (!generated && ((tci & 0xFFFF) >= 8 || !el.tex[tci & 0xFFFF]))
                continue;
        } else if (state.stageStates[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            break;
        } else if (!state.textures[s]) {
            continue;
        }
        stageSlot[s] = static_cast<int>(out->slots.size());
        out->slots.push_back({D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(s)});
    }
    int psizeSlot = -1;
    if (el.psize) {
        psizeSlot = static_cast<int>(out->slots.size());
        out->slots.push_back({D3DDECLUSAGE_PSIZE, 0});
    }

    Range(call, &out->first, &out->count);
    // Pretransformed rows are already in screen space.
    out->screenSpace = el.pretransformed;
    out->stride = 4 + 4 * static_cast<UINT>(out->slots.size());
    out->data.assign(static_cast<std::size_t>(out->count) * out->stride, 0.0f);

    const D3DMATRIX& world = state.transforms[D3DTS_WORLD];
    const D3DMATRIX& view = state.transforms[D3DTS_VIEW];
    // World, then view, then projection, in the row-vector order of Multiply.
    const D3DMATRIX worldView = Multiply(world, view);
    const D3DMATRIX worldViewProjection = Multiply(worldView, state.transforms[D3DTS_PROJECTION]);
    // Normals go to camera space, where eye positions and lights are worked with.
    const D3DMATRIX normalMatrix = NormalMatrix(worldView);
    // Pretransformed vertices are never lit.
    bool lighting = rs[D3DRS_LIGHTING] && !el.pretransformed;
    // A world matrix that is not affine (last column other than 0, 0, 0, 1) lights nothing:
    // lit vertices come out black.
    const bool affineWorld =
        world._14 == 0.0f && world._24 == 0.0f && world._34 == 0.0f && world._44 == 1.0f;
    bool specularOn = rs[D3DRS_SPECULARENABLE] != 0;
    bool normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
    bool localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    const D3DMATERIAL9& material = state.material;
    PixelCodec::Rgba ambient = PixelCodec::FromColor(rs[D3DRS_AMBIENT]);

    std::vector<ActiveLight> lights;
    // The first eight enabled lights of state.lights, none when the world matrix is not affine;
    // positions and directions go to camera space by the view alone, the direction negated so that
    // it points at the light.
    if (lighting && affineWorld) {
        for (const auto& [index, entry] : state.lights) {
            if (!entry.enabled || lights.size() == 8)
                continue;
            ActiveLight a{entry.light, {}, {}};
            const D3DVECTOR& p = entry.light.Position;
            const D3DVECTOR& d = entry.light.Direction;
            a.position = TransformPoint({p.x, p.y, p.z}, view);
            a.direction = Normalize(TransformDirection({-d.x, -d.y, -d.z}, view));
            if (entry.light.Type == D3DLIGHT_SPOT) {
                a.cosTheta = std::cos(entry.light.Theta * 0.5f);
                a.cosPhi = std::cos(entry.light.Phi * 0.5f);
            }
            lights.push_back(a);
        }
    }
    // Read once for the whole draw.
    float fogStart = FloatState(state, D3DRS_FOGSTART), fogEnd = FloatState(state, D3DRS_FOGEND);
    float fogDensity = FloatState(state, D3DRS_FOGDENSITY);

    for (UINT row = 0; row < out->count; ++row) {
        long long v = out->first + row;
        float* o = out->Row(row);
        // Without a position element the vertex sits at (0, 0, 0, 1).
        float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (el.position)
            DecodeElement(el.position->Type, el.position->Usage,
                          ElementBytes(call, state, *el.position, v), position);
        // Without colour elements diffuse is opaque white and specular transparent black.
        float color[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
        bool hasColor[2] = {false, false};
        for (int c = 0; c < 2; ++c) {
            if (el.color[c]) {
                DecodeElement(el.color[c]->Type, el.color[c]->Usage,
                              ElementBytes(call, state, *el.color[c], v), color[c]);
                hasColor[c] = true;
            }
        }
        float normalIn[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (el.normal)
            DecodeElement(el.normal->Type, el.normal->Usage,
                          ElementBytes(call, state, *el.normal, v), normalIn);

        Vec3 eye{0.0f, 0.0f, 0.0f};
        Vec3 normal{0.0f, 0.0f, 0.0f};
        if (el.pretransformed) {
            std::memcpy(o, position, sizeof(position));
            // A reciprocal w of 0 draws as 1, without perspective, rather than dividing by it.
            if (o[3] == 0.0f)
                o[3] = 1.0f;
        } else {
            // Only a FLOAT4 position supplies w; every other type is taken with w = 1.
            float objectPosition[4] = {position[0], position[1], position[2], 1.0f};
            if (el.position && el.position->Type == D3DDECLTYPE_FLOAT4)
                objectPosition[3] = position[3];
            // o gets the clip-space position; eye, in camera space, feeds lighting, fog and
            // generated coordinates.
            Transform(objectPosition, worldViewProjection, o);
            float e[4];
            Transform(objectPosition, worldView, e);
            eye = {e[0], e[1], e[2]};
            normal = TransformDirection({normalIn[0], normalIn[1], normalIn[2]}, normalMatrix);
            if (normalize)
                normal = Normalize(normal);
        }

        float* diffuseOut = o + 4;
        float* specularOut = o + 8;
        if (lighting) {
            // A material colour comes from vertex colour 0 or 1 when COLORVERTEX is on, the source
            // state asks for it and the vertex has that colour; otherwise from the material.
            auto source = [&](DWORD state, const D3DCOLORVALUE& fallback) {
                if (colorVertex && state == D3DMCS_COLOR1 && hasColor[0])
                    return D3DCOLORVALUE{color[0][0], color[0][1], color[0][2], color[0][3]};
                if (colorVertex && state == D3DMCS_COLOR2 && hasColor[1])
                    return D3DCOLORVALUE{color[1][0], color[1][1], color[1][2], color[1][3]};
                return fallback;
            };
            D3DCOLORVALUE md = source(rs[D3DRS_DIFFUSEMATERIALSOURCE], material.Diffuse);
            D3DCOLORVALUE ma = source(rs[D3DRS_AMBIENTMATERIALSOURCE], material.Ambient);
            D3DCOLORVALUE ms = source(rs[D3DRS_SPECULARMATERIALSOURCE], material.Specular);
            D3DCOLORVALUE me = source(rs[D3DRS_EMISSIVEMATERIALSOURCE], material.Emissive);
            Vec3 amb{ambient.r, ambient.g, ambient.b}, dif{0, 0, 0}, spe{0, 0, 0};
            // With a local viewer, the unit vector from the point to the camera at the origin;
            // otherwise the fixed (0, 0, -1).
            Vec3 toViewer = localViewer ? Normalize(eye * -1.0f) : Vec3{0.0f, 0.0f, -1.0f};
            for (const ActiveLight& a : lights) {
                Vec3 toLight = a.direction;
                float attenuation = 1.0f;
                // Point and spot lights beyond Range are skipped. Example: Attenuation0 1 and
                // Attenuation2 0.25 at distance 2 give k = 2 and attenuation 0.5; a k of 0 or less
                // counts as 1.
                if (a.light.Type != D3DLIGHT_DIRECTIONAL) {
                    Vec3 d = a.position - eye;
                    float distance = Length(d);
                    if (distance > a.light.Range)
                        continue;
                    toLight = Normalize(d);
                    float k = a.light.Attenuation0 + a.light.Attenuation1 * distance +
                              a.light.Attenuation2 * distance * distance;
                    attenuation = k > 0.0f ? 1.0f / k : 1.0f;
                    if (a.light.Type == D3DLIGHT_SPOT) {
                        // Both vectors point back at the light, so their dot is the cosine
                        // SpotFactor takes.
                        attenuation *= SpotFactor(a, Dot(a.direction, toLight));
                        if (attenuation == 0.0f)
                            continue;
                    }
                }
                // A light's ambient counts even where the surface faces away, as it is added
                // before the nl test.
                amb = amb +
                      Vec3{a.light.Ambient.r, a.light.Ambient.g, a.light.Ambient.b} * attenuation;
                float nl = Dot(normal, toLight);
                if (nl <= 0.0f)
                    continue;
                dif = dif + Vec3{a.light.Diffuse.r, a.light.Diffuse.g, a.light.Diffuse.b} *
                                (nl * attenuation);
                if (specularOn) {
                    // Blinn-Phong: the normal against the half-way vector between light and
                    // viewer, raised to the material's Power; a Power of 0 or less gives the full
                    // highlight.
                    float nh = Dot(normal, Normalize(toLight + toViewer));
                    if (nh > 0.0f) {
                        float power = material.Power > 0.0f ? std::pow(nh, material.Power) : 1.0f;
                        spe =
                            spe + Vec3{a.light.Specular.r, a.light.Specular.g, a.light.Specular.b} *
                                      (power * attenuation);
                    }
                }
            }
            // With a non-affine world there are no lights, and this removes ambient and emissive
            // too, so the lit colour is black with the diffuse source's alpha.
            if (!affineWorld) {
                amb = Vec3{0.0f, 0.0f, 0.0f};
                me = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, me.a};
            }
            // Diffuse is emissive + ambient × material ambient + lights' diffuse × material
            // diffuse, each channel saturated; alpha is the diffuse source's.
            diffuseOut[0] = Clamp01(me.r + amb.x * ma.r + dif.x * md.r);
            diffuseOut[1] = Clamp01(me.g + amb.y * ma.g + dif.y * md.g);
            diffuseOut[2] = Clamp01(me.b + amb.z * ma.b + dif.z * md.b);
            diffuseOut[3] = Clamp01(md.a);
            specularOut[0] = Clamp01(spe.x * ms.r);
            specularOut[1] = Clamp01(spe.y * ms.g);
            specularOut[2] = Clamp01(spe.z * ms.b);
            specularOut[3] = Clamp01(ms.a);
        } else {
            // Unlit vertices pass their colours, or the defaults, through unclamped.
            std::memcpy(diffuseOut, color[0], sizeof(color[0]));
            std::memcpy(specularOut, color[1], sizeof(color[1]));
        }

        if (fogSlot >= 0) {
            float f;
            // Without a vertex fog mode, or for pretransformed vertices, the fog factor is the
            // specular alpha; otherwise the distance is the camera-space length with range fog,
            // else |z|.
            if (rs[D3DRS_FOGVERTEXMODE] == D3DFOG_NONE || el.pretransformed) {
                f = specularOut[3];
            } else {
                float d = rs[D3DRS_RANGEFOGENABLE] ? Length(eye) : std::fabs(eye.z);
                // Vertex fog with the start at the end fogs everything.
                f = fogStart == fogEnd && rs[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR
                        ? 0.0f
                        : SoftShading::Fog(rs[D3DRS_FOGVERTEXMODE], d, fogStart, fogEnd,
                                           fogDensity);
            }
            o[4 + 4 * fogSlot] = f;
        }

        for (UINT s = 0; s < kStages; ++s) {
            if (stageSlot[s] < 0)
                continue;
            DWORD tci = state.stageStates[s][D3DTSS_TEXCOORDINDEX];
            float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            Vec3 generated{0.0f, 0.0f, 0.0f};
            bool generate = true;
            // The high half of TEXCOORDINDEX picks a generated coordinate in camera space with w =
            // 1; the reflection is 2(e·n)n - e, with e towards the viewer.
            switch (tci & 0xFFFF0000u) {
                case D3DTSS_TCI_CAMERASPACENORMAL:
                    generated = normal;
                    break;
                case D3DTSS_TCI_CAMERASPACEPOSITION:
                    generated = eye;
                    break;
                case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
                    Vec3 e = localViewer ? Normalize(eye * -1.0f) : Vec3{0.0f, 0.0f, -1.0f};
                    Vec3 n = Normalize(normal);
                    generated = n * (2.0f * Dot(e, n)) - e;
                    break;
                }
                default:
                    generate = false;
                    break;
            }
            if (generate) {
                t[0] = generated.x;
                t[1] = generated.y;
                t[2] = generated.z;
                t[3] = 1.0f;
            } else {
                // Otherwise the low half names the coordinate set; a missing set leaves (0, 0, 0,
                // 0).
                UINT set = tci & 0xFFFF;
                if (set < 8 && el.tex[set]) {
                    float raw[4];
                    DecodeElement(el.tex[set]->Type, el.tex[set]->Usage,
                                  ElementBytes(call, state, *el.tex[set], v), raw);
                    // The component after the last one present reads 1, so that a 2D transform
                    // keeps its translation in the third row.
                    UINT n = VertexLayout::TypeSize(el.tex[set]->Type) / 4;
                    // These two-component types are given n = 2 directly. With n = 2, (u, v)
                    // becomes (u, v, 1, 0).
                    if (el.tex[set]->Type == D3DDECLTYPE_FLOAT16_2 ||
                        el.tex[set]->Type == D3DDECLTYPE_SHORT2 ||
                        el.tex[set]->Type == D3DDECLTYPE_SHORT2N ||
                        el.tex[set]->Type == D3DDECLTYPE_USHORT2N)
                        n = 2;
                    for (UINT k = 0; k < 4; ++k) t[k] = k < n ? raw[k] : (k == n ? 1.0f : 0.0f);
                }
            }
            DWORD flags = state.stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS];
            // The low byte of the flags counts the outputs kept: 1 to 4 transform by TEXTURE0 + s
            // and zero the rest, and any other value copies the coordinates untouched. Example:
            // count 2 on (u, v, 1, 0) gives u × row 1 + v × row 2 + row 3, so the translation
            // comes from _31 and _32.
            UINT count = flags & 0xFF;
            float* dst = o + 4 + 4 * stageSlot[s];
            if (count >= 1 && count <= 4) {
                float r[4];
                Transform(t, state.transforms[D3DTS_TEXTURE0 + s], r);
                for (UINT k = 0; k < 4; ++k) dst[k] = k < count ? r[k] : 0.0f;
            } else {
                std::memcpy(dst, t, sizeof(t));
            }
        }
        if (psizeSlot >= 0) {
            float size[4];
            DecodeElement(el.psize->Type, el.psize->Usage, ElementBytes(call, state, *el.psize, v),
                          size);
            // Only the first decoded component is used as the point size.
            o[4 + 4 * psizeSlot] = size[0];
        }
    }
}
