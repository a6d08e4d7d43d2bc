/*
 * Reads ASE scene text line by line into an AseScene. Top-level blocks go to parsers for scene
 * timing, objects (meshes, patch meshes, node transforms, key animation, vertex weights, strips),
 * materials with nested maps, lights and cameras. Each block is walked by ReadBlock, which hands
 * every inner keyword to a callback and records where a cut file ended. Counts that size arrays
 * are checked against the remaining text and an allocation budget, and index lines are checked
 * against their arrays, so bad input is dropped and tallied instead of stored. Parse then
 * optionally moves vertices into object space, links parents by name while breaking rings, and
 * logs the tallies.
 */
#include "Entity/Geometry/Ase/AseParser.h"

#include <algorithm>
#include <cmath>

#include "Core/LogDispatch.h"
#include "Entity/Geometry/Ase/AseScanner.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

using Float3 = std::array<float, 3>;

// Allocation budget of count lines: this many element bytes per byte of text, plus a floor.
constexpr std::size_t kBudgetPerByte = 64;
// Example: a 10 000-byte text gets 1 048 576 + 640 000 bytes of budget, which every accepted count
// draws down.
constexpr std::size_t kBudgetFloor = std::size_t(1) << 20;

// The keyword must match the name exactly, including case.
bool Is(std::string_view keyword, std::string_view name) {
    return keyword == name;
}

// out = the inverse of m, or the identity when m has none. The inverse of the transpose is the
// transpose of the inverse, so the row-vector layout inverts like any other.
void InvertOrIdentity(const float* m, float* out) {
    // Matrix4::Inverse works in place and reports a singular matrix by returning false, which
    // selects the identity.
    float inverse[16];
    std::copy(m, m + 16, inverse);
    if (!Matrix4::Inverse(inverse)) {
        std::fill(inverse, inverse + 16, 0.0f);
        inverse[0] = inverse[5] = inverse[10] = inverse[15] = 1.0f;
    }
    std::copy(inverse, inverse + 16, out);
}

// Writes the first n of the values into out (the ones a scan stored).
template <typename T>
void StoreFirst(T* out, const T* values, int n) {
    // Entries from n on keep whatever out already held, so a short line leaves the defaults in
    // place.
    for (int i = 0; i < n; ++i) out[i] = values[i];
}

// How many of the first n values are finite numbers before the first that is not.
int FiniteLead(const float* values, int n) {
    // Example: {1, NaN, 3} with n 3 gives 1, so only the first value is taken.
    int i = 0;
    while (i < n && std::isfinite(values[i])) ++i;
    return i;
}

}  // namespace

// One NODE_TM block as read. The matrix starts as identity and each TM_ROW line overwrites one
// row. closed records whether the block reached its closing line.
struct AseParser::NodeTransform {
    std::string nodeName;  // NODE_NAME inside the block, quotes kept
    // Row-major, for row vectors: row 3 holds the translation, as the object-space move reads it.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float pos[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {0.0f, 0.0f, 0.0f};
    float rotAxis[3] = {0.0f, 0.0f, 0.0f};
    float rotAngle = 0.0f;
    bool closed = false;
};

enum class Channel { Position, Rotation, Scale };

// One row of the controller table: the block keyword, the keyword of its key lines, the channel
// they fill and the kind stamped on each key.
struct AseParser::ControlBlock {
    const char* block;
    const char* line;
    Channel channel;
    std::int32_t kind;
};

// The budget grows with the text length, so a short file cannot ask for huge arrays.
AseParser::AseParser(std::string_view text, float scale, std::string fileName)
    : lines_(text),
      scale_(scale),
      fileName_(std::move(fileName)),
      budget_(kBudgetFloor + text.size() * kBudgetPerByte) {}

// The order matters. Vertices are moved into object space before parents are linked, and the
// tallies are logged after all reading, so every refusal of this parse is counted.
std::unique_ptr<AseScene> AseParser::Parse(bool keepWorldSpace) {
    scene_ = std::make_unique<AseScene>();
    ParseTopLevel();
    if (!keepWorldSpace)
        MoveToObjectSpace();
    LinkParents();
    LogRefusals();
    // Tells the caller the text was cut inside a block, in addition to the logged warning.
    scene_->endsInsideBlock = endedInside_;
    return std::move(scene_);
}

void AseParser::MoveToObjectSpace() {
    // Multiplies the row vector (x, y, z, 1) by the 4x4 matrix and divides by w, with a w of 0
    // taken as 1. Example: the identity leaves (1, 2, 3) unchanged.
    auto move = [](std::array<float, 3>& p, const float* m) {
        float out[4];
        for (int c = 0; c < 4; ++c)
            out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        const float w = out[3] != 0.0f ? out[3] : 1.0f;
        p = {out[0] / w, out[1] / w, out[2] / w};
    };
    auto moveObject = [&](AseObject& o, const float* m) {
        for (std::array<float, 3>& p : o.vertices) move(p, m);
        // Strip positions are moved with the same matrix as the mesh vertices.
        if (o.strips)
            for (const std::unique_ptr<AseStripSet>& set : o.strips->sets)
                for (std::array<float, 3>& p : set->positions) move(p, m);
    };
    for (const std::unique_ptr<AseObject>& object : scene_->objects) {
        float inverse[16];
        // The inverse is recomputed from nodeMatrix here; inverseNodeMatrix is not used.
        InvertOrIdentity(object->nodeMatrix, inverse);
        moveObject(*object, inverse);
        // Morph frames share their owner's node transform.
        for (const std::unique_ptr<AseObject>& frame : object->morphFrames)
            moveObject(*frame, inverse);
    }
}

void AseParser::LinkParents() {
    // The last object of a name is the parent of the objects that name it (an object is never
    // its own parent).
    std::unordered_map<std::string_view, AseObject*> lastByName;
    // A later object of the same name overwrites an earlier one, so the last one wins. AddObject's
    // lookup keeps the first instead.
    for (const std::unique_ptr<AseObject>& object : scene_->objects)
        if (object->name)
            lastByName[*object->name] = object.get();
    for (const std::unique_ptr<AseObject>& object : scene_->objects) {
        // Objects without a name or a parent name are left alone, and a self-named parent is
        // ignored.
        if (!object->name || !object->parentName || *object->parentName == *object->name)
            continue;
        if (auto found = lastByName.find(*object->parentName); found != lastByName.end())
            object->parent = found->second;
    }
    // Objects whose parents name each other in a ring would hang from one another and from
    // nothing that is drawn: each object of a ring has no parent.
    std::vector<AseObject*> inRing;
    const std::size_t count = scene_->objects.size();
    for (const std::unique_ptr<AseObject>& object : scene_->objects) {
        const AseObject* walk = object->parent;
        // Each walk is capped at the object count, so a chain that leads into a ring the object is
        // not part of still ends. Example: A to B to A brings A's walk back to A after two steps.
        for (std::size_t step = 0; walk && walk != object.get() && step < count; ++step)
            walk = walk->parent;
        if (walk == object.get())
            inRing.push_back(object.get());
    }
    // Parents are cleared only after every object was walked, so each member of a ring is found
    // while the ring is still intact.
    for (AseObject* object : inRing) object->parent = nullptr;
    if (!inRing.empty())
        // The names keep the quotes of the file.
        LogWarning(
            "ASE file %s: the parents of %zu objects (the first %s) name each other in a "
            "ring; they hang from the model",
            fileName_.c_str(), inRing.size(), inRing.front()->name->c_str());
}

void AseParser::LogRefusals() const {
    const char* name = fileName_.c_str();
    // Each tally produces one log line, and only when it is nonzero.
    if (droppedLines_)
        LogTyped(LOG_ENGINE_INIT,
                 "ASE file %s: %zu lines with an index outside its count were dropped, the first "
                 "\"%s\"",
                 name, droppedLines_, firstDropped_.c_str());
    if (refusedCounts_)
        LogTyped(LOG_ENGINE_INIT,
                 "ASE file %s: %zu counts larger than the file can fill were taken as 0", name,
                 refusedCounts_);
    if (endedInside_)
        LogWarning(
            "ASE file %s ends inside its *%s block, after the line \"%s\": what the "
            "file held after that is missing",
            name, endedBlock_.c_str(), endedLine_.c_str());
    // The reader itself counts the lines it cut at its length limit.
    if (lines_.CutLines())
        LogTyped(LOG_ENGINE_INIT, "ASE file %s: %zu lines longer than %zu characters were cut",
                 name, lines_.CutLines(), AseLineReader::kMaxLineLength);
    if (notFinite_)
        LogTyped(LOG_ENGINE_INIT,
                 "ASE file %s: %zu node transform lines held a number that is not finite; the "
                 "numbers from it on were not taken",
                 name, notFinite_);
    if (notFiniteKeys_)
        LogWarning("ASE file %s: %zu animation keys held a number that is not finite, or too "
                   "large to square, and were left out",
                   name, notFiniteKeys_);
    if (deepBlocks_)
        LogTyped(LOG_ENGINE_INIT,
                 "ASE file %s: %zu material or map blocks nested deeper than %d levels were "
                 "skipped",
                 name, deepBlocks_, kMaxNesting);
}

// --- Line helpers ---------------------------------------------------------------------------

template <typename F>
bool AseParser::ReadBlock(F&& onLine) {
    // The keyword is copied so it survives the reads below, for the cut-file record.
    const std::string opener(lines_.Keyword());
    // Callbacks consume whole inner blocks, so the next closing line seen here closes this block.
    // Only the true end of the text marks the file as cut. A Next that fails elsewhere ends the
    // block unclosed without a record.
    while (lines_.Next()) {
        if (lines_.IsClose())
            return true;
        onLine(lines_.Keyword());
    }
    // The innermost block is the first to meet the end: the place a cut file ended.
    if (lines_.AtEnd() && !endedInside_) {
        endedInside_ = true;
        endedBlock_ = opener;
        // Only the first 200 characters of the last line are kept for the log.
        endedLine_ = std::string(lines_.Line().substr(0, 200));
    }
    return false;
}

void AseParser::SkipBlock() {
    ReadBlock([](std::string_view) {});
}

void AseParser::SkipLines(int count) {
    for (int i = 0; i < count; ++i) lines_.Next();
}

// A line cut at its length limit may have lost its closing quote: the text then runs to the end
// of the line.
std::string AseParser::Quoted() const {
    // Example: *NODE_NAME "Box01" gives "Box01" with its quotes. A line holding one quote gives
    // everything from that quote to the end.
    const std::string_view line = lines_.Line();
    const std::size_t first = line.find('"');
    if (first == std::string_view::npos)
        return std::string();
    const std::size_t last = line.rfind('"');
    return std::string(last > first ? line.substr(first, last - first + 1) : line.substr(first));
}

std::string AseParser::Unquoted() const {
    // Example: *MATERIAL_NAME "Wood" gives Wood. A lone opening quote gives the rest of the line
    // after it.
    const std::string_view line = lines_.Line();
    const std::size_t first = line.find('"');
    if (first == std::string_view::npos)
        return std::string();
    const std::size_t last = line.rfind('"');
    return std::string(last > first ? line.substr(first + 1, last - first - 1)
                                    : line.substr(first + 1));
}

bool AseParser::IntValue(std::int32_t& out) const {
    // True only when the value scanned as one integer.
    return AseScanner(lines_.Value()).Scan("%d", &out) == 1;
}

bool AseParser::FloatValue(float& out) const {
    return AseScanner(lines_.Value()).Scan("%f", &out) == 1;
}

bool AseParser::Count(std::int32_t& out, std::size_t bytesPerElement) {
    // A refused count still returns true with 0, so the caller empties its array instead of
    // keeping stale entries.
    std::int32_t count = 0;
    if (!IntValue(count))
        return false;
    // Each element needs a line of at least two bytes in the rest of the text.
    const std::size_t bytes = std::size_t(std::max(count, 0)) * bytesPerElement;
    // Example: a count of 1000 with 1500 bytes of text left exceeds 750 and is refused. So is any
    // negative count, or one whose bytes exceed the budget.
    if (count < 0 || std::size_t(count) > lines_.Remaining() / 2 || bytes > budget_) {
        ++refusedCounts_;
        count = 0;
    }
    // Only accepted counts draw down the budget, and the test above keeps their bytes within it,
    // so the budget never wraps below zero.
    budget_ -= std::size_t(count) * bytesPerElement;
    out = count;
    return true;
}

// Negative and too-large indices are treated alike: the line is dropped and counted.
bool AseParser::InRange(std::int64_t index, std::int64_t size) {
    if (index >= 0 && index < size)
        return true;
    Drop();
    return false;
}

void AseParser::Drop() {
    // Only the first dropped line is kept for the log, cut to 200 characters.
    if (droppedLines_++ == 0)
        firstDropped_ = std::string(lines_.Line().substr(0, 200));
}

// --- Top level ------------------------------------------------------------------------------

void AseParser::ParseTopLevel() {
    // A GROUP is flattened: its contents, and everything after it, are read as top-level blocks.
    // Each open group lets the reading survive one line that is neither '*' nor '}'.
    std::size_t openGroups = 0;
    for (;;) {
        if (!lines_.Next()) {
            // The end of the text, or a failed line with no group open, ends the parse. Otherwise
            // one open group is spent to keep reading.
            if (openGroups == 0 || lines_.AtEnd())
                return;
            --openGroups;
            continue;
        }
        const std::string_view keyword = lines_.Keyword();
        if (Is(keyword, "SCENE")) {
            ParseScene();
        } else if (Is(keyword, "GEOMOBJECT") || Is(keyword, "HELPEROBJECT")) {
            ParseObject();
        } else if (Is(keyword, "MATERIAL_LIST")) {
            ParseMaterialList();
        } else if (Is(keyword, "LIGHTOBJECT")) {
            ParseLight();
        } else if (Is(keyword, "CAMERAOBJECT")) {
            ParseCamera();
        } else if (Is(keyword, "GROUP")) {
            // Peeks one line. A GROUP followed directly by its close is consumed whole; otherwise
            // the reader is rewound so the group's first line is read at top level.
            const std::size_t mark = lines_.Mark();
            if (lines_.Next() && lines_.IsClose())
                continue;  // an empty group
            lines_.Rewind(mark);
            ++openGroups;
        }
    }
}

void AseParser::ParseScene() {
    // The timing read here is copied into every TM_ANIMATION read later, so animation blocks
    // before SCENE get the defaults.
    AseScene& s = *scene_;
    ReadBlock([&](std::string_view k) {
        if (Is(k, "SCENE_FIRSTFRAME"))
            IntValue(s.firstFrame);
        else if (Is(k, "SCENE_LASTFRAME"))
            IntValue(s.lastFrame);
        else if (Is(k, "SCENE_FRAMESPEED"))
            IntValue(s.frameSpeed);
        else if (Is(k, "SCENE_TICKSPERFRAME"))
            IntValue(s.ticksPerFrame);
    });
}

// --- Objects --------------------------------------------------------------------------------

void AseParser::AddObject(std::unique_ptr<AseObject> object, bool listed) {
    // emplace does not overwrite, so weight lookups find the first object of a name. Objects added
    // with listed false go only into the scene's objects.
    if (object->name)
        firstByName_.emplace(*object->name, object.get());
    if (listed)
        scene_->allObjects.push_back(object.get());
    scene_->objects.push_back(std::move(object));
}

void AseParser::ParseObject() {
    // The object exists from the start of its block, so that lines before NODE_NAME (or an
    // object without one) have somewhere to go.
    auto object = std::make_unique<AseObject>();
    AseObject& o = *object;
    const bool closed = ReadBlock([&](std::string_view k) {
        if (Is(k, "NODE_NAME")) {
            // The first NODE_NAME of the object wins. The name inside NODE_TM is taken by the
            // transform parser and does not reach this callback.
            if (!o.name)
                o.name = Quoted();
        } else if (Is(k, "HELPER_CLASS")) {
            if (!o.helperClass)
                o.helperClass = Quoted();
        } else if (Is(k, "NODE_PARENT")) {
            if (!o.parentName)
                o.parentName = Quoted();
        } else if (Is(k, "NODE_TM")) {
            const NodeTransform tm = ParseNodeTransform();
            // The transform is copied even from an unclosed block, but only a closed one gets its
            // last column set and its inverse computed.
            std::copy(tm.matrix, tm.matrix + 16, o.nodeMatrix);
            std::copy(tm.pos, tm.pos + 3, o.tmPos);
            std::copy(tm.scale, tm.scale + 3, o.tmScale);
            std::copy(tm.rotAxis, tm.rotAxis + 3, o.tmRotAxis);
            o.tmRotAngle = tm.rotAngle;
            if (tm.closed) {
                // The last column is forced to 0, 0, 0, 1 so the matrix is affine before it is
                // inverted.
                o.nodeMatrix[3] = o.nodeMatrix[7] = o.nodeMatrix[11] = 0.0f;
                o.nodeMatrix[15] = 1.0f;
                InvertOrIdentity(o.nodeMatrix, o.inverseNodeMatrix);
            }
        } else if (Is(k, "MESH")) {
            ParseMesh(o);
        } else if (Is(k, "MESH_ANIMATION")) {
            ParseMeshAnimation(o);
        } else if (Is(k, "PATCHMESH")) {
            ParsePatchMesh(o);
        } else if (Is(k, "TM_ANIMATION")) {
            o.animation = ParseTmAnimation();
        } else if (Is(k, "VERTEX_WEIGHTLIST")) {
            ParseVertexWeights(o);
        } else if (Is(k, "MATERIAL_REF")) {
            // Only strips read before this line take the reference; strips read after it do not.
            if (IntValue(o.materialRef) && o.strips)
                o.strips->materialRef = o.materialRef;
        } else if (Is(k, "STRIPS")) {
            o.strips = ParseStrips();
        }
    });
    // An object whose block never closes is dropped.
    if (closed)
        AddObject(std::move(object), true);
}

// The numbers of a "KEYWORD x y z" line up to the first that is no finite number: a bone placed
// by one would leave no number in its matrices, nor in those of every bone below it. The rest of
// the line is not taken; such numbers are counted for the log.
int AseParser::FiniteTriple(AseScanner& scan, float (&v)[3]) {
    // The scan count includes the skipped keyword, so subtracting 1 leaves the number of floats.
    // Example: "*TM_ROW0 1 nan 0" scans 4, n is 3, and only the first number is finite.
    const int n = scan.Scan("%s %f %f %f", static_cast<std::string_view*>(nullptr), &v[0], &v[1],
                            &v[2]) -
                  1;
    // A failed scan gives -1, which is clamped to 0 before the finite check.
    const int finite = FiniteLead(v, std::max(n, 0));
    if (finite < n)
        ++notFinite_;
    return finite;
}

AseParser::NodeTransform AseParser::ParseNodeTransform() {
    NodeTransform tm;
    tm.closed = ReadBlock([&](std::string_view k) {
        AseScanner scan(lines_.Line());
        float v[3];
        if (Is(k, "NODE_NAME")) {
            tm.nodeName = Quoted();
        } else if (k.size() == 7 && k.substr(0, 6) == "TM_ROW" && k[6] >= '0' && k[6] <= '3') {
            // TM_ROW3 is the translation and takes the scale.
            const int row = k[6] - '0';
            // Only the finite leading numbers overwrite the row; the rest keep their previous
            // values.
            const int n = FiniteTriple(scan, v);
            // Example: with a scale of 0.01, a translation of 100 becomes 1; rows 0 to 2 are taken
            // as written.
            for (int i = 0; i < n; ++i) tm.matrix[4 * row + i] = row == 3 ? v[i] * scale_ : v[i];
        } else if (Is(k, "TM_POS") || Is(k, "TM_SCALE") || Is(k, "TM_ROTAXIS")) {
            // TM_POS is stored unscaled, unlike TM_ROW3.
            float* out = Is(k, "TM_POS") ? tm.pos : Is(k, "TM_SCALE") ? tm.scale : tm.rotAxis;
            StoreFirst(out, v, FiniteTriple(scan, v));
        } else if (Is(k, "TM_ROTANGLE")) {
            float angle = 0.0f;
            // The angle is taken only when it scans and is finite; otherwise the line counts as
            // not finite.
            if (FloatValue(angle) && FiniteLead(&angle, 1) == 1)
                tm.rotAngle = angle;
            else
                ++notFinite_;
        }
    });
    return tm;
}

// --- Meshes ---------------------------------------------------------------------------------

void AseParser::ParseMesh(AseObject& o) {
    // A MESH block after a PATCHMESH marks the object as a plain mesh again.
    o.isPatch = 0;
    // List blocks have no count of their own: the earlier count line sized the array, and each
    // line fills one index of it or is dropped.
    auto tripleList = [&](std::string_view lineKeyword, std::vector<Float3>& out, float scale) {
        ReadBlock([&](std::string_view k) {
            if (Is(k, lineKeyword))
                ReadTripleLine(out, {scale, scale, scale});
        });
    };
    // A list line "KEYWORD face i0 i1 i2" into face `face` of a three-per-face array whose
    // entries index an array of `targets` elements.
    auto cornerList = [&](std::string_view lineKeyword, std::vector<std::int32_t>& out,
                          std::int32_t targets) {
        ReadBlock([&](std::string_view k) {
            if (!Is(k, lineKeyword))
                return;
            AseScanner scan(lines_.Line());
            std::int32_t face = 0;
            std::int32_t c[3];
            // The face index is checked against the array's own face count (size / 3).
            if (scan.Scan("%s %d", static_cast<std::string_view*>(nullptr), &face) != 2 ||
                !InRange(face, std::int64_t(out.size() / 3)))
                return;
            std::int32_t* corners = &out[3 * std::size_t(face)];
            // Each face starts from its stored corners, so a short line keeps the old values. If
            // any corner is out of range the whole face is left unchanged.
            std::copy(corners, corners + 3, c);
            scan.Scan(" %d %d %d", &c[0], &c[1], &c[2]);
            for (std::int32_t v : c)
                if (!InRange(v, targets))
                    return;
            std::copy(c, c + 3, corners);
        });
    };

    ReadBlock([&](std::string_view k) {
        std::int32_t n = 0;
        if (Is(k, "MESH_NUMVERTEX")) {
            // When the count is refused, the vertices are emptied, since Count then returns 0.
            if (Count(n, sizeof(Float3))) {
                o.vertexCount = n;
                o.vertices.assign(std::size_t(n), Float3{});
            }
        } else if (Is(k, "TIMEVALUE")) {
            IntValue(o.timeValue);
        } else if (Is(k, "MESH_NUMFACES")) {
            // The budget covers five ints per face: three corners, a material id and a smoothing
            // value.
            if (Count(n, 5 * sizeof(std::int32_t))) {
                o.faceCount = n;
                // A repeated count line resets every face read before it.
                o.faces.assign(3 * std::size_t(n), 0);
                o.faceMaterialIds.assign(std::size_t(n), 0);
                o.faceSmoothing.assign(std::size_t(n), 0);
            }
        } else if (Is(k, "MESH_NUMTVERTEX")) {
            if (Count(n, sizeof(Float3))) {
                o.texVertexCount = n;
                o.texVertices.assign(std::size_t(n), Float3{});
            }
        } else if (Is(k, "MESH_TVERTLIST")) {
            tripleList("MESH_TVERT", o.texVertices, 1.0f);
        } else if (Is(k, "MESH_NUMCVERTEX")) {
            if (Count(n, sizeof(Float3))) {
                o.colorVertexCount = n;
                o.colorVertices.assign(std::size_t(n), Float3{});
            }
        } else if (Is(k, "MESH_NUMCVFACES")) {
            if (Count(n, 3 * sizeof(std::int32_t))) {
                o.colorFaceCount = n;
                o.colorFaces.assign(3 * std::size_t(n), 0);
            }
        } else if (Is(k, "MESH_CFACELIST")) {
            cornerList("MESH_CFACE", o.colorFaces, o.colorVertexCount);
        } else if (Is(k, "MESH_CVERTLIST")) {
            tripleList("MESH_VERTCOL", o.colorVertices, 1.0f);
        } else if (Is(k, "MESH_NUMTVFACES")) {
            if (Count(n, 3 * sizeof(std::int32_t))) {
                o.texFaceCount = n;
                o.texFaces.assign(3 * std::size_t(n), 0);
            }
        } else if (Is(k, "MESH_VERTEX_LIST")) {
            // Only mesh vertices take the file's scale; texture and colour vertices are read as
            // written.
            tripleList("MESH_VERTEX", o.vertices, scale_);
        } else if (Is(k, "MESH_FACE_LIST")) {
            ReadBlock([&](std::string_view line) {
                if (Is(line, "MESH_FACE"))
                    ParseFaceLine(o);
            });
        } else if (Is(k, "MESH_NORMALS")) {
            ParseNormals(o);
        } else if (Is(k, "MESH_FACEMAPLIST")) {
            ParseFaceMap(o);
        } else if (Is(k, "MESH_TFACELIST")) {
            cornerList("MESH_TFACE", o.texFaces, o.texVertexCount);
        } else if (Is(k, "MESH_MAPPINGCHANNEL")) {
            // A further texture channel, read past: its lists are blocks of their own.
            ReadBlock([&](std::string_view c) {
                if (Is(c, "MESH_TVERTLIST") || Is(c, "MESH_TFACELIST"))
                    SkipBlock();
            });
        }
    });
    // Indices are checked again once the whole block is read, since a later count line may shrink
    // a target array.
    CheckMeshReferences(o);
}

void AseParser::ReadTripleLine(std::vector<Float3>& out, const Float3& factor) {
    AseScanner scan(lines_.Line());
    std::int32_t index = 0;
    // The index is checked against the array size. Lines with a bad index, or no index, are
    // dropped before any value is read.
    if (scan.Scan("%s %d", static_cast<std::string_view*>(nullptr), &index) != 2 ||
        !InRange(index, std::int64_t(out.size())))
        return;
    float v[3];
    // A short line writes only the components it scanned. Example: "*MESH_VERTEX 4 1 2" sets x and
    // y of vertex 4 and keeps z.
    const int n = scan.Scan(" %f %f %f", &v[0], &v[1], &v[2]);
    for (int i = 0; i < n; ++i)
        out[std::size_t(index)][std::size_t(i)] = v[i] * factor[std::size_t(i)];
}

// A count line inside the block resizes the array, and lines after it fill that array by index.
void AseParser::ReadCountedTriples(std::string_view countKeyword, std::string_view lineKeyword,
                                   std::vector<Float3>& out, const Float3& factor) {
    ReadBlock([&](std::string_view k) {
        std::int32_t n = 0;
        if (Is(k, countKeyword) && Count(n, sizeof(Float3)))
            out.assign(std::size_t(n), Float3{});
        else if (Is(k, lineKeyword))
            ReadTripleLine(out, factor);
    });
}

void AseParser::ParseFaceLine(AseObject& o) {
    AseScanner scan(lines_.Line());
    std::int32_t face = 0;
    // Faces are checked against faceCount, which is kept equal to faces.size() / 3 wherever the
    // arrays are sized or cleared.
    if (scan.Scan("%s %d", static_cast<std::string_view*>(nullptr), &face) != 2 ||
        !InRange(face, o.faceCount))
        return;
    // Some exporters write no colon after the face number ("*MESH_FACE 0 A: 0 B: 2 C: 1").
    std::string_view rest = scan.Rest();
    while (!rest.empty() && AseScanner::IsBlank(rest.front())) rest.remove_prefix(1);
    // After skipping blanks, one optional colon is removed, so both spellings scan the same
    // corners.
    if (!rest.empty() && rest.front() == ':')
        rest.remove_prefix(1);
    AseScanner corners(rest);
    std::int32_t c[3];
    // Corners start from their stored values, so a line that ends early keeps what it does not
    // name.
    std::copy(&o.faces[3 * std::size_t(face)], &o.faces[3 * std::size_t(face)] + 3, c);
    std::int32_t edges[3] = {0, 0, 0};
    // The edge flags are read and discarded. faceSmoothing_ and faceMaterialId_ are parser
    // members, so a line that lacks them takes the previous face's values.
    corners.Scan(" A: %d B: %d C: %d AB: %d BC: %d CA: %d *MESH_SMOOTHING %d", &c[0], &c[1], &c[2],
                 &edges[0], &edges[1], &edges[2], &faceSmoothing_);
    // The material id is read from the line's last '*' (the smoothing list before it may be
    // empty or hold several groups).
    const std::string_view line = lines_.Line();
    // Example: in "... *MESH_SMOOTHING 1,2 *MESH_MTLID 3" the last star starts at MESH_MTLID, so
    // the id is 3. If the last star is the smoothing field, the scan fails and the previous id
    // stays.
    const std::size_t star = line.rfind('*');
    if (star != std::string_view::npos)
        AseScanner(line.substr(star)).Scan("*MESH_MTLID %d", &faceMaterialId_);
    for (std::int32_t v : c)
        if (!InRange(v, o.vertexCount))
            return;
    std::copy(c, c + 3, &o.faces[3 * std::size_t(face)]);
    o.faceMaterialIds[std::size_t(face)] = faceMaterialId_;
    // A smoothing value of -1 is stored as 0.
    o.faceSmoothing[std::size_t(face)] = faceSmoothing_ == -1 ? 0 : faceSmoothing_;
}

void AseParser::ParseNormals(AseObject& o) {
    // The normal arrays are sized from the face count, with a negative count treated as 0, and any
    // previous contents are reset.
    const std::size_t faces = std::size_t(std::max(o.faceCount, 0));
    o.faceNormals.assign(faces, Float3{});
    o.faceNormalIndices.assign(3 * faces, 0);
    std::vector<Float3> normals;
    // A face of -1 means no current face; vertex normals seen then are dropped.
    std::int64_t face = -1;
    int corner = 0;
    ReadBlock([&](std::string_view k) {
        const bool faceLine = Is(k, "MESH_FACENORMAL");
        if (!faceLine && !Is(k, "MESH_VERTEXNORMAL"))
            return;
        AseScanner scan(lines_.Line());
        std::int32_t index = 0;
        float v[3] = {0.0f, 0.0f, 0.0f};
        if (scan.Scan("%s %d", static_cast<std::string_view*>(nullptr), &index) != 2)
            return;
        if (faceLine) {
            // The current face is cleared before the check, so normals after a bad face line
            // cannot attach to the previous face.
            face = -1;
            if (!InRange(index, std::int64_t(faces)))
                return;
            face = index;
            corner = 0;
            Float3& n = o.faceNormals[std::size_t(face)];
            std::copy(n.begin(), n.end(), v);
            scan.Scan(" %f %f %f", &v[0], &v[1], &v[2]);
            std::copy(v, v + 3, n.begin());
            return;
        }
        // A vertex normal belongs to the next corner of the current face; the vertex index on
        // the line is not used.
        if (!InRange(face < 0 ? -1 : corner, 3))
            return;
        // A face is current here and has fewer than three normals so far. A fourth vertex normal,
        // or one before any valid face line, was dropped and counted by the check above.
        scan.Scan(" %f %f %f", &v[0], &v[1], &v[2]);
        // Normals are appended in file order, and each corner stores its index in that list.
        // Example: face 0's corners get 0, 1, 2 and face 1's get 3, 4, 5.
        normals.push_back({v[0], v[1], v[2]});
        o.faceNormalIndices[3 * std::size_t(face) + std::size_t(corner++)] =
            std::int32_t(normals.size() - 1);
    });
    // The new list replaces any normals from an earlier MESH_NORMALS block.
    o.vertexNormals = std::move(normals);
    o.vertexNormalCount = std::int32_t(o.vertexNormals.size());
}

void AseParser::ParseFaceMap(AseObject& o) {
    const std::size_t faces = std::size_t(std::max(o.faceCount, 0));
    // Nine ints per face: three corners with three values each.
    o.faceMap.assign(9 * faces, 0);
    ReadBlock([&](std::string_view k) {
        if (!Is(k, "MESH_FACEMAP"))
            return;
        std::int32_t face = -1;
        IntValue(face);
        // A face out of range is counted once, and its inner block is still read so its lines are
        // consumed.
        const bool kept = InRange(face, std::int64_t(faces));
        int corner = 0;
        ReadBlock([&](std::string_view v) {
            // Only three corners fit a face; extra MESH_FACEMAPVERT lines are dropped.
            if (!kept || !Is(v, "MESH_FACEMAPVERT") || !InRange(corner, 3))
                return;
            std::int32_t* out = &o.faceMap[9 * std::size_t(face) + 3 * std::size_t(corner++)];
            AseScanner(lines_.Line())
                .Scan("%s %d %d %d", static_cast<std::string_view*>(nullptr), &out[0], &out[1],
                      &out[2]);
        });
    });
}

// A count line read again after its list (or a second MESH block) can leave earlier entries
// pointing past the new count; those are set to 0, or the faces are cleared when nothing is
// left to point at, so that every stored index is valid.
void AseParser::CheckMeshReferences(AseObject& o) {
    // A bad corner is set to 0. That is valid whenever the target array has entries; otherwise the
    // corners and their count are cleared.
    auto check = [&](std::vector<std::int32_t>& corners, std::int32_t& faceCount,
                     std::int32_t targets, bool clearAll) {
        bool bad = false;
        for (std::int32_t& c : corners) {
            if (c >= 0 && c < targets)
                continue;
            bad = true;
            c = 0;
        }
        if (!bad)
            return;
        // One entry is counted per array that held bad corners, not per corner.
        if (droppedLines_++ == 0)
            firstDropped_ = "a count line read again";
        if (targets <= 0) {
            corners.clear();
            faceCount = 0;
            // Only the main faces clear the per-face arrays, which are all sized by faceCount.
            if (clearAll) {
                o.faceMaterialIds.clear();
                o.faceSmoothing.clear();
                o.faceNormals.clear();
                o.faceNormalIndices.clear();
                o.faceMap.clear();
            }
        }
    };
    check(o.faces, o.faceCount, o.vertexCount, true);
    check(o.texFaces, o.texFaceCount, o.texVertexCount, false);
    check(o.colorFaces, o.colorFaceCount, o.colorVertexCount, false);
}

void AseParser::ParseMeshAnimation(AseObject& owner) {
    AseObject* lastFrame = nullptr;
    ReadBlock([&](std::string_view k) {
        if (Is(k, "MESH")) {
            auto frame = std::make_unique<AseObject>();
            // The frame takes the owner's material reference as read so far.
            frame->materialRef = owner.materialRef;
            ParseMesh(*frame);
            // A morph frame without vertices is discarded.
            if (frame->vertexCount == 0)
                return;
            lastFrame = frame.get();
            owner.morphFrames.push_back(std::move(frame));
        } else if (Is(k, "STRIPS")) {
            // Strips belong to the last frame kept; without one they are read and dropped.
            std::unique_ptr<AseStrips> strips = ParseStrips();
            if (lastFrame)
                lastFrame->strips = std::move(strips);
        }
    });
}

void AseParser::ParsePatchMesh(AseObject& o) {
    o.isPatch = 1;
    // "KEYWORD index a b c ..." lines (commas count as blanks) into element index of an array
    // of integer records whose first entry is the index.
    auto intList = [&](std::string_view countKeyword, std::string_view lineKeyword, auto& out) {
        // A count line resizes the records, each empty, and returns; a refused count empties them.
        ReadBlock([&](std::string_view k) {
            std::int32_t n = 0;
            if (Is(k, countKeyword)) {
                if (Count(n, sizeof(out[0])))
                    out.assign(std::size_t(n), {});
                return;
            }
            if (!Is(k, lineKeyword))
                return;
            std::int32_t index = 0;
            AseScanner head(lines_.Line());
            if (head.Scan("%s %d", static_cast<std::string_view*>(nullptr), &index) != 2 ||
                !InRange(index, std::int64_t(out.size())))
                return;
            std::string rest(head.Rest());
            std::replace(rest.begin(), rest.end(), ',', ' ');
            AseScanner scan(rest);
            auto& record = out[std::size_t(index)];
            // Entry 0 holds the index, and the rest fill from entry 1 until a scan fails. Example:
            // "*PATCHMESH_EDGE 2 0, 1, 5" gives 2, 0, 1, 5 in the first four entries.
            record[0] = index;
            for (std::size_t i = 1; i < record.size() && scan.Ok(); ++i)
                scan.Scan(" %d", &record[i]);
        });
    };
    ReadBlock([&](std::string_view k) {
        // Patch vertices and vectors take factor 1, so the file's scale is not applied to them.
        if (Is(k, "PATCHMESH_VERTEXLIST"))
            ReadCountedTriples("PATCHMESH_NUMVERTS", "PATCHMESH_VERTEX", o.patchVertices,
                               {1, 1, 1});
        else if (Is(k, "PATCHMESH_VECTOR_LIST"))
            ReadCountedTriples("PATCHMESH_NUMVECS", "PATCHMESH_VECTOR", o.patchVectors, {1, 1, 1});
        else if (Is(k, "PATCHMESH_EDGE_LIST"))
            intList("PATCHMESH_NUMEDGES", "PATCHMESH_EDGE", o.patchEdges);
        else if (Is(k, "PATCHMESH_PATCH_LIST"))
            intList("PATCHMESH_NUMPATCHES", "PATCHMESH_PATCH", o.patches);
        else if (Is(k, "PATCHMESH_TVCHANNEL_LIST"))
            ParsePatchChannels(o);
    });
}

void AseParser::ParsePatchChannels(AseObject& o) {
    ReadBlock([&](std::string_view k) {
        std::int32_t n = 0;
        if (Is(k, "PATCHMESH_NUMTVCHANNELS")) {
            // The budget counts two vectors per channel: texture vertices and texture patches.
            if (Count(n, 2 * sizeof(std::vector<Float3>))) {
                o.patchTexVertices.assign(std::size_t(n), {});
                o.patchTexPatches.assign(std::size_t(n), {});
            }
            return;
        }
        if (!Is(k, "PATCHMESH_TVCHANNEL"))
            return;
        std::int32_t channel = -1;
        IntValue(channel);
        std::vector<Float3> scratchVertices;
        std::vector<std::array<std::int32_t, 4>> scratchPatches;
        // A channel index out of range is read into scratch vectors, so its block is consumed and
        // then discarded.
        const bool kept = InRange(channel, std::int64_t(o.patchTexVertices.size()));
        std::vector<Float3>& vertices =
            kept ? o.patchTexVertices[std::size_t(channel)] : scratchVertices;
        auto& patches = kept ? o.patchTexPatches[std::size_t(channel)] : scratchPatches;
        ReadBlock([&](std::string_view c) {
            if (Is(c, "PATCHMESH_TVVERTLIST")) {
                // The factor {1, -1, 1} negates the second coordinate of each texture vertex.
                ReadCountedTriples("PATCHMESH_NUMTVVERTS", "PATCHMESH_TVVERT", vertices,
                                   {1, -1, 1});
            } else if (Is(c, "PATCHMESH_TVPATCH_TVPATCH_LIST")) {
                // Texture patches have no count line: they are appended in file order.
                ReadBlock([&](std::string_view v) {
                    if (!Is(v, "PATCHMESH_TVPATCH"))
                        return;
                    std::array<std::int32_t, 4> patch{};
                    std::int32_t index = 0;
                    // The index on the line is read but not used. Patches are appended even when
                    // the scan fills fewer than four corners, and those corners stay 0.
                    AseScanner(lines_.Line())
                        .Scan("%s %d %d %d %d %d", static_cast<std::string_view*>(nullptr), &index,
                              &patch[0], &patch[1], &patch[2], &patch[3]);
                    // The appended patch's position in the list is its order in the file.
                    patches.push_back(patch);
                });
            }
        });
    });
}

// --- Node animation and vertex weights ------------------------------------------------------

namespace {

// The controller blocks whose keys are read, each with its one key line. Kinds: 0 a key, 1 a TCB
// key, 3 a sample.
const AseParser::ControlBlock kControls[] = {
    {"CONTROL_POS_TRACK", "CONTROL_POS_SAMPLE", Channel::Position, 3},
    {"CONTROL_ROT_TRACK", "CONTROL_ROT_SAMPLE", Channel::Rotation, 3},
    {"CONTROL_SCALE_TRACK", "CONTROL_SCALE_SAMPLE", Channel::Scale, 3},
    {"CONTROL_POS_LINEAR", "CONTROL_POS_KEY", Channel::Position, 0},
    {"CONTROL_ROT_LINEAR", "CONTROL_ROT_KEY", Channel::Rotation, 0},
    {"CONTROL_SCALE_LINEAR", "CONTROL_SCALE_KEY", Channel::Scale, 0},
    {"CONTROL_POS_TCB", "CONTROL_TCB_POS_KEY", Channel::Position, 1},
    {"CONTROL_ROT_TCB", "CONTROL_TCB_ROT_KEY", Channel::Rotation, 1},
};

// A linear search over the table; null for blocks it does not list.
const AseParser::ControlBlock* FindControl(std::string_view keyword) {
    for (const AseParser::ControlBlock& c : kControls)
        if (keyword == c.block)
            return &c;
    return nullptr;
}

}  // namespace

std::unique_ptr<AseAnimation> AseParser::ParseTmAnimation() {
    // Timing is copied from the SCENE values read before this block.
    auto animation = std::make_unique<AseAnimation>();
    animation->firstFrame = scene_->firstFrame;
    animation->lastFrame = scene_->lastFrame;
    animation->ticksPerFrame = scene_->ticksPerFrame;
    animation->frameSpeed = scene_->frameSpeed;
    ReadBlock([&](std::string_view k) {
        // Blocks listed in the table are read for keys. The three named types are skipped whole.
        // Any other keyword is ignored line by line.
        if (const ControlBlock* control = FindControl(k))
            ParseControl(*animation, *control);
        else if (Is(k, "CONTROL_SCALE_TCB") || Is(k, "CONTROL_POS_BEZIER") ||
                 Is(k, "CONTROL_SCALE_BEZIER"))
            SkipBlock();
    });
    return animation;
}

// A key holding a number that is not finite, or one too large to square (an axis or a place is
// measured by its squares), would leave no number in its bone's matrices, nor in those of every
// bone below it, at every frame it reaches: it is left out and counted for the log.
template <std::size_t N>
bool AseParser::KeepsKey(const float (&values)[N]) {
    // Example: a value of 2e19 squares past the largest float, so the sum is infinite and the key
    // is left out; any NaN also fails the test.
    float squares = 0.0f;
    for (float v : values) squares += v * v;
    if (std::isfinite(squares))
        return true;
    ++notFiniteKeys_;
    return false;
}

void AseParser::ParseControl(AseAnimation& a, const ControlBlock& block) {
    constexpr std::string_view* kSkip = nullptr;
    ReadBlock([&](std::string_view k) {
        if (!Is(k, block.line))
            return;
        AseScanner scan(lines_.Line());
        std::int32_t time = 0;
        // A line without a time is skipped whole.
        if (scan.Scan("%s %d", kSkip, &time) != 2)
            return;
        switch (block.channel) {
            case Channel::Position: {
                AsePosKey key;
                key.kind = block.kind;
                key.time = time;
                scan.Scan(" %f %f %f", &key.x, &key.y, &key.z);
                // Only TCB key lines carry the extra value read into tcb[0].
                if (block.kind == 1)
                    scan.Scan(" %f", &key.tcb[0]);
                const float values[] = {key.x, key.y, key.z, key.tcb[0]};
                if (KeepsKey(values))
                    a.positionKeys.push_back(key);
                break;
            }
            case Channel::Rotation: {
                AseRotKey key;
                key.kind = block.kind;
                key.time = time;
                scan.Scan(" %f %f %f %f", &key.axis[0], &key.axis[1], &key.axis[2], &key.angle);
                if (block.kind == 1)
                    scan.Scan(" %f", &key.tcb[0]);
                const float values[] = {key.axis[0], key.axis[1], key.axis[2], key.angle,
                                        key.tcb[0]};
                if (KeepsKey(values))
                    a.rotationKeys.push_back(key);
                break;
            }
            case Channel::Scale: {
                AseScaleKey key;
                key.kind = block.kind;
                key.time = time;
                scan.Scan(" %f %f %f", &key.scale[0], &key.scale[1], &key.scale[2]);
                // Only linear scale keys carry the axis and angle after the three scale values.
                if (block.kind == 0)
                    scan.Scan(" %f %f %f %f", &key.axis[0], &key.axis[1], &key.axis[2],
                              &key.axisAngle);
                const float values[] = {key.scale[0], key.scale[1], key.scale[2],
                                        key.axis[0],  key.axis[1],  key.axis[2],
                                        key.axisAngle};
                if (KeepsKey(values))
                    a.scaleKeys.push_back(key);
                break;
            }
        }
    });
}

void AseParser::ParseVertexWeights(AseObject& o) {
    std::vector<std::array<float, 4>> offsets;
    std::vector<std::int32_t> vertices;
    std::vector<AseObject*> bones;
    ReadBlock([&](std::string_view k) {
        if (!Is(k, "VERTEX_WEIGHT"))
            return;
        std::int32_t vertex = 0;
        // The vertex is checked against vertexCount; a bad or missing index drops the line.
        if (AseScanner(lines_.Line())
                    .Scan("%s %d", static_cast<std::string_view*>(nullptr), &vertex) != 2 ||
            !InRange(vertex, o.vertexCount))
            return;
        const std::string name = Quoted();
        std::array<float, 4> offset{0.0f, 0.0f, 0.0f, 0.0f};
        const std::string_view line = lines_.Line();
        // The offsets are scanned after the last quote, so digits inside the bone name are not
        // read as numbers.
        const std::size_t quote = line.rfind('"');
        AseScanner(quote == std::string_view::npos ? line : line.substr(quote + 1))
            .Scan("%f %f %f %f", &offset[0], &offset[1], &offset[2], &offset[3]);
        AseObject* bone = nullptr;
        // Lookups find the first object of a name, so a weight names the same bone even when later
        // objects reuse it.
        if (auto found = firstByName_.find(name); found != firstByName_.end()) {
            bone = found->second;
        } else {
            // A bone that no object has named yet becomes an object of its own (listed in the
            // scene's objects only).
            auto created = std::make_unique<AseObject>();
            created->name = name;
            bone = created.get();
            AddObject(std::move(created), false);
        }
        offsets.push_back(offset);
        vertices.push_back(vertex);
        bones.push_back(bone);
    });
    // Only x, y and z take the file's scale; the fourth value is kept as read.
    for (std::array<float, 4>& offset : offsets)
        for (int i = 0; i < 3; ++i) offset[std::size_t(i)] *= scale_;
    o.weightCount = std::int32_t(offsets.size());
    o.weightOffsets = std::move(offsets);
    o.weightVertices = std::move(vertices);
    o.weightBones = std::move(bones);
    o.weightBoneMatrices.clear();
    for (const AseObject* bone : o.weightBones) o.weightBoneMatrices.push_back(bone->nodeMatrix);
}

// --- Materials ------------------------------------------------------------------------------

void AseParser::ParseMaterialList() {
    ReadBlock([&](std::string_view k) {
        if (!Is(k, "MATERIAL"))
            return;
        auto material = std::make_unique<AseMaterial>();
        // Top-level materials start at depth 0 of the nesting limit.
        ParseMaterial(*material, 0);
        scene_->materials.push_back(std::move(material));
    });
}

namespace {

// Ties a map keyword to the material list it fills.
struct MapSlot {
    const char* keyword;
    AseMaterial::MapList AseMaterial::*list;
};

const MapSlot kMapSlots[] = {
    {"MAP_AMBIENT", &AseMaterial::ambientMaps},
    {"MAP_GENERIC", &AseMaterial::genericMaps},
    {"MAP_DIFFUSE", &AseMaterial::diffuseMaps},
    {"MAP_SPECULAR", &AseMaterial::specularMaps},
    {"MAP_BUMP", &AseMaterial::bumpMaps},
    {"MAP_SELFILLUM", &AseMaterial::selfIllumMaps},
    {"MAP_REFLECT", &AseMaterial::reflectMaps},
    {"MAP_SHINE", &AseMaterial::shineMaps},
    {"MAP_SHINESTRENGTH", &AseMaterial::shineStrengthMaps},
    {"MAP_OPACITY", &AseMaterial::opacityMaps},
    {"MAP_REFRACT", &AseMaterial::refractMaps},
    {"MAP_FILTERCOLOR", &AseMaterial::filterColorMaps},
};

// 0 for "Image", 1 for "RGB", 2 for "None" (quotes included); -1 for any other word.
std::int32_t ChannelWord(std::string_view value) {
    // The value is compared with its quotes, so an unquoted Image gives -1 and the field keeps its
    // value.
    if (value == "\"Image\"")
        return 0;
    if (value == "\"RGB\"")
        return 1;
    if (value == "\"None\"")
        return 2;
    return -1;
}

// uv = T x R x S for row vectors (u, v, 1).
void MakeUvMatrix(AseMap& m) {
    // Example: 90 degrees gives c near 0 and s 1.
    const float radians = m.angle * 3.14159f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    // For row vectors, T applies first, then R, then S. Example: u offset 0.5, angle 0 and u
    // tiling 2 map u 0 to (0 + 0.5) x 2 = 1.
    const float t[9] = {1, 0, 0, 0, 1, 0, m.uOffset, m.vOffset, 1};
    const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    const float sc[9] = {m.uTiling, 0, 0, 0, m.vTiling, 0, 0, 0, 1};
    auto multiply = [](const float* a, const float* b, float* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[3 * i + j] =
                    a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    };
    float tr[9];
    multiply(t, r, tr);
    multiply(tr, sc, m.uvMatrix);
}

}  // namespace

void AseParser::ParseMaterial(AseMaterial& m, int depth) {
    constexpr std::string_view* kSkip = nullptr;
    ReadBlock([&](std::string_view k) {
        AseScanner scan(lines_.Line());
        if (Is(k, "MATERIAL_NAME")) {
            // The name is stored without quotes, while the class keeps them.
            m.name = Unquoted();
        } else if (Is(k, "MATERIAL_CLASS")) {
            m.className = Quoted();
        } else if (Is(k, "MATERIAL_AMBIENT")) {
            scan.Scan("%s %f %f %f", kSkip, &m.ambient[0], &m.ambient[1], &m.ambient[2]);
        } else if (Is(k, "MATERIAL_DIFFUSE")) {
            scan.Scan("%s %f %f %f", kSkip, &m.diffuse[0], &m.diffuse[1], &m.diffuse[2]);
        } else if (Is(k, "MATERIAL_SPECULAR")) {
            scan.Scan("%s %f %f %f", kSkip, &m.specular[0], &m.specular[1], &m.specular[2]);
        } else if (Is(k, "MATERIAL_SHINE")) {
            FloatValue(m.shine);
        } else if (Is(k, "MATERIAL_SHINESTRENGTH")) {
            FloatValue(m.shineStrength);
        } else if (Is(k, "MATERIAL_TRANSPARENCY")) {
            FloatValue(m.transparency);
        } else if (Is(k, "MATERIAL_WIRESIZE")) {
            FloatValue(m.wireSize);
        } else if (Is(k, "MATERIAL_XP_FALLOFF")) {
            FloatValue(m.xpFalloff);
        } else if (Is(k, "MATERIAL_SELFILLUM")) {
            FloatValue(m.selfIllum);
        } else if (Is(k, "MATERIAL_SHADING")) {
            m.shading = std::string(lines_.Value());
        } else if (Is(k, "MATERIAL_XP_TYPE")) {
            m.xpType = std::string(lines_.Value());
        } else if (Is(k, "MATERIAL_TWOSIDED")) {
            m.twoSided = 1;
        } else if (Is(k, "MATERIAL_FALLOFF")) {
            // Only the exact value In counts; any other word gives 0.
            m.falloffIn = lines_.Value() == "In" ? 1 : 0;
        } else if (Is(k, "SUBMATERIAL")) {
            // Blocks nested past kMaxNesting are skipped whole and counted, which bounds the
            // recursion through ParseMaterial and ParseMap.
            if (depth >= kMaxNesting) {
                ++deepBlocks_;
                SkipBlock();
                return;
            }
            auto sub = std::make_unique<AseMaterial>();
            ParseMaterial(*sub, depth + 1);
            m.subMaterials.push_back(std::move(sub));
        } else {
            for (const MapSlot& slot : kMapSlots) {
                if (!Is(k, slot.keyword))
                    continue;
                if (depth >= kMaxNesting) {
                    ++deepBlocks_;
                    SkipBlock();
                    return;
                }
                // Each map is pushed onto the list selected by the slot's member pointer.
                auto map = std::make_unique<AseMap>();
                ParseMap(*map, depth + 1);
                (m.*slot.list).push_back(std::move(map));
                return;
            }
        }
    });
    // Alpha is set after the whole block, so line order does not matter. Example: transparency
    // 0.25 gives diffuse alpha 0.75.
    m.diffuse[3] = 1.0f - m.transparency;
    m.specular[3] = 1.0f;
}

void AseParser::ParseMap(AseMap& m, int depth) {
    struct FloatField {
        const char* keyword;
        float AseMap::*field;
    };
    // A line with a single float value goes through this table; other keywords fall through to the
    // chain below.
    static const FloatField kFloats[] = {
        {"MAP_AMOUNT", &AseMap::amount},
        {"UVW_U_OFFSET", &AseMap::uOffset},
        {"UVW_V_OFFSET", &AseMap::vOffset},
        {"UVW_U_TILING", &AseMap::uTiling},
        {"UVW_V_TILING", &AseMap::vTiling},
        {"UVW_ANGLE", &AseMap::angle},
        {"UVW_BLUR", &AseMap::blur},
        {"UVW_BLUR_OFFSET", &AseMap::blurOffset},
        {"UVW_NOUSE_AMT", &AseMap::noiseAmount},
        {"UVW_NOISE_SIZE", &AseMap::noiseSize},
        {"UVW_NOISE_PHASE", &AseMap::noisePhase},
        {"MAP_PLAYBACK_RATE", &AseMap::playbackRate},
    };
    ReadBlock([&](std::string_view k) {
        for (const FloatField& f : kFloats) {
            if (Is(k, f.keyword)) {
                FloatValue(m.*f.field);
                return;
            }
        }
        std::int32_t word = -1;
        if (Is(k, "MAP_NAME")) {
            m.name = Quoted();
        } else if (Is(k, "MAP_CLASS")) {
            m.className = Quoted();
        } else if (Is(k, "MAP_SUBNO")) {
            IntValue(m.subNo);
        } else if (Is(k, "BITMAP")) {
            m.bitmap = Quoted();
        } else if (Is(k, "MAP_TYPE")) {
            m.mapType = std::string(lines_.Value());
        } else if (Is(k, "UVW_TILE")) {
            IntValue(m.uvwTile);
        } else if (Is(k, "UVW_NOISE_LEVEL")) {
            IntValue(m.noiseLevel);
        } else if (Is(k, "BITMAP_FILTER")) {
            m.bitmapFilter = std::string(lines_.Value());
        } else if (Is(k, "MAP_CHANNEL")) {
            IntValue(m.channel);
        } else if (Is(k, "MAP_ALPHA_SOURCE")) {
            if ((word = ChannelWord(lines_.Value())) >= 0)
                m.alphaSource = word;
        } else if (Is(k, "MAP_MONO_CHANNEL")) {
            if ((word = ChannelWord(lines_.Value())) >= 0)
                m.monoChannel = word;
        } else if (Is(k, "MAP_RGB_CHANNEL")) {
            if ((word = ChannelWord(lines_.Value())) >= 0)
                m.rgbChannel = word;
        } else if (Is(k, "MAP_GENERIC")) {
            if (depth >= kMaxNesting) {
                ++deepBlocks_;
                SkipBlock();
                return;
            }
            auto nested = std::make_unique<AseMap>();
            ParseMap(*nested, depth + 1);
            m.generics.push_back(std::move(nested));
        }
    });
    // The UV matrix is built once the block is read, from the final offset, tiling and angle.
    MakeUvMatrix(m);
}

// --- Lights and cameras ---------------------------------------------------------------------

void AseParser::ParseLight() {
    auto light = std::make_unique<AseLight>();
    AseLight& l = *light;
    // The first NODE_NAME wins, and later ones are ignored.
    bool named = false;
    const bool closed = ReadBlock([&](std::string_view k) {
        if (Is(k, "NODE_NAME")) {
            if (!named)
                l.name = Quoted();
            named = true;
        } else if (Is(k, "LIGHT_TYPE")) {
            if (lines_.Value() == "Omni")
                l.type = 0;
            else if (lines_.Value() == "Target")
                l.type = 1;
        } else if (Is(k, "NODE_TM")) {
            const NodeTransform tm = ParseNodeTransform();
            // A transform whose node name contains ".Target" belongs to the light's target and is
            // ignored.
            if (tm.nodeName.find(".Target") != std::string::npos)
                return;
            std::copy(tm.matrix, tm.matrix + 16, l.nodeMatrix);
            std::copy(tm.pos, tm.pos + 3, l.position);
            std::copy(tm.rotAxis, tm.rotAxis + 3, l.rotationAxis);
            l.rotationAngle = tm.rotAngle;
        } else if (Is(k, "LIGHT_SPOTSHAPE")) {
            l.spotCircle = lines_.Value() == "Circle" ? 1 : 0;
        } else if (Is(k, "LIGHT_SETTINGS")) {
            ReadBlock([&](std::string_view s) {
                if (Is(s, "LIGHT_COLOR")) {
                    AseScanner(lines_.Line())
                        .Scan("%s %f %f %f", static_cast<std::string_view*>(nullptr), &l.color[0],
                              &l.color[1], &l.color[2]);
                } else if (Is(s, "LIGHT_INTENS")) {
                    FloatValue(l.intensity);
                } else if (Is(s, "LIGHT_ATTNSTART")) {
                    FloatValue(l.attenuationStart);
                } else if (Is(s, "LIGHT_ATTNEND")) {
                    FloatValue(l.attenuationEnd);
                } else if (Is(s, "LIGHT_MAPBIAS")) {
                    FloatValue(l.mapBias);
                } else if (Is(s, "LIGHT_HOTSPOT")) {
                    FloatValue(l.hotspot);
                } else if (Is(s, "LIGHT_FALLOFF")) {
                    FloatValue(l.falloff);
                } else if (Is(s, "LIGHT_ASPECT")) {
                    FloatValue(l.aspect);
                }
            });
        } else if (Is(k, "LIGHT_PROJMAP")) {
            // The projector map keeps its quotes and is cut to 254 characters.
            l.projectorMap = Quoted().substr(0, 254);
            l.hasProjectorMap = 1;
        }
    });
    if (closed)
        scene_->lights.push_back(std::move(light));
}

void AseParser::ParseCameraSettings(AseCameraSettings& s) {
    ReadBlock([&](std::string_view k) {
        if (Is(k, "TIMEVALUE"))
            IntValue(s.time);
        else if (Is(k, "CAMERA_FOV"))
            FloatValue(s.fov);
        else if (Is(k, "CAMERA_NEAR"))
            FloatValue(s.nearClip);
        else if (Is(k, "CAMERA_FAR"))
            FloatValue(s.farClip);
        else if (Is(k, "CAMERA_TDIST"))
            FloatValue(s.targetDistance);
    });
}

void AseParser::ParseCamera() {
    auto camera = std::make_unique<AseCamera>();
    AseCamera& c = *camera;
    bool named = false;
    const bool closed = ReadBlock([&](std::string_view k) {
        if (Is(k, "NODE_NAME")) {
            if (!named)
                c.name = Quoted();
            named = true;
        } else if (Is(k, "NODE_TM")) {
            const NodeTransform tm = ParseNodeTransform();
            if (tm.nodeName.find(".Target") != std::string::npos)
                return;
            std::copy(tm.pos, tm.pos + 3, c.position);
            std::copy(tm.rotAxis, tm.rotAxis + 3, c.rotationAxis);
            c.rotationAngle = tm.rotAngle;
        } else if (Is(k, "CAMERA_SETTINGS")) {
            // The settings start from the camera's current values, so lines missing from the block
            // keep them; the time is read and discarded.
            AseCameraSettings s{0, c.fov, c.nearClip, c.farClip, c.targetDistance};
            ParseCameraSettings(s);
            c.fov = s.fov;
            c.nearClip = s.nearClip;
            c.farClip = s.farClip;
            c.targetDistance = s.targetDistance;
        } else if (Is(k, "CAMERA_ANIMATION")) {
            ReadBlock([&](std::string_view a) {
                if (!Is(a, "CAMERA_SETTINGS"))
                    return;
                // Each timed entry starts from default settings and is kept with its TIMEVALUE.
                AseCameraSettings s;
                ParseCameraSettings(s);
                c.timedSettings.push_back(s);
            });
        } else if (Is(k, "TM_ANIMATION")) {
            c.animation = ParseTmAnimation();
        }
    });
    if (closed)
        scene_->cameras.push_back(std::move(camera));
}

// --- Strip extension ------------------------------------------------------------------------

std::unique_ptr<AseStrips> AseParser::ParseStrips() {
    auto strips = std::make_unique<AseStrips>();
    ReadBlock([&](std::string_view k) {
        if (Is(k, "STRIP_TVERT"))
            IntValue(strips->hasTexCoords);
        else if (Is(k, "STRIP_NORMAL"))
            IntValue(strips->hasNormals);
        else if (Is(k, "STRIP_VERTCOLOR"))
            IntValue(strips->hasColors);
        else if (Is(k, "STRIP_SUBMTLS"))
            ParseStripSets(*strips);
    });
    return strips;
}

void AseParser::ParseStripSets(AseStrips& strips) {
    // current is the set that vertex blocks and strips go into. vertexCount is the last accepted
    // STRIP_NUMVERTS, and 0 blocks vertex reading.
    AseStripSet* current = nullptr;
    std::int32_t vertexCount = 0;
    // Blocks that come without a set to hold them are read into this one and dropped.
    AseStripSet scratch;
    ReadBlock([&](std::string_view k) {
        AseStripSet& set = current ? *current : scratch;
        if (Is(k, "SUBMAT")) {
            // subMaterial_ is a parser member, so its value carries over to later sets and strips
            // until the next SUBMAT line.
            IntValue(subMaterial_);
        } else if (Is(k, "STRIP_NUMVERTS")) {
            std::int32_t n = 0;
            // The budget counts twelve floats per vertex; a refused count leaves vertexCount 0, so
            // the vertex block is skipped.
            if (!Count(n, sizeof(std::array<float, 12>)))
                return;
            vertexCount = n;
            if (n <= 0)
                return;
            auto created = std::make_unique<AseStripSet>();
            created->subMaterial = subMaterial_;
            created->vertexCount = n;
            created->positions.assign(std::size_t(n), {});
            current = created.get();
            strips.sets.push_back(std::move(created));
        } else if (Is(k, "SUBMAT_VERTS")) {
            // Without a set the exporter wrote the empty vertex block and the empty strip block
            // that follows it: four lines.
            if (!current || vertexCount < 1)
                SkipLines(4);
            else
                ParseStripVertices(*current, strips);
        } else if (Is(k, "SUBMAT_STRIPS")) {
            ParseStripList(set.strips, set);
        } else if (Is(k, "SUBMAT_STRIPS_LOD")) {
            ReadBlock([&](std::string_view l) {
                if (!Is(l, "SUBMAT_STRIPS_LOD"))
                    return;
                set.stripLods.emplace_back();
                ParseStripList(set.stripLods.back(), set);
            });
        } else if (Is(k, "LEVELOFDETAIL")) {
            ParseLevels(set);
            current = nullptr;  // later vertex blocks need a new STRIP_NUMVERTS
        }
    });
}

void AseParser::ParseStripVertices(AseStripSet& set, const AseStrips& strips) {
    const std::size_t count = std::size_t(set.vertexCount);
    // Optional arrays are sized only when their flag is on and the size differs, so a repeated
    // vertex block keeps their entries.
    if (strips.hasTexCoords && set.texCoords.size() != count)
        set.texCoords.assign(count, {});
    if (strips.hasColors && set.colors.size() != count)
        set.colors.assign(count, {});
    if (strips.hasNormals && set.normals.size() != count)
        set.normals.assign(count, {});
    std::int32_t next = 0;
    ReadBlock([&](std::string_view k) {
        if (Is(k, "V_weight")) {
            // Weights go to index next, the slot the next Vert3ds line will fill.
            ParseVertexInfluences(set, next);
            return;
        }
        if (!Is(k, "Vert3ds"))
            return;
        // Vertex lines fill the set in order; the index on the line is not used.
        if (!InRange(next, set.vertexCount))
            return;
        // Vertex lines beyond the set's count were dropped and counted by the check above.
        const std::size_t v = std::size_t(next++);
        AseScanner scan(lines_.Line());
        std::int32_t index = 0;
        std::array<float, 3>& p = set.positions[v];
        // Example: "*Vert3ds 0: 1 2 3 UV: 0.5 0.5" fills the position, then the texture
        // coordinates when the strips have them.
        scan.Scan("%s %d: %f %f %f", static_cast<std::string_view*>(nullptr), &index, &p[0], &p[1],
                  &p[2]);
        if (strips.hasTexCoords)
            scan.Scan(" UV: %f %f", &set.texCoords[v][0], &set.texCoords[v][1]);
        if (strips.hasColors)
            scan.Scan(" VertColor: %f %f %f %f", &set.colors[v][0], &set.colors[v][1],
                      &set.colors[v][2], &set.colors[v][3]);
        if (strips.hasNormals)
            scan.Scan(" Normal: %f %f %f", &set.normals[v][0], &set.normals[v][1],
                      &set.normals[v][2]);
    });
}

void AseParser::ParseVertexInfluences(AseStripSet& set, std::int32_t vertex) {
    // "V_weight" is followed by "Influence_Bone: n" and n pairs of "Bname: "name"" and
    // "Weight: w" lines; a line out of that order ends the group and is read as itself.
    auto expect = [&](std::string_view keyword) {
        // Peeks one line and rewinds when its keyword differs, so an unexpected line is read again
        // by the caller's block.
        const std::size_t mark = lines_.Mark();
        if (lines_.Next() && lines_.Keyword() == keyword)
            return true;
        lines_.Rewind(mark);
        return false;
    };
    std::int32_t bones = 0;
    // Each bone is budgeted a float and 32 bytes of name. A refused count gives 0 bones, so the
    // lines that follow are read as ordinary lines.
    if (!expect("Influence_Bone:") || !Count(bones, sizeof(float) + 32))
        return;
    // When the vertex is out of range, the pairs are still consumed so the lines stay in step, but
    // nothing is stored.
    const bool kept = InRange(vertex, set.vertexCount);
    // The per-vertex weight array is created on the first kept group.
    if (kept && set.vertexWeights.empty())
        set.vertexWeights.assign(std::size_t(set.vertexCount), {});
    for (std::int32_t i = 0; i < bones; ++i) {
        if (!expect("Bname:"))
            return;
        std::string name = Unquoted();
        float weight = 0.0f;
        if (!expect("Weight:"))
            return;
        FloatValue(weight);
        if (!kept)
            continue;
        AseVertexWeights& w = set.vertexWeights[std::size_t(vertex)];
        w.boneNames.push_back(std::move(name));
        w.weights.push_back(weight);
        // boneCount is kept equal to the number of weights stored.
        w.boneCount = std::int32_t(w.weights.size());
    }
}

void AseParser::ParseStripList(std::vector<AseStrip>& list, const AseStripSet& set) {
    ReadBlock([&](std::string_view k) {
        if (Is(k, "SMOOTHGROUP")) {
            // smoothingGroup_ is a parser member, so later strips keep it until the next
            // SMOOTHGROUP line.
            IntValue(smoothingGroup_);
            return;
        }
        if (!Is(k, "STRIPS"))
            return;
        ReadBlock([&](std::string_view s) {
            // Keywords starting with Strip, such as Strip0, hold one strip each.
            if (s.substr(0, 5) != "Strip")
                return;
            const std::string_view line = lines_.Line();
            // Indices follow the first colon. Example: "*Strip0: 0 1 2 3" gives the strip 0, 1, 2,
            // 3.
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                return;
            AseStrip strip;
            strip.smoothingGroup = smoothingGroup_;
            strip.subMaterial = subMaterial_;
            AseScanner scan(line.substr(colon + 1));
            std::int32_t index = 0;
            while (scan.Scan(" %d", &index) == 1) {
                // One index out of range drops the whole strip.
                if (!InRange(index, set.vertexCount))
                    return;
                strip.indices.push_back(index);
            }
            // Any text left after the indices also drops the strip, so a partial strip is never
            // kept.
            if (!scan.Rest().empty()) {
                Drop();  // a word that is not an index
                return;
            }
            if (!strip.indices.empty())
                list.push_back(std::move(strip));
        });
    });
}

void AseParser::ParseLevels(AseStripSet& set) {
    ReadBlock([&](std::string_view k) {
        if (!Is(k, "DEPTH"))
            return;
        AseLod lod;
        // Each DEPTH line opens a block holding that level's counts, strip and triangles.
        FloatValue(lod.depth);
        ParseLod(lod, set);
        set.lods.push_back(std::move(lod));
    });
}

void AseParser::ParseLod(AseLod& lod, const AseStripSet& set) {
    // LOD counts and indices are 16-bit: a count above 65535 is refused like an oversized one.
    auto count16 = [&](std::int32_t& n, std::int32_t factor) {
        if (!Count(n, std::size_t(factor) * sizeof(std::uint16_t)))
            return false;
        // Example: TRIANGLE_COUNT 30000 needs 90000 indices, which is past 65535, so the count
        // becomes 0.
        if (std::int64_t(n) * factor > 0xFFFF) {
            ++refusedCounts_;
            n = 0;
        }
        return true;
    };
    auto index16 = [&](std::int32_t index) {
        // Example: with 70000 vertices, indices are accepted up to 65535 only.
        return InRange(index, std::min<std::int64_t>(set.vertexCount, 0x10000));
    };
    std::size_t stripFill = 0;
    std::size_t triangleFill = 0;
    ReadBlock([&](std::string_view k) {
        std::int32_t n = 0;
        if (Is(k, "NUM_FACES")) {
            // A plain number (nothing is sized by it), but it must fit its 16 bits.
            if (!IntValue(n))
                return;
            // A value out of 16-bit range is counted and stored as 0.
            if (n < 0 || n > 0xFFFF) {
                ++refusedCounts_;
                n = 0;
            }
            lod.faceCount = std::uint16_t(n);
        } else if (Is(k, "LOD")) {
            ReadBlock([&](std::string_view l) {
                if (Is(l, "STRIP_LENGTH")) {
                    std::int32_t length = 0;
                    if (!count16(length, 1))
                        return;
                    lod.stripLength = std::uint16_t(length);
                    lod.strip.assign(std::size_t(length), 0);
                    // A new STRIP_LENGTH restarts the fill at the start of the fresh array.
                    stripFill = 0;
                } else if (Is(l, "STRIP")) {
                    AseScanner scan(lines_.Line());
                    // Skips the keyword so the loop below sees only numbers.
                    scan.Scan("%s", static_cast<std::string_view*>(nullptr));
                    std::int32_t index = 0;
                    while (scan.Scan(" %d", &index) == 1) {
                        // An index past the strip's length, or out of range, drops the rest of the
                        // line; the earlier indices stay.
                        if (!InRange(std::int64_t(stripFill), std::int64_t(lod.strip.size())) ||
                            !index16(index))
                            return;
                        lod.strip[stripFill++] = std::uint16_t(index);
                    }
                }
            });
        } else if (Is(k, "TRIANGLE_COUNT")) {
            if (!count16(n, 3))
                return;
            lod.triangleIndexCount = std::uint16_t(3 * n);
            lod.triangles.assign(3 * std::size_t(n), 0);
            triangleFill = 0;
        } else if (Is(k, "TRIANGLES")) {
            ReadBlock([&](std::string_view t) {
                if (!Is(t, "TRIANGLE"))
                    return;
                std::int32_t c[3] = {0, 0, 0};
                // Skips the keyword and the triangle's own number, then reads three corners.
                AseScanner(lines_.Line())
                    .Scan("%s %s %d %d %d", static_cast<std::string_view*>(nullptr),
                          static_cast<std::string_view*>(nullptr), &c[0], &c[1], &c[2]);
                // Three slots must remain. Example: with 6 slots and a fill of 6, the last needed
                // slot would be 8, which is out of range.
                if (!InRange(std::int64_t(triangleFill) + 2, std::int64_t(lod.triangles.size())))
                    return;
                // All three corners are checked before any is written, so a triangle is never
                // stored in part.
                for (std::int32_t v : c)
                    if (!index16(v))
                        return;
                for (std::int32_t v : c) lod.triangles[triangleFill++] = std::uint16_t(v);
            });
        }
    });
}

}  // namespace Zel
