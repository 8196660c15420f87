// The request records of the request port: for every class its code,
// whether its message begins with the code, its field order and its
// validity rule, in one table.
#include "records/trelQVDRequestInfo.h"
#include "records/trelRequestCanVaultUseDirectory.h"
#include "records/trelRequestDocumentRevInfo.h"
#include "records/trelRequestGetAcadDrawingInfo.h"
#include "records/trelRequestGetDocAccessInfo.h"
#include "records/trelRequestGetDocumentSummary.h"
#include "records/trelRequestGetGlobalSettings.h"
#include "records/trelRequestGetGroupUsers.h"
#include "records/trelRequestGetOleMappingInfo.h"
#include "records/trelRequestGetPreviewBitmap.h"
#include "records/trelRequestGetPropertyInfo.h"
#include "records/trelRequestGetRevisionLevel.h"
#include "records/trelRequestGetTreeUpdateMode.h"
#include "records/trelRequestGetUserInfo.h"
#include "records/trelRequestGetVaultStatus.h"
#include "records/trelRequestGetWhereUsed.h"
#include "records/trelRequestGetZqMappingInfo.h"
#include "records/trelRequestInfoNoParams.h"
#include "records/trelRequestIsTopLevel.h"
#include "records/trelRequestReport.h"
#include "records/trelRequestSetForwardDocsCreatedTime.h"
#include "records/trelRequestSetOwnership.h"
#include "records/trelRequestSetTreeUpdateMode.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"
#include "tree/trelProjectExclusionFilter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The message forms, as the store puts them: an int is 4 bytes; a string is
// the flag 1, its byte count and its UTF-16LE text (ASCII here); an array
// is its count and its strings.
std::string Int(uint32_t v)
{
    // Builds the 4 bytes of v with the lowest byte first; for example Int(84) gives 54 00 00 00.
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Str(std::string_view ascii)
{
    // The byte count is twice the character count because each ASCII character becomes one
    // UTF-16LE unit; Str("d") is 01 00 00 00, 02 00 00 00, 64 00, ten bytes in all.
    std::string s = Int(1) + Int(uint32_t(ascii.size() * 2));
    for (char c : ascii)
        s += std::string{c, '\0'};
    return s;
}
std::string Arr(std::initializer_list<std::string_view> items)
{
    // The count is of strings, not bytes, so Arr({}) is just four zero bytes, which the forward
    // tests use for empty arrays.
    std::string s = Int(uint32_t(items.size()));
    for (auto item : items)
        s += Str(item);
    return s;
}

using Setup = std::function<void(trelRequestInfo&)>;

template <typename T>
Setup As(std::function<void(T&)> f)
{
    // The reference cast throws std::bad_cast if a row pairs a setup with the wrong class, which
    // fails the test instead of touching the wrong record.
    return [f](trelRequestInfo& r) { f(dynamic_cast<T&>(r)); };
}

struct RequestCase {
    const char* name;
    std::function<std::unique_ptr<trelRequestInfo>()> make;
    int32_t code;
    // True when the message starts with the code as a 4-byte int; when false, the class sends its
    // fields only.
    bool codeFirst;
    // A distinct value in each field means that swapping two fields changes the bytes.
    Setup fill;              // distinct values in every field
    std::string fieldsAfter; // the message after the code (when sent)
    // Validity: a setup on a fresh record and the expected IsValid.
    std::vector<std::pair<Setup, bool>> validity;
};

// A setup that changes nothing, for checking a fresh record's validity.
const Setup kNothing = [](trelRequestInfo&) {};

template <typename T, typename... Args>
std::function<std::unique_ptr<trelRequestInfo>()> Make(Args... args)
{
    // Captures the constructor arguments by value, so each call makes a fresh record with the same
    // code and the write, the read and each validity case all start clean.
    return [=] { return std::unique_ptr<trelRequestInfo>(new T(args...)); };
}

// Valid exactly when the setter's field is not empty.
template <typename T>
std::vector<std::pair<Setup, bool>> NeedsText(void (T::*setter)(trelStringView))
{
    // Two cases: a fresh record is invalid, and setting only that field to "x" makes it valid, so
    // no other field is required.
    return {{kNothing, false}, {As<T>([setter](T& r) { (r.*setter)(u"x"); }), true}};
}

const std::vector<std::pair<Setup, bool>> kAlways = {{kNothing, true}};

trelProjectExclusionFilter& ExampleFilter()
{
    // Static and filled only while empty, so calling AllRequests more than once does not add the
    // projects twice; the report rows all share this one filter.
    static trelProjectExclusionFilter filter;
    if (filter.GetProjects().GetCount() == 0) {
        filter.AddProject(u"b");
        filter.AddProject(u"A");
    }
    return filter;
}

std::vector<RequestCase> AllRequests()
{
    using DocSummary = trelRequestGetDocumentSummary;
    using Preview = trelRequestGetPreviewBitmap;
    using Settings = trelRequestGetGlobalSettings;
    using User = trelRequestGetUserInfo;
    using Report = trelRequestReport;
    using Forward = trelRequestSetForwardDocsCreatedTime;
    using GroupUsers = trelRequestGetGroupUsers;
    using TopLevel = trelRequestIsTopLevel;
    using Props = trelRequestGetPropertyInfo;
    using SetMode = trelRequestSetTreeUpdateMode;
    using RevLevel = trelRequestGetRevisionLevel;
    using Directory = trelRequestCanVaultUseDirectory;
    using DocRev = trelRequestDocumentRevInfo;
    using Ownership = trelRequestSetOwnership;
    using WhereUsed = trelRequestGetWhereUsed;
    using Access = trelRequestGetDocAccessInfo;

    // Follows the setup's order: SetItem's three strings, the range 3 and 9, item type 2, then the
    // filter group (the added "b" and "A" come out as a, b); Arr of x and y holds the two added
    // items and the last Int(1) is the std-lib type.
    const std::string report = Str("item") + Str("r") + Str("c") + Int(3) + Int(9) + Int(2) +
                               // the filter group: one exclusion filter, its names as
                               // the set holds them (folded), sorted
                               Int(1) + Str("projectexclusionfilter") + Arr({"a", "b"}) + Arr({"x", "y"}) + Int(1);
    // Each row gives name, factory, expected code, code first, fill, bytes after the code and
    // validity cases; codes such as 1035 or 1061 reuse a class with another constructor argument.
    return {
        {"12 summary", Make<DocSummary>(), 12, true, As<DocSummary>([](auto& r) { r.SetName(u"n"); }), Str("n"),
         kAlways},
        {"13 preview", Make<Preview>(), 13, true, As<Preview>([](auto& r) {
             r.SetDoc(u"d");
             r.SetRev(u"r");
             r.SetConfig(u"c");
         }),
         Str("d") + Str("r") + Str("c"), NeedsText(&Preview::SetDoc)},
        {"29 settings", Make<Settings>(), 29, true, kNothing, "", kAlways},
        {"1035 settings", Make<Settings>(1035), 1035, true, kNothing, "", kAlways},
        {"30 settings", Make<Settings>(30), 30, true, kNothing, "", {{kNothing, false}}},
        {"47 user", Make<User>(), 47, false, As<User>([](auto& r) { r.SetUser(u"u"); }), Str("u"), kAlways},
        {"1053 user", Make<User>(1053), 1053, false, As<User>([](auto& r) { r.SetUser(u"u"); }), Str("u"), kAlways},
        {"63 report", Make<Report>(), 63, false, As<Report>([](auto& r) {
             r.SetItem(u"item", u"r", u"c");
             r.SetRange(3, 9);
             r.SetItemType(2);
             // The filter enters the group by address; the written form lists its names folded and
             // sorted.
             r.GetFilterGroup().AddFilter(&ExampleFilter());
             r.AddItem(u"x");
             r.AddItem(u"y");
             r.SetStdLibType(1);
         }),
         report, kAlways},
        {"71 drawing", Make<trelRequestGetAcadDrawingInfo>(), 71, true, kNothing, "", kAlways},
        {"1051 drawing", Make<trelRequestGetAcadDrawingInfo>(1051), 1051, true, kNothing, "", kAlways},
        {"72 forward",
         Make<Forward>(),
         72,
         true,
         As<Forward>([](auto& r) {
             // Two documents, two times and one config are accepted, so Set returns true; the
             // bytes list the two arrays before the times, not in setter order.
             EXPECT_TRUE(r.Set({u"a", u"b"}, {100, 200}, {u"c"}));
         }),
         Arr({"a", "b"}) + Arr({"c"}) + Int(100) + Int(200),
         {{kNothing, true}, {As<Forward>([](auto& r) { r.Set({u"a"}, {5}, {u""}); }), true}}},
        {"74 no params", Make<trelRequestInfoNoParams>(74), 74, true, kNothing, "", kAlways},
        {"106 no params", Make<trelRequestInfoNoParams>(106), 106, true, kNothing, "", kAlways},
        {"75 group users", Make<GroupUsers>(), 75, false, As<GroupUsers>([](auto& r) { r.SetGroupName(u"g"); }),
         Str("g"), NeedsText(&GroupUsers::SetGroupName)},
        {"76 top level", Make<TopLevel>(), 76, true, As<TopLevel>([](auto& r) { r.SetDoc(u"d"); }), Str("d"),
         NeedsText(&TopLevel::SetDoc)},
        {"77 zq mapping", Make<trelRequestGetZqMappingInfo>(), 77, true, kNothing, "", kAlways},
        {"1061 zq mapping", Make<trelRequestGetZqMappingInfo>(1061), 1061, true, kNothing, "", kAlways},
        {"78 ole mapping", Make<trelRequestGetOleMappingInfo>(), 78, true, kNothing, "", kAlways},
        {"1059 ole mapping", Make<trelRequestGetOleMappingInfo>(1059), 1059, true, kNothing, "", kAlways},
        {"79 properties", Make<Props>(), 79, false, As<Props>([](auto& r) {
             // The same three fields as the preview row, but this class sends no code first, so
             // its bytes start with the document string.
             r.SetDoc(u"d");
             r.SetRev(u"r");
             r.SetConfig(u"c");
         }),
         Str("d") + Str("r") + Str("c"), NeedsText(&Props::SetDoc)},
        {"80 set mode",
         Make<SetMode>(),
         80,
         true,
         As<SetMode>([](auto& r) { r.SetMode(2); }),
         Int(2),
         {{kNothing, false},
          {As<SetMode>([](auto& r) { r.SetMode(1); }), true},
          {As<SetMode>([](auto& r) { r.SetMode(2); }), true},
          {As<SetMode>([](auto& r) { r.SetMode(3); }), false}}},
        {"81 get mode", Make<trelRequestGetTreeUpdateMode>(), 81, true, kNothing, "", kAlways},
        {"84 revision level", Make<RevLevel>(), 84, true, As<RevLevel>([](auto& r) { r.SetRev(u"B"); }), Str("B"),
         NeedsText(&RevLevel::SetRev)},
        {"85 vault status", Make<trelRequestGetVaultStatus>(), 85, true, kNothing, "", kAlways},
        {"86 directory", Make<Directory>(), 86, true, As<Directory>([](auto& r) { r.SetDirectory(u"f"); }), Str("f"),
         NeedsText(&Directory::SetDirectory)},
        {"92 revision", Make<DocRev>(), 92, false, As<DocRev>([](auto& r) {
             // Only the document decides validity here, as NeedsText shows; the revision is
             // optional.
             r.SetDoc(u"d");
             r.SetRev(u"r");
         }),
         Str("d") + Str("r"), NeedsText(&DocRev::SetDoc)},
        {"100 ownership",
         Make<Ownership>(),
         100,
         false,
         As<Ownership>([](auto& r) {
             r.SetDoc(u"d");
             r.SetOwner(u"o");
         }),
         Str("d") + Str("o"),
         {{As<Ownership>([](auto& r) { r.SetDoc(u"d"); }), false},
          {As<Ownership>([](auto& r) { r.SetOwner(u"o"); }), false},
          {As<Ownership>([](auto& r) {
               // Either field alone stays invalid; ownership needs both the document and the
               // owner.
               r.SetDoc(u"d");
               r.SetOwner(u"o");
           }),
           true}}},
        {"112 where used", Make<WhereUsed>(), 112, true, As<WhereUsed>([](auto& r) {
             // The where-used message keeps Doc, Rev, Project after code 112, the order
             // DescribeFields lists them in.
             r.SetDoc(u"d");
             r.SetRev(u"r");
             r.SetProject(u"p");
         }),
         Str("d") + Str("r") + Str("p"), NeedsText(&WhereUsed::SetDoc)},
        {"113 access", Make<Access>(), 113, false, As<Access>([](auto& r) { r.SetDoc(u"d"); }), Str("d"),
         NeedsText(&Access::SetDoc)},
    };
}

} // namespace

// For every row: the factory's code, the exact written bytes, a read into a new record that
// consumes everything and writes the same bytes again, then each validity case on its own fresh
// record.
TEST(trelRequestRecords, CodeFieldOrderAndValidityOfEveryClass)
{
    for (const RequestCase& c : AllRequests()) {
        SCOPED_TRACE(c.name);
        auto request = c.make();
        EXPECT_EQ(c.code, request->GetRequestType());

        c.fill(*request);
        const std::string bytes = Written(*request);
        // For code-first rows the expected bytes are Int(code) then fieldsAfter, for example
        // Int(76) + Str("d") for the top-level row.
        const std::string expected = (c.codeFirst ? Int(c.code) : "") + c.fieldsAfter;
        EXPECT_EQ(trel_BytesToHex(expected), trel_BytesToHex(bytes));
        // Checks the flag against the bytes themselves: a codeless message must not happen to
        // begin with the code, and in these rows it begins with a string's Int(1) instead.
        EXPECT_EQ(c.codeFirst, bytes.substr(0, 4) == Int(c.code));

        // Read back into a fresh record: the same message again, nothing left.
        auto read = c.make();
        ReaderOf in(bytes);
        EXPECT_TRUE(read->Read(in));
        EXPECT_EQ(0u, in.GetRemaining());
        // Writing the read record again must give identical bytes, so no field is lost or
        // reordered on the way in.
        EXPECT_EQ(trel_BytesToHex(bytes), trel_BytesToHex(Written(*read)));

        for (size_t i = 0; i < c.validity.size(); ++i) {
            auto fresh = c.make();
            c.validity[i].first(*fresh);
            EXPECT_EQ(c.validity[i].second, fresh->IsValid()) << "validity case " << i;
        }
    }
}

TEST(trelRequestRecords, ViewerDataRequestsCarryNoCode)
{
    trelQVDRequestInfo first;
    first.SetDoc(u"d");
    first.SetRev(u"r");
    trelQVDRequestInfo2 second;
    second.SetDoc(u"d");
    second.SetRev(u"r");
    EXPECT_EQ(trel_BytesToHex(Str("d") + Str("r")), trel_BytesToHex(Written(first)));
    EXPECT_EQ(trel_BytesToHex(Str("d") + Str("r")), trel_BytesToHex(Written(second)));
}

TEST(trelRequestRecords, ForwardTimesFollowTheDocuments)
{
    // No documents: two empty arrays and no times.
    trelRequestSetForwardDocsCreatedTime none;
    // An untouched forward request still writes its code and two empty arrays, with no times after
    // them.
    EXPECT_EQ(trel_BytesToHex(Int(72) + Int(0) + Int(0)), trel_BytesToHex(Written(none)));

    trelRequestSetForwardDocsCreatedTime r;
    // Set refuses an empty document list, an empty config list, and fewer times than documents;
    // extra times are cut to one per document, as GetTimes then shows.
    EXPECT_FALSE(r.Set({}, {}, {u"c"}));
    EXPECT_FALSE(r.Set({u"a"}, {1}, {}));
    EXPECT_FALSE(r.Set({u"a", u"b"}, {1}, {u"c"}));
    EXPECT_TRUE(r.Set({u"a"}, {1, 2, 3}, {u"c"}));
    EXPECT_EQ(std::vector<int32_t>{1}, r.GetTimes());

    // Reading replaces the times with one per document read; a message that
    // announces more documents than times it holds is refused.
    ReaderOf in(Int(72) + Arr({"x", "y"}) + Arr({}) + Int(7) + Int(8));
    ASSERT_TRUE(r.Read(in));
    EXPECT_EQ((std::vector<int32_t>{7, 8}), r.GetTimes());
    ReaderOf cut(Int(72) + Arr({"x", "y"}) + Arr({}) + Int(7));
    // One time for two documents makes Read throw XMLStoreException rather than return false.
    EXPECT_THROW((void)r.Read(cut), XMLStoreException);
}

TEST(trelRequestRecords, ReportItemsAndReadFilters)
{
    trelRequestReport r;
    // A new report has both range ends at -1, and AddItem refuses an empty item.
    EXPECT_EQ(-1, r.GetStartRange());
    EXPECT_EQ(-1, r.GetEndRange());
    EXPECT_TRUE(r.AddItem(u"a"));
    EXPECT_FALSE(r.AddItem(u""));
    EXPECT_EQ(trelStringArray{u"a"}, r.GetItems());

    // A report request read with an exclusion filter holds it; the filter
    // refuses its projects in any letter case.
    trelRequestReport sent;
    sent.GetFilterGroup().AddFilter(&ExampleFilter());
    ReaderOf in(Written(sent));
    trelRequestReport read;
    ASSERT_TRUE(read.Read(in));
    trelFilterGroup& group = read.GetFilterGroup();
    group.ResetIterator();
    trelFilterInterface* filter = group.GetNextFilter();
    ASSERT_NE(nullptr, filter);
    trelFilterTargetProject a(u"a"), c(u"c");
    // The filter came through the message and refuses "a" although it was added as "A", while "c"
    // passes.
    EXPECT_FALSE(filter->Accept(a));
    EXPECT_TRUE(filter->Accept(c));
}

TEST(trelRequestRecords, StoreFailuresCaughtOnlyWhereSaid)
{
    // The first string announces 200 bytes that never come.
    const std::string cut = Int(1) + Int(200);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<trelRequestInfo>()> make;
        std::string message;
        bool catches;
    } cases[] = {
        {"preview", Make<trelRequestGetPreviewBitmap>(), Int(13) + cut, true},
        {"revision", Make<trelRequestDocumentRevInfo>(), cut, true},
        {"report", Make<trelRequestReport>(), cut, true},
        {"properties", Make<trelRequestGetPropertyInfo>(), cut, false},
        {"where used", Make<trelRequestGetWhereUsed>(), Int(112) + cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOf in(c.message);
        auto r = c.make();
        // Preview, revision and report turn the store error into a false return from Read;
        // properties and where-used let XMLStoreException out, so their callers have to catch it.
        if (c.catches)
            EXPECT_FALSE(r->Read(in));
        else
            EXPECT_THROW((void)r->Read(in), XMLStoreException);
    }
}
