/*
 * Unit tests pinning the name and path helpers: table cases for the file/folder name mapping, an
 * exhaustive check that the mapping inverts on every short name over a three-letter alphabet,
 * tables for splitting names and paths and for parsing extensions, and checks of the sort key and
 * the appended client folder names. U8 turns the UTF-16 input into UTF-8 so a failing case prints
 * its name.
 */
#include "foundation/trelFileNames.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {
std::string U8(trelStringView s)
{
    return trel_Utf16ToUtf8(s);
}
} // namespace

TEST(trelFileNames, FolderNameMapping)
{
    struct Case {
        const char16_t* file;
        const char16_t* folder;
    } cases[] = {
        {u"part.mbfprt", u"part_mbfprt"},
        {u"a.b_c", u"a_b.c"},
        {u"x_y", u"x.y"},
        {u"name", u"name"},
        {u"a.b.c", u"a.b_c"},
        {u"a_b.c", u"a_b_c"},
        {u"a_b_c", u"a.b.c"},
        {u".hidden", u"_hidden"},
        {u"trail.", u"trail_"},
        {u"bracket_v2.mbfasm", u"bracket_v2_mbfasm"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trel_FileNameToFolderName(c.file), c.folder) << U8(c.file);
        // Each row is checked in both directions, so every folder name in the table must also map
        // back to its file name.
        EXPECT_EQ(trel_FolderNameToFileName(c.folder), c.file) << U8(c.folder);
    }
}

TEST(trelFileNames, FolderNameMappingInvertsOnEveryShortName)
{
    // Every name of up to 7 characters of 'a', '.', '_' maps back to itself
    // both ways.
    const char16_t alphabet[] = {u'a', u'.', u'_'};
    int checked = 0;
    for (int length = 0; length <= 7; ++length) {
        // total becomes 3 to the power length, the number of names of this length.
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= 3;
        for (int code = 0; code < total; ++code) {
            trelString name;
            // The base-3 digits of code, lowest first, pick each character, so every string of
            // this length is produced exactly once.
            for (int i = 0, c = code; i < length; ++i, c /= 3)
                name += alphabet[c % 3];
            ASSERT_EQ(trel_FolderNameToFileName(trel_FileNameToFolderName(name)), name) << U8(name);
            ASSERT_EQ(trel_FileNameToFolderName(trel_FolderNameToFileName(name)), name) << U8(name);
            ++checked;
        }
    }
    // 3280 = 1 + 3 + 9 + 27 + 81 + 243 + 729 + 2187, the count of all names of lengths 0 to 7.
    EXPECT_EQ(checked, 3280);
}

TEST(trelFileNames, PartsOfNamesAndPaths)
{
    struct Case {
        const char16_t* name;
        const char16_t* base;
        const char16_t* ext;
        const char16_t* removed;
    } cases[] = {
        {u"a.txt", u"a", u"txt", u"a"},       {u"noext", u"noext", u"", u"noext"}, {u".rc", u"", u"rc", u""},
        {u"trail.", u"trail", u"", u"trail"}, {u"a.b.c", u"a.b", u"c", u"a.b"},    {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Both outputs start as x so that each row also shows trel_SplitExtension overwrites them,
        // including with empty text.
        trelString base = u"x", ext = u"x";
        trel_SplitExtension(c.name, base, ext);
        EXPECT_EQ(base, c.base) << U8(c.name);
        EXPECT_EQ(ext, c.ext) << U8(c.name);
        EXPECT_EQ(trel_GetExtension(c.name), c.ext) << U8(c.name);
        EXPECT_EQ(trel_RemoveExtension(c.name), c.removed) << U8(c.name);
    }

    struct PathCase {
        const char16_t* path;
        const char16_t* fileName;
        const char16_t* fileExt;
        const char16_t* parent;
        const char16_t* folderPart;
    } paths[] = {
        {u"C:\\v\\p.d\\f.txt", u"f.txt", u"txt", u"C:\\v\\p.d", u"C:\\v\\p.d"},
        {u"C:\\v\\p.d\\noext", u"noext", u"", u"C:\\v\\p.d", u"C:\\v\\p.d"},
        {u"a/b\\c/d.e", u"d.e", u"e", u"a/b", u"a/b\\c"},
        {u"a/b/c", u"c", u"", u"a/b", u"a/b"},
        {u"plain.txt", u"plain.txt", u"txt", u"plain.txt", u""},
        {u"dir\\", u"", u"", u"dir", u"dir"},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(trel_GetFileName(c.path), c.fileName) << U8(c.path);
        EXPECT_EQ(trel_GetFileExtension(c.path), c.fileExt) << U8(c.path);
        // Parent and folder part differ where only '/' follows the last '\' (a/b\c/d.e) and where
        // there is no separator at all (plain.txt: the whole path versus empty).
        EXPECT_EQ(trel_GetParentPath(c.path), c.parent) << U8(c.path);
        EXPECT_EQ(trel_GetFolderPart(c.path), c.folderPart) << U8(c.path);
    }
}

TEST(trelFileNames, ParseFileExtension)
{
    struct Case {
        const char16_t* name;
        const char16_t* ext;
        const char16_t* previous;
        int result;
    } cases[] = {
        {u"noext", u"", u"", -1},       {u"Part.MBFPRT", u"mbfprt", u"", 5}, {u"a.Tar.GZ", u"gz", u"tar", 6},
        {u"a.DWG.3", u"dwg.*", u"", 2}, {u"x.Y.dwg.12", u"dwg.*", u"y.", 4}, {u"a.dwg.", u"dwg.*", u"", 2},
        {u"v.3", u"3", u"", 2},         {u"a.b.3x", u"b.*", u"", 2},
    };
    for (const auto& c : cases) {
        // Outputs start as ? so each row also checks that they are cleared, for example for noext
        // where -1 is returned.
        trelString ext = u"?", previous = u"?";
        EXPECT_EQ(trel_ParseFileExtension(c.name, &ext, &previous), c.result) << U8(c.name);
        EXPECT_EQ(ext, c.ext) << U8(c.name);
        EXPECT_EQ(previous, c.previous) << U8(c.name);
    }
    // Both outputs may be null; the return value still gives the position after the last '.'.
    EXPECT_EQ(trel_ParseFileExtension(u"a.b", nullptr, nullptr), 2);
}

TEST(trelFileNames, ExtensionSortKeyAndClientFolders)
{
    EXPECT_EQ(trel_GetExtensionSortKey(u"bolt.mbfprt"), u"mbfprtzzzzzzzzzzzzzzzzzzzzzbolt");
    EXPECT_EQ(trel_GetExtensionSortKey(u"readme"), u"aaaaazzzzzzzzzzzzzzzzzzzzzreadme");

    struct Case {
        int type, platform;
        trelStringArray names;
    } cases[] = {
        {1, 3, {u"client64", u"client"}},
        {3, 2, {u"client"}},
        {2, 0, {u"client"}},
        {4, 3, {u"updater"}},
        {0, 3, {}},
        {5, 3, {}},
    };
    for (const auto& c : cases) {
        // names starts with an entry so each row checks that the function appends rather than
        // replaces.
        trelStringArray names{u"kept"};
        trel_GetClientFolderNames(c.type, c.platform, names);
        trelStringArray expected{u"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected) << c.type << "/" << c.platform;
    }
}
