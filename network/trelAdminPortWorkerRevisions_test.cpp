// The admin port's revision-scheme handlers over real loopback sockets,
// against a temporary vault made new by the structure check.
#include "foundation/trelFileData.h"
#include "foundation/trelVersion.h"
#include "lifecycle/trelRevManager.h"
#include "server/trelCheckStructure.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trelWire;

namespace {

// Taken from the running build, so every frame built by Admin carries the same build code as the
// code under test.
const uint32_t kBuild = trelVersion().GetBuildCode();
// The scheme folder, relative to the vault root; Files snapshots only it, and the fault patterns
// below append a wildcard to it.
const char16_t kFolder[] = u"tvxrc\\revision_def";

using Values = std::vector<std::u16string>;

// A scheme definition as the administration client sends and reads it.
struct Def {
    // For each of the three positions, either a list of allowed values or a low and high pair;
    // which one applies depends on that position's kind.
    Values primary, secondary, tertiary;
    std::u16string sep1 = u"-", sep2 = u"", wc = u"+";
    uint32_t kind1 = 2, kind2 = 2, kind3 = 0, optional = 0, sequential = 0;
};

// Message form of a string array: a count, then message strings.
std::string MessageArray(const Values& values)
{
    // The count comes first as a 4-byte value, so an empty list is sent as the count 0 alone.
    std::string out = U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& v : values)
        out += StoreString(v);
    return out;
}

// 1017's request record: the code, the presence flag, then the scheme.
std::string SetBody(const Def& d)
{
    // The three arrays, then the three strings, then the five numbers; moving any field shifts
    // every later one, and the server would read a different scheme.
    return Message(U32(1017) + U32(1) + MessageArray(d.primary) + MessageArray(d.secondary) + MessageArray(d.tertiary) +
                   StoreString(d.sep1) + StoreString(d.sep2) + StoreString(d.wc) + U32(d.kind1) + U32(d.kind2) +
                   U32(d.kind3) + U32(d.optional) + U32(d.sequential));
}

// Archive form of a string array in the scheme record: a 4-byte count.
std::string ArchiveArray(const Values& values)
{
    // Uses the same count prefix as MessageArray, but each value is in archive string form, which
    // is how 1005 writes it back.
    std::string out = U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& v : values)
        out += ArchiveString(v);
    return out;
}

// What 1005 answers for a definition.
std::string GetReply(const Def& d)
{
    // A leading 0 is the success code, and the rest follows SetBody's order, so an accepted
    // definition can be checked by comparing the read with GetReply of the expected Def.
    return U32(0) + ArchiveArray(d.primary) + ArchiveArray(d.secondary) + ArchiveArray(d.tertiary) +
           ArchiveString(d.sep1) + ArchiveString(d.sep2) + ArchiveString(d.wc) + U32(d.kind1) + U32(d.kind2) +
           U32(d.kind3) + U32(d.optional) + U32(d.sequential);
}

// The same tables with the same bytes (times, and backups that a failed
// clean-up leaves for the next start, aside).
::testing::AssertionResult SameBytes(const trelFolderSnapshot& expected, const trelFolderSnapshot& actual)
{
    // Keeps only paths ending in .trel, with their bytes, so times and other files do not count.
    auto tables = [](const trelFolderSnapshot& snapshot) {
        std::vector<std::pair<trelString, std::string>> out;
        for (const auto& [path, entry] : snapshot.Entries())
            if (path.size() > 5 && path.compare(path.size() - 5, 5, u".trel") == 0)
                out.emplace_back(path, entry.bytes);
        return out;
    };
    // Comparing whole vectors also requires the same set of table file names in the same snapshot
    // order, not just equal bytes under each name.
    const auto a = tables(expected), b = tables(actual);
    if (a == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the files differ";
}

// A 1017 reply is a result code followed by an empty message string; Response(0) means accepted.
std::string Response(uint32_t code)
{
    return Message(U32(code) + StoreString(u""));
}

// Primary span A to Z, secondary span 01 to 99, no tertiary; most cases below reset the vault to
// this scheme first.
const Def kDefault = {{u"A", u"Z"}, {u"01", u"99"}, {}};

class AdminRevisions : public ::testing::Test {
protected:
    AdminRevisions() : m_ports(1, 1)
    {
        // Every Admin call logs in with these credentials.
        m_ports.AddUser(u"boss", u"secret", true);
        // This must run before InitRevisionManager, so the manager starts from the scheme files of
        // a new vault.
        trelCheckStructure().Run(m_ports.Vault().Root());
        EXPECT_TRUE(m_ports.Om().InitRevisionManager());
    }
    std::string Admin(uint32_t code, const std::string& body = {})
    {
        // Each call sends a fresh frame carrying the code, with the body appended after it, and
        // returns the raw reply bytes for exact comparison.
        return trel_TestExchange(m_ports.AdminPort(), AdminFrame(u"boss", u"secret", u"", code, kBuild, 1) + body,
                                 nullptr, true);
    }
    trelFolderSnapshot Files() { return trelFolderSnapshot::Take(m_ports.Vault().Sub(kFolder)); }
    // Whether the scheme in use takes the label.
    bool Valid(trelStringView label)
    {
        // The check fills w and o as out-parameters; only a return value of 1 counts as valid.
        bool w = false, o = false;
        return m_ports.Om().GetRevManager()->Check(label, w, o) == 1;
    }

    // Declared before m_ports, so it is built first and destroyed last, and it exists for the
    // whole life of the ports.
    trelTempRegistry m_registry;
    trelTestPorts m_ports;
};

} // namespace

TEST_F(AdminRevisions, ANewVaultAnswersTheDefaultSchemeAndTakesItBack)
{
    // The reply is spelled out byte for byte rather than through GetReply, which pins the archive
    // layout itself.
    EXPECT_EQ(Admin(1005), trel_HexToBytes("00000000"
                                           "02000000 FFFEFF01 4100 FFFEFF01 5A00"
                                           "02000000 FFFEFF02 3000 3100 FFFEFF02 3900 3900"
                                           "00000000"
                                           "FFFEFF01 2D00"
                                           "FFFEFF00"
                                           "FFFEFF01 2B00"
                                           "02000000 02000000 00000000 00000000 00000000"));
    const trelFolderSnapshot before = Files();
    // Sending back the scheme the vault already has must succeed and leave every table file
    // unchanged.
    EXPECT_EQ(Admin(1017, SetBody(kDefault)), trel_HexToBytes("0C000000 00000000 01000000 00000000"));
    // The same files again, byte for byte.
    EXPECT_TRUE(SameBytes(before, Files()));
    // A tertiary kind of 0 writes no tertiary file.
    EXPECT_FALSE(Files().Has(u"tertiary.trel"));
    EXPECT_EQ(trel_ReadTestFile(m_ports.Vault().Sub(u"tvxrc\\revision_def\\primary.trel")),
              trel_TableFileBytes("#D1\t2\r\nA\tZ\r\n"));
    EXPECT_EQ(trel_ReadTestFile(m_ports.Vault().Sub(u"tvxrc\\revision_def\\options.trel")),
              trel_TableFileBytes("#D5\t2\r\nPRIMARY_SEPARATOR\t-\r\nSECONDARY_SEPARATOR\t\r\n"
                                  "WORKING_COPY_IDENTIFIER\t+\r\nTRAILING_REV_OPTIONAL_FLAG\t0\r\n"
                                  "USE_SEQUENTIAL_REV\t0\r\n"));
    EXPECT_EQ(trel_ReadTestFile(m_ports.Vault().Sub(u"tvxrc\\revision_def\\secondary.trel")),
              trel_TableFileBytes("#D1\t2\r\n01\t99\r\n"));
    // B lies in the A to Z span and 05 in the 01 to 99 span, joined by the dash separator.
    EXPECT_TRUE(Valid(u"B-05"));
}

TEST_F(AdminRevisions, EachAcceptedOrRefusedDefinitionIsWhatTheNextReadAnswers)
{
    // Returns a copy of kDefault in which only the first two positions' values and kinds are
    // replaced.
    auto with = [](Values primary, uint32_t kind1, Values secondary = {u"01", u"99"}, uint32_t kind2 = 2) {
        Def d = kDefault;
        d.primary = std::move(primary);
        d.kind1 = kind1;
        d.secondary = std::move(secondary);
        d.kind2 = kind2;
        return d;
    };
    // With these lists a sequential scheme is refused, while sharedNotSequential, which has the
    // same lists without the flag, is accepted.
    Def sharedValues = with({u"A", u"B"}, 1, {u"b", u"D"}, 1);
    sharedValues.sequential = 1;
    Def sharedNotSequential = sharedValues;
    sharedNotSequential.sequential = 0;
    Def noSecondary = with({u"A", u"Z"}, 2, {}, 0);
    const struct {
        const char* what;
        Def sent;
        uint32_t code;
        Def read; // what 1005 answers afterwards (when accepted)
    } cases[] = {
        {"a descending span", with({u"Z", u"A"}, 2), 1000, {}},
        {"lengths differ", with({u"AA", u"A"}, 2), 1000, {}},
        {"numbers of different lengths", with({u"5", u"30"}, 3), 1000, {}},
        {"a numeric low above 1 starts at zero", with({u"05", u"30"}, 3), 0, with({u"00", u"30"}, 2)},
        {"a numeric low of 01 is kept", with({u"01", u"30"}, 2), 0, with({u"01", u"30"}, 2)},
        {"a numeric high below 1", with({u"00", u"00"}, 2), 1000, {}},
        {"a mixed span whose second place descends", with({u"A9", u"B1"}, 2), 1000, {}},
        {"a letter against a digit either way", with({u"1A", u"A1"}, 2), 0, with({u"1A", u"A1"}, 2)},
        {"a sequential scheme sharing a value", sharedValues, 1000, {}},
        {"the same lists in the stock scheme", sharedNotSequential, 0, sharedNotSequential},
        {"no secondary position", noSecondary, 0, noSecondary},
        {"a fourth kind", with({u"A", u"Z"}, 4), 1000, {}},
        {"a one-value list", with({u"A"}, 1), 0, with({u"A"}, 1)},
        {"three values for a span", with({u"A", u"B", u"C"}, 2), 1000, {}},
    };
    // Each case starts from the stock scheme, so a refusal can be checked against known files and
    // a known answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the default scheme first.
        ASSERT_EQ(Admin(1017, SetBody(kDefault)), Response(0));
        const trelFolderSnapshot before = Files();
        EXPECT_EQ(Admin(1017, SetBody(c.sent)), Response(c.code));
        // A refusal must leave the folder untouched, keep answering the stock scheme and keep
        // accepting a stock label.
        if (c.code != 0) {
            EXPECT_TRUE(trel_SameSnapshot(before, Files()));
            EXPECT_EQ(Admin(1005), GetReply(kDefault));
            EXPECT_TRUE(Valid(u"A-01"));
        } else {
            // An accepted definition can come back changed, so the read is compared with c.read:
            // for example, a numeric low of 05 with kind 3 reads back as 00 with kind 2.
            EXPECT_EQ(Admin(1005), GetReply(c.read));
        }
    }
    // The secondary kind 0 deleted its file.
    ASSERT_EQ(Admin(1017, SetBody(noSecondary)), Response(0));
    EXPECT_FALSE(Files().Has(u"secondary.trel"));
    // With no secondary position a bare primary value is valid, and a dash-joined label is not.
    EXPECT_TRUE(Valid(u"Q"));
    EXPECT_FALSE(Valid(u"Q-01"));
}

TEST_F(AdminRevisions, ASequentialSchemeIsBuiltFromTheNewFiles)
{
    Def seq = kDefault;
    seq.primary = {u"01", u"99"};
    seq.secondary = {u"A", u"D"};
    seq.sequential = 1;
    ASSERT_EQ(Admin(1017, SetBody(seq)), Response(0));
    EXPECT_TRUE(m_ports.Om().GetRevManager()->IsSequential());
    // Labels are now checked against the new files: 05 and D+ pass, and the stock label A-01 no
    // longer does.
    EXPECT_TRUE(Valid(u"05"));
    EXPECT_TRUE(Valid(u"D+"));
    EXPECT_FALSE(Valid(u"A-01"));
    EXPECT_EQ(Admin(1005), GetReply(seq));
}

TEST_F(AdminRevisions, ADefinitionThatWouldMakeALabelNoFolderCanHaveIsRefusedAndNothingChanges)
{
    // Applies one edit to a copy of kDefault.
    auto with = [](auto edit) {
        Def d = kDefault;
        edit(d);
        return d;
    };
    const struct {
        const char* what;
        Def sent;
        uint32_t code;
    } cases[] = {
        {"a list value that is a parent step", with([](Def& d) {
             // With the secondary dropped, a listed value can be a whole label, so .. is refused.
             d.primary = {u"A", u".."};
             d.kind1 = 1;
             d.kind2 = 0;
             d.secondary.clear();
         }),
         1000},
        {"the same value before a separator", with([](Def& d) {
             // Here a secondary position still follows the separator, so the same value is
             // accepted.
             d.primary = {u"A", u".."};
             d.kind1 = 1;
         }),
         0},
        {"a list value that is a device name", with([](Def& d) {
             d.primary = {u"A", u"con"};
             d.kind1 = 1;
             d.kind2 = 0;
             d.secondary.clear();
         }),
         1000},
        {"a device name with an extension", with([](Def& d) {
             // aux is refused even when the . separator follows it.
             d.primary = {u"A", u"aux"};
             d.kind1 = 1;
             d.sep1 = u".";
         }),
         1000},
        {"a span that spells a device name", with([](Def& d) {
             // A three-letter span from AAA to ZZZ spells device names, so the whole span is
             // refused.
             d.primary = {u"AAA", u"ZZZ"};
             d.kind2 = 0;
             d.secondary.clear();
         }),
         1000},
        {"list values that spell one together", with([](Def& d) {
             // X or CO followed directly by M never makes a label the check refuses, so this is
             // accepted.
             d.primary = {u"X", u"CO"};
             d.kind1 = 1;
             d.sep1 = u"";
             d.secondary = {u"M", u"M"};
         }),
         0},
        {"a list value and a number that spell one", with([](Def& d) {
             // COM followed directly by a digit from 1 to 9 spells labels the check refuses.
             d.primary = {u"X", u"COM"};
             d.kind1 = 1;
             d.sep1 = u"";
             d.secondary = {u"1", u"9"};
         }),
         1000},
        {"a separator with a colon", with([](Def& d) { d.sep1 = u":"; }), 1000},
        {"a separator that is a path step", with([](Def& d) { d.sep1 = u"/"; }), 0},
        {"a doubled path step", with([](Def& d) { d.sep1 = u"//"; }), 1000},
        {"a working copy with a question mark", with([](Def& d) { d.wc = u"?"; }), 1000},
        {"a working copy ending in a blank", with([](Def& d) { d.wc = u"+ "; }), 1000},
        {"a working copy ending in a dot", with([](Def& d) { d.wc = u"."; }), 1000},
        {"an optional last position leaves a trailing dot", with([](Def& d) {
             // Because the last position is optional, a label can end at A., leaving a trailing
             // dot.
             d.primary = {u"A.", u"B"};
             d.kind1 = 1;
             d.optional = 1;
         }),
         1000},
        {"a sequential span over punctuation", with([](Def& d) {
             // The sequential span 1 to A is refused, while the stock span over the same values in
             // the next case is accepted.
             d.primary = {u"1", u"A"};
             d.secondary.clear();
             d.kind2 = 0;
             d.sequential = 1;
         }),
         1000},
        {"a stock span over the same places", with([](Def& d) {
             d.primary = {u"1", u"A"};
         }),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Admin(1017, SetBody(kDefault)), Response(0));
        const trelFolderSnapshot before = Files();
        EXPECT_EQ(Admin(1017, SetBody(c.sent)), Response(c.code));
        if (c.code != 0) {
            // A refusal must leave the folder untouched and keep the stock label valid.
            EXPECT_TRUE(trel_SameSnapshot(before, Files()));
            EXPECT_TRUE(Valid(u"A-01"));
        }
    }
}

TEST_F(AdminRevisions, WithoutOptionsTheReadAnswers50Alone)
{
    const trelString options = m_ports.Vault().Sub(u"tvxrc\\revision_def\\options.trel");
    // Removing options.trel leaves the scheme unreadable.
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(options));
    // Tells the data cache that the file changed, so the next read does not answer from cached
    // bytes.
    trelFileData::NotifyCacheUpdate(options);
    // The read then answers code 50 alone, with no scheme after it.
    EXPECT_EQ(Admin(1005), U32(50));
}

TEST_F(AdminRevisions, AFileCallThatFailsLeavesFilesAndSchemeAsBeforeOrAsAfter)
{
    Def seq = kDefault;
    seq.primary = {u"01", u"99"};
    seq.secondary = {u"A", u"D"};
    seq.sequential = 1;
    const trelFolderSnapshot before = Files();
    ASSERT_EQ(Admin(1017, SetBody(seq)), Response(0));
    const trelFolderSnapshot after = Files();
    // The scheme's files and the journals of their commit; the user store
    // that admission reads is left alone.
    const trelString patterns[] = {m_ports.Vault().Sub(u"tvxrc\\revision_def*"),
                                   m_ports.Vault().Sub(u"_temp\\_transactions*")};
    for (const trelString& pattern : patterns) {
        int failedRuns = 0;
        // Fails the nth matching file call for nth = 1, 2 and so on, and stops at the first run in
        // which no call was failed, so every matching call is covered.
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE(nth);
            // Each run first resets to the stock scheme and confirms that the files match the
            // starting snapshot.
            ASSERT_EQ(Admin(1017, SetBody(kDefault)), Response(0));
            ASSERT_TRUE(SameBytes(before, Files()));
            std::string reply;
            uint32_t fired = 0;
            {
                trelFaultScope faults;
                const int rule = faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, pattern, nth);
                reply = Admin(1017, SetBody(seq));
                fired = faults.Fired(rule);
            }
            if (fired == 0) {
                EXPECT_EQ(reply, Response(0));
                break;
            }
            ++failedRuns;
            const bool accepted = reply == Response(0);
            if (!accepted) {
                EXPECT_TRUE(reply == Response(50) || reply == Response(1000)) << trel_BytesToHex(reply);
            }
            // Each run must end wholly before or wholly after: a refusal leaves the stock files
            // and labels, and an acceptance leaves the new ones.
            EXPECT_TRUE(SameBytes(accepted ? after : before, Files()));
            EXPECT_EQ(Valid(u"05"), accepted);
            EXPECT_EQ(Valid(u"A-01"), !accepted);
            // Caps the loop, so a handler that keeps making matching calls fails the test instead
            // of looping without end.
            ASSERT_LT(nth, 500u);
        }
        // More than two failed runs shows that the pattern matched calls made during the commit.
        EXPECT_GT(failedRuns, 2);
    }
}

TEST_F(AdminRevisions, AFileThatCannotBeReadWhileTheSchemeIsRebuiltPutsTheOldSchemeBack)
{
    Def seq = kDefault;
    seq.primary = {u"01", u"99"};
    seq.secondary = {u"A", u"D"};
    seq.sequential = 1;
    const trelFolderSnapshot before = Files();
    std::string reply;
    {
        trelFaultScope faults;
        const trelString primary = m_ports.Vault().Sub(u"tvxrc\\revision_def\\primary.trel");
        // The data cache cannot tell that the file is still the one just
        // written (the look at it after the commit's own), so it reads the
        // file instead of taking the bytes written; that read fails, and
        // nothing is kept, so the rebuild reads the file too, and fails.
        const int stat = faults.Fail(trelFsCall::Stat, kWinErrorAccessDenied, primary, 2, 1);
        const int rule = faults.Fail(trelFsCall::Read, kWinErrorAccessDenied, primary, 1, 2);
        reply = Admin(1017, SetBody(seq));
        // One stat and two reads fail: the cache's read and the rebuild's read.
        EXPECT_EQ(faults.Fired(stat), 1u);
        EXPECT_EQ(faults.Fired(rule), 2u);
    }
    // The failed rebuild is refused with 1000, and the old stock scheme is back both on disk and
    // in the manager, which is not sequential.
    EXPECT_EQ(reply, Response(1000));
    EXPECT_TRUE(SameBytes(before, Files()));
    EXPECT_TRUE(Valid(u"A-01"));
    EXPECT_FALSE(Valid(u"A"));
    EXPECT_FALSE(m_ports.Om().GetRevManager()->IsSequential());
}
