#include "foundation/trelRepeatedLogLines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A filter over a clock the test moves and a list of the lines written.
struct Filter {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::pair<uint32_t, trelString>> written;
    trelRepeatedLogLines lines{[this] { return now; },
                               [this](uint32_t level, const trelString& text) { written.emplace_back(level, text); }};

    std::vector<trelString> Texts() const
    {
        std::vector<trelString> texts;
        for (const auto& [level, text] : written)
            texts.push_back(text);
        return texts;
    }
};

constexpr char16_t kCut[] = u"trelDataPortWorker::InitInstance() - CFileException(): %s (%d)";
constexpr char16_t kBadFrame[] = u"trelAdminPortWorker::InitInstance() - CArchiveException()";

trelString CutLine(int error)
{
    return trel_Format(kCut, u"timed out", error);
}

} // namespace

TEST(trelRepeatedLogLines, LinesOfOneKindFromOnePeerAreWrittenOnceAndThenAsOneCountAMinute)
{
    Filter f;
    // 100 lines in the first minute, each with its own values: the first is
    // written as it stands.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(f.lines.Log(0x10, u"10.0.0.5", kCut, CutLine(10060 + i)), i == 0);
        f.now += 590ms;
    }
    EXPECT_EQ(f.Texts(), std::vector<trelString>{CutLine(10060)});
    // The minute ends: its count, with the last line held back, at its level.
    f.now = std::chrono::steady_clock::time_point{} + 60s;
    f.lines.Sweep();
    ASSERT_EQ(f.written.size(), 2u);
    EXPECT_EQ(f.written[1].first, 0x10u);
    EXPECT_EQ(f.written[1].second, u"Repeated 99 times in the last minute from 10.0.0.5: " + CutLine(10159));
    // The stream goes on: the second minute gives one count line, written by
    // the next line of any key once the minute has passed.
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(f.lines.Log(0x10, u"10.0.0.5", kCut, CutLine(1)));
        f.now += 1s;
    }
    f.now = std::chrono::steady_clock::time_point{} + 120s;
    EXPECT_TRUE(f.lines.Log(0x10, u"10.0.0.9", kBadFrame, trelString(kBadFrame)));
    EXPECT_EQ(f.Texts(), (std::vector<trelString>{
                             CutLine(10060), u"Repeated 99 times in the last minute from 10.0.0.5: " + CutLine(10159),
                             u"Repeated 30 times in the last minute from 10.0.0.5: " + CutLine(1), kBadFrame}));
    // A quiet minute forgets the key; its next line is written as it stands.
    f.now += 61s;
    f.lines.Sweep();
    EXPECT_EQ(f.written.size(), 4u);
    EXPECT_EQ(f.lines.GetKeyCount(), 0u);
    EXPECT_TRUE(f.lines.Log(0x10, u"10.0.0.5", kCut, CutLine(7)));
    EXPECT_EQ(f.written.size(), 5u);
}

TEST(trelRepeatedLogLines, AnotherPeerOrAnotherKindIsALineOfItsOwn)
{
    Filter f;
    struct Case {
        const char16_t* source;
        const char16_t* kind;
        int repeats;
    };
    const Case cases[] = {
        {u"10.0.0.5", kCut, 5}, {u"10.0.0.6", kCut, 3}, {u"10.0.0.5", kBadFrame, 2}, {u"", kBadFrame, 1}};
    for (const Case& c : cases)
        for (int i = 0; i <= c.repeats; ++i)
            EXPECT_EQ(f.lines.Log(0x10, c.source, c.kind, trelString(c.kind)), i == 0) << i;
    ASSERT_EQ(f.written.size(), 4u);
    f.now += 60s;
    f.lines.Sweep();
    EXPECT_EQ(f.Texts(), (std::vector<trelString>{
                             kCut, kCut, kBadFrame, kBadFrame,
                             // Counts come in the order of the keys.
                             u"Repeated 1 times in the last minute from an unknown peer: " + trelString(kBadFrame),
                             u"Repeated 2 times in the last minute from 10.0.0.5: " + trelString(kBadFrame),
                             u"Repeated 5 times in the last minute from 10.0.0.5: " + trelString(kCut),
                             u"Repeated 3 times in the last minute from 10.0.0.6: " + trelString(kCut)}));
}

TEST(trelRepeatedLogLines, FlushWritesWhatIsHeldBackOnOneLine)
{
    Filter f;
    const trelString line = u"trelRequestPortWorker(): Unhandled Exception REQUEST: 5 User: ann\r\n";
    EXPECT_TRUE(f.lines.Log(0x10, u"10.0.0.5", u"unhandled", line));
    EXPECT_FALSE(f.lines.Log(0x10, u"10.0.0.5", u"unhandled", line));
    f.lines.Flush();
    EXPECT_EQ(f.Texts(),
              (std::vector<trelString>{line, u"Repeated 1 times in the last minute from 10.0.0.5: "
                                             u"trelRequestPortWorker(): Unhandled Exception REQUEST: 5 User: ann"}));
    EXPECT_EQ(f.lines.GetKeyCount(), 0u);
}

TEST(trelRepeatedLogLines, SourcesBeyondTheTableAreNotHeldBack)
{
    Filter f;
    const size_t sources = trelRepeatedLogLines::kMaxKeys + 10;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < sources; ++i)
            f.lines.Log(0x10,
                        trel_Format(u"10.1.%u.%u", static_cast<uint32_t>(i / 256), static_cast<uint32_t>(i % 256)),
                        kCut, CutLine(1));
    EXPECT_EQ(f.lines.GetKeyCount(), trelRepeatedLogLines::kMaxKeys);
    EXPECT_EQ(f.written.size(), sources + 10);
}
