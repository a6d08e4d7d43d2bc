/*
 * Tests the path helpers: string rewriting, image-kind and path predicates, the engine's root
 * paths, and file operations in a temporary directory. A table test compares each result with its
 * expected text and names the case that fails. The file tests build their trees with TempDir and
 * check deletion, collection with exclusions, and listing. They also check a current-directory
 * scope that moves only the calling thread. The last test replaces the system's version lookup to
 * flip the pre-Vista answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Core/EnginePaths.h"
#include "Core/PathUtils.h"
#include "Platform/Win32/Win32.h"
#include "support/TempDir.h"

namespace {

using namespace Zel;

TEST(PathUtils, StringFunctions) {
    // Each row holds a result already computed, so every call runs when the table is built.
    // NormalizePath lowercases, turns / into \\, and replaces whatever comes before a Resources
    // part, a drive included, with "..". JoinPath returns the second path unchanged when it starts
    // with /, \\, a drive or "..". JoinPathWithSlash does the same for a leading /, and adds no
    // slash when the directory is empty.
    const struct {
        const char* what;
        std::string got;
        std::string expected;
    } cases[] = {
        {"normalise", NormalizePath("a/B.TGA"), "a\\b.tga"},
        {"normalise resources", NormalizePath("x\\Resources\\t.dds"), "..\\resources\\t.dds"},
        {"normalise drive", NormalizePath("D:/Game/Resources/Media/a.DDS"),
         "..\\resources\\media\\a.dds"},
        {"join absolute drive", JoinPath("dir/", "c:\\x.dds"), "c:\\x.dds"},
        {"join", JoinPath("dir/", "x.dds"), "dir/x.dds"},
        {"join parent", JoinPath("dir/", "../x.dds"), "../x.dds"},
        {"join rooted", JoinPath("dir/", "/abs/x.dds"), "/abs/x.dds"},
        {"join backslash-rooted", JoinPath("dir/", "\\x.dds"), "\\x.dds"},
        {"join slash", JoinPathWithSlash("dir", "x.dds"), "dir/x.dds"},
        {"join slash rooted", JoinPathWithSlash("dir", "/x.dds"), "/x.dds"},
        // A name beside its referring file (no directory) stays relative: a slash in front
        // would send the lookup to the root of the file system.
        {"join slash no directory", JoinPathWithSlash("", "x.dds"), "x.dds"},
        {"extension replaced", ReplaceExtension("../a/b.chr", ".xml"), "../a/b.xml"},
        {"extension added", ReplaceExtension("../a/b", ".xml"), "../a/b.xml"},
        {"last dot only", ReplaceExtension("a.b.c", ".d"), "a.b.d"},
        {"dotted directory", ReplaceExtension("../v1.2/mesh", ".dds"), "../v1.2/mesh.dds"},
        {"leading dot", ReplaceExtension(".hidden", ".xml"), ".hidden.xml"},
        {"leading dot with extension", ReplaceExtension(".hidden.chr", ".xml"), ".hidden.xml"},
        {"file name", GetFileName("a/b\\c.dds"), "c.dds"},
        {"file name mixed", GetFileName("a\\b/c.dds"), "c.dds"},
        {"file name bare", GetFileName("abc"), "abc"},
        {"directory", GetDirectory("a/b/c.dds"), "a/b"},
        {"directory doubled separator", GetDirectory("a/b//c"), "a/b"},
        {"directory backslashes", GetDirectory("a\\b\\\\c"), "a\\b"},
        {"directory none", GetDirectory("abc"), ""},
        {"extension", GetExtension("a.b.c"), ".c"},
        {"extension none", GetExtension("abc"), ""},
        {"extension not in a parent", GetExtension("../a/b"), ""},
        {"indexed", MakeIndexedName("a.xml", 3), "a.xml_3"},
        {"indexed zero", MakeIndexedName("a", 0), "a"},
        {"indexed empty", MakeIndexedName("", 5), ""},
    };
    // ReplaceExtension swaps only the text after the file name's last dot, adds the extension when
    // there is none, and counts a leading dot as part of the name. GetFileName and GetDirectory
    // split at either separator, and GetDirectory drops a doubled one. GetExtension looks only in
    // the file name. MakeIndexedName appends _n except for index 0 or an empty name.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(PathUtils, PredicatesAndImageKinds) {
    const struct {
        const char* path;
        int kind;
    } kinds[] = {{"X.PNG", 3},   {"a.jpeg", 6}, {"a.bmp.dds", 4}, {"b.JPG", 1},
                 {"t/c.tga", 2}, {"d.dds", 4},  {"e", 6},
                 {"shots.tga.d/b.png", 3}, {"x.png.d/b", 6}};
    // The kind comes from the text after the last dot of the file name, case ignored. a.bmp.dds
    // matches d.dds, and a dot in a directory counts for nothing: x.png.d/b gets the same kind as
    // the bare e, and so does a.jpeg.
    for (const auto& k : kinds) EXPECT_EQ(ImageKindFromPath(k.path), k.kind) << k.path;
    // A colon anywhere makes this true; a plain slash does not.
    EXPECT_TRUE(PathHasParentOrColon("c:x"));
    EXPECT_FALSE(PathHasParentOrColon("a/b"));
    // A forward slash or a ".." part makes this true; a backslash alone, as in a\\b, does not.
    EXPECT_TRUE(PathHasParentOrSlash("a/b"));
    EXPECT_TRUE(PathHasParentOrSlash("..\\b"));
    EXPECT_FALSE(PathHasParentOrSlash("a\\b"));
    EXPECT_TRUE(StringContains("abc", "bc"));
    EXPECT_FALSE(StringEquals("abc", "ab"));
}

TEST(EnginePaths, RootsAndDefaults) {
    // The effect root is fixed, and the data root is empty until SetEngineDataRoot is called.
    EXPECT_EQ(GetEngineEffectRoot(), "../Data/Effects/Legacy5/");
    EXPECT_EQ(GetEngineDataRoot(), "");
    // MakePathString puts the resources root in front as given, so the separating slash comes from
    // the root's own trailing slash.
    SetResourcesRoot("/game/resources/");
    EXPECT_EQ(MakePathString("role/a.chr"), "/game/resources/role/a.chr");
    // Emptied again so later tests see the default.
    SetResourcesRoot("");
    // The default path is lowercase and backslashed, like NormalizePath's output.
    EXPECT_STREQ(GetDefaultChrPath(),
                 "..\\resources\\media\\shaders\\role\\pet\\2031100\\2031100.chr");
}

// Sorts a copy of its argument, so lists from directory walks can be compared without depending on
// the walk's order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each test gets a fresh temporary directory; Dir() gives its path as a string for the functions
// under test.
class PathFiles : public ::testing::Test {
protected:
    std::string Dir() const { return dir_.Path().string(); }
    ZelTest::TempDir dir_;
};

TEST_F(PathFiles, DeleteFileIfExistsRemovesReadOnlyFiles) {
    // Write answers the full path of the file it created.
    const std::string file = dir_.Write("ro.txt", "x");
    // With the read-only flag set, the delete below must still succeed.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(DeleteFileIfExists(file.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    // A file already gone still answers 1; only a null path answers 0.
    EXPECT_EQ(DeleteFileIfExists(file.c_str()), 1);
    EXPECT_EQ(DeleteFileIfExists(nullptr), 0);
    // ClearReadOnly answers false for a directory as well as for null.
    EXPECT_FALSE(ClearReadOnly(Dir().c_str()));
    EXPECT_FALSE(ClearReadOnly(nullptr));
}

TEST_F(PathFiles, CollectingKeepsEveryMatchAndSkipsExcludedDirectories) {
    for (const char* f : {"ab", "c.d", "long.txt", "Sub/e.txt", "Sub/Deep/f.txt", "skip/g.txt"})
        dir_.Write(f, "x");
    std::vector<std::string> found;
    // CollectFiles does not descend: only the three top-level files come back, as full paths, and
    // *.* also takes ab, which has no dot.
    CollectFiles(Dir(), "*.*", found);
    EXPECT_EQ(Sorted(found), Sorted({Dir() + "/ab", Dir() + "/c.d", Dir() + "/long.txt"}));

    found.clear();
    const std::vector<std::string> exclusions = {"skip"};
    // *.TXT matches the .txt names regardless of case, and the skip directory is not entered, so
    // g.txt is missing; the call answers 1.
    EXPECT_EQ(FindFilesRecursive(&found, Dir().c_str(), "*.TXT", &exclusions), 1);
    std::vector<std::string> names;
    // Compared by file name only.
    for (const auto& f : found) names.push_back(GetFileName(f));
    EXPECT_EQ(Sorted(names), Sorted({"long.txt", "e.txt", "f.txt"}));
    // With a null pattern and null exclusions the call answers -1.
    EXPECT_EQ(FindFilesRecursive(&found, Dir().c_str(), nullptr, nullptr), -1);

    std::vector<std::string> flat, deep, filtered;
    // The non-recursive listing returns the top level's files and directories alike.
    ListDirectory(Dir() + "/", flat, false);
    EXPECT_EQ(flat.size(), 5u);  // three files, two directories
    ListDirectory(Dir() + "/", deep, true);
    // The recursive listing holds the six files and no directories; nothing is excluded here, so
    // skip/g.txt is among them.
    EXPECT_EQ(deep.size(), 6u);
    EXPECT_NE(std::find(deep.begin(), deep.end(), Dir() + "/Sub/Deep/f.txt"), deep.end());
    // Filtering by .txt keeps long.txt, e.txt, f.txt and g.txt, since no directory is excluded.
    ListDirectoryFiltered(Dir() + "/", filtered, ".txt", true);
    EXPECT_EQ(filtered.size(), 4u);
}

// The scope moves the calling thread's current directory only: relative names are taken from
// the directory entered (in any case the disk spells them), the process's current directory
// stays, and each scope puts back the one before it, nested or not.
TEST_F(PathFiles, CurrentDirectoryScopeMovesOnlyTheCallingThread) {
    // The marker is written in mixed case, so the lowercase lookups below show that names are
    // found whatever case they are asked in.
    dir_.Write("Inner/Marker.TXT", "x");
    const std::filesystem::path before = std::filesystem::current_path();
    // Reads the current directory through GetCurrentDirectoryA; an empty string means the call
    // failed.
    const auto current = [] {
        char buffer[4096] = {};
        return GetCurrentDirectoryA(sizeof buffer, buffer) > 0 ? std::string(buffer) : std::string();
    };
    // True when GetFileAttributesA finds the name relative to the current directory.
    const auto sees = [](const char* name) {
        return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    };
    {
        const CurrentDirectoryScope outer(Dir());
        ASSERT_TRUE(outer.Entered());
        EXPECT_EQ(current(), Dir());
        // The lowercase, backslashed name finds Inner/Marker.TXT.
        EXPECT_TRUE(sees("inner\\marker.txt"));
        {
            const CurrentDirectoryScope inner("inner");  // taken from the outer one
            ASSERT_TRUE(inner.Entered());
            // The directory reports the disk's spelling, Inner, not the lowercase name asked for,
            // joined with /.
            EXPECT_EQ(current(), Dir() + "/Inner");
            EXPECT_TRUE(sees("marker.txt"));
            std::vector<std::string> listed;
            // Listing "." in the inner directory finds only the marker.
            CollectFiles(".", "*.txt", listed);
            EXPECT_EQ(listed.size(), 1u);
        }
        EXPECT_EQ(current(), Dir());
        std::string seenElsewhere;
        // A new thread still reports the directory held before the scopes.
        std::thread([&] { seenElsewhere = current(); }).join();
        EXPECT_EQ(seenElsewhere, before.string()) << "another thread was moved";
        EXPECT_EQ(std::filesystem::current_path(), before) << "the process was moved";
    }
    EXPECT_EQ(current(), before.string());
    // Back in the first directory, the relative name no longer resolves.
    EXPECT_FALSE(sees("inner/marker.txt"));

    // With the engine data root set, a scope built without a path enters that root.
    SetEngineDataRoot(Dir() + "/");
    {
        const CurrentDirectoryScope root;
        EXPECT_TRUE(root.Entered());
        EXPECT_EQ(current(), Dir());
    }
    SetEngineDataRoot("");
    {
        const CurrentDirectoryScope unset;  // no data root yet
        EXPECT_FALSE(unset.Entered());
        // A directory that does not exist is not entered, and the current directory stays as it
        // was.
        const CurrentDirectoryScope missing(Dir() + "/missing");
        EXPECT_FALSE(missing.Entered());
        EXPECT_EQ(current(), before.string());
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(PathUtils, PreVistaTestAsksTheSystemsVersion) {
    EXPECT_FALSE(IsPreVistaWindows());  // the platform answers a current version
    // Lookups of RtlGetNtVersionNumbers in ntdll.dll now return this function, which reports major
    // 5, minor 1. The unary + turns the captureless lambda into a plain function pointer, so it
    // can be cast to FARPROC.
    RegisterModuleProc("ntdll.dll", "RtlGetNtVersionNumbers",
                       reinterpret_cast<FARPROC>(+[](DWORD* major, DWORD* minor, DWORD* build) {
                           *major = 5;
                           *minor = 1;
                           *build = 2600;
                       }));
    EXPECT_TRUE(IsPreVistaWindows());
    // Removing the replacement brings back the system's own answer.
    ClearModuleProcs();
    EXPECT_FALSE(IsPreVistaWindows());
}

}  // namespace
