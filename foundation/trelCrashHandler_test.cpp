/*
 * Runs faulting functions on worker threads and checks that each fault becomes a catchable
 * trelSEHException. The checks cover that the scoped guards run, that the worker goes on, and that
 * the report reaches "crash.log" and the server log with the expected lines, summaries and
 * sequence numbers. Further tests cover concurrent faults, the sequence wrap, an unwritable
 * "crash.log" and the disabled switch. Death tests cover a fault without the handler and a stack
 * overflow's short report. The fixture points the vault root at a temporary folder and collects
 * usage entries into a vector under a lock.
 */
#include "foundation/trelCrashHandler.h"

#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelProcessInfo.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Faulting functions with external linkage, so that the stack walk can name
// them. The sanitizers would stop these faults before the hardware sees them.
int* volatile g_trelCrashTestNull = nullptr;
// These are volatile, so the compiler must read them at run time and cannot fold away the division
// or the null read. The stop flag is never set, so the recursion goes on until the stack
// overflows.
volatile int g_trelCrashTestZero = 0;
volatile int g_trelCrashTestStop = 0;

__attribute__((noinline, no_sanitize("address", "undefined"))) int trelCrashTest_ReadNull()
{
    return *g_trelCrashTestNull;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int trelCrashTest_DivideByZero()
{
    return 1000 / g_trelCrashTestZero;
}

__attribute__((noinline)) int trelCrashTest_Illegal()
{
    __builtin_trap();
}

__attribute__((noinline)) int trelCrashTest_Recurse(int depth)
{
    // 512 bytes per frame use up the stack quickly. Adding pad after the call keeps the call from
    // becoming a jump that reuses the frame.
    volatile char pad[512];
    pad[depth % 512] = static_cast<char>(depth);
    if (g_trelCrashTestStop)
        return 0;
    return trelCrashTest_Recurse(depth + 1) + pad[depth % 512];
}

namespace {

using FaultFunction = int (*)();

// Whether the text has the pattern's form: '#' stands for a digit, every
// other character for itself.
bool HasForm(const std::string& text, const std::string& pattern)
{
    // A length mismatch fails at once, so "##" matches "07" but not "7".
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '#' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    return true;
}

// Returns the pieces between separators. Text after the last separator is kept, and a trailing
// separator adds no empty last piece: "a\r\r\nb\r\r\n" gives "a" and "b".
std::vector<std::string> SplitLines(const std::string& bytes, const std::string& end)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t next = bytes.find(end, pos);
        if (next == std::string::npos) {
            lines.push_back(bytes.substr(pos));
            break;
        }
        lines.push_back(bytes.substr(pos, next - pos));
        pos = next + end.size();
    }
    return lines;
}

std::string Read(const trelString& path)
{
    std::string bytes;
    // A failed read records a test failure and returns whatever was read, possibly nothing.
    EXPECT_EQ(0u, trelFileSystem::ReadFile(path, bytes));
    return bytes;
}

struct UsageEntry {
    trelCrashEntryKind kind;
    uint32_t sequence;
    trelString summary;
};
std::mutex g_usageLock;
std::vector<UsageEntry> g_usage;
// Reports may come from several workers at once, so entries are appended under the lock.
void RecordUsage(trelCrashEntryKind kind, uint32_t sequence, trelStringView summary)
{
    std::lock_guard<std::mutex> guard(g_usageLock);
    g_usage.push_back({kind, sequence, trelString(summary)});
}

bool AlwaysDisabled()
{
    return true;
}

// Counts destructor runs, which proves the stack was unwound through the fault.
struct Guard {
    std::atomic<int>* count;
    ~Guard() { ++*count; }
};

struct FaultResult {
    bool installed = false;
    int caught = 0;
    std::atomic<int> guards{0};
    bool wentOn = false;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> sequences;
    std::vector<uintptr_t> addresses;
};

// A worker that faults twice, catching and reporting each time, then goes on.
void FaultingWorker(FaultFunction fault, const char16_t* location, FaultResult& r)
{
    // Each round faults inside a lambda that holds an inner Guard, within a try that holds an
    // outer one. Two rounds show that the thread keeps working after a caught fault and that each
    // fault takes its own sequence number.
    r.installed = trel_InstallCrashHandler();
    for (int round = 0; round < 2; ++round) {
        try {
            Guard outer{&r.guards};
            [&] {
                Guard inner{&r.guards};
                fault();
            }();
        } catch (trelSEHException& e) {
            ++r.caught;
            r.codes.push_back(e.GetCode());
            r.sequences.push_back(e.GetSequenceNumber());
            r.addresses.push_back(e.GetFaultInfo().pc);
            e.WriteCrashLog(location);
        }
    }
    r.wentOn = true;
}

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server log lives in a folder of its own here, so that the
        // tests see "crash.log" go to the vault root.
        trel_SetVaultRoot(m_folder.Path());
        ASSERT_EQ(0u, trelFileSystem::CreateDirectory(m_folder.Sub(u"logs")));
        ASSERT_TRUE(trel_GetServerLog().Open(m_folder.Sub(u"logs\\server.log"), 0xFFFFFFFF));
        std::lock_guard<std::mutex> guard(g_usageLock);
        g_usage.clear();
        trel_SetCrashUsageHook(&RecordUsage);
    }
    void TearDown() override
    {
        trel_SetCrashUsageHook(nullptr);
        trel_GetServerLog().Close();
        trel_SetVaultRoot(u"");
    }

    std::vector<std::string> CrashLogLines() { return SplitLines(Read(m_folder.Sub(u"crash.log")), "\r\r\n"); }
    // The server log's lines without their time stamps.
    std::vector<std::string> ServerLogTexts()
    {
        std::vector<std::string> texts;
        for (const std::string& line : SplitLines(Read(m_folder.Sub(u"logs\\server.log")), "\r\r\n")) {
            EXPECT_GE(line.size(), 20u);
            // Each line starts with a 19-character time stamp and a tab, so its text begins at
            // index 20.
            EXPECT_EQ('\t', line[19]) << line;
            texts.push_back(line.substr(20));
        }
        return texts;
    }

    trelTempFolder m_folder;
};

uintptr_t FunctionAddress(FaultFunction f)
{
    return reinterpret_cast<uintptr_t>(f);
}

TEST_F(CrashHandlerTest, FaultsOnWorkerAreReportedAndTheWorkerGoesOn)
{
    struct Case {
        FaultFunction fault;
        const char* function;
        const char* exception;
        uint32_t code;
    };
    const Case cases[] = {
        {&trelCrashTest_ReadNull, "trelCrashTest_ReadNull", "EXCEPTION_ACCESS_VIOLATION", 0xC0000005},
        {&trelCrashTest_DivideByZero, "trelCrashTest_DivideByZero", "EXCEPTION_INT_DIVIDE_BY_ZERO", 0xC0000094},
        {&trelCrashTest_Illegal, "trelCrashTest_Illegal", "EXCEPTION_ILLEGAL_INSTRUCTION", 0xC000001D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // Each case starts with no "crash.log" and an empty server log, so both hold exactly this
        // case's two reports.
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(m_folder.Sub(u"crash.log"))));
        trel_GetServerLog().Clear();
        FaultResult r;
        std::thread worker(FaultingWorker, c.fault, u"Request 61, project p1, user ann", std::ref(r));
        worker.join();

        ASSERT_TRUE(r.installed);
        ASSERT_EQ(2, r.caught);
        EXPECT_EQ(4, r.guards.load());
        EXPECT_TRUE(r.wentOn);
        EXPECT_EQ(c.code, r.codes[0]);
        // The two faults get two different sequence numbers.
        EXPECT_NE(r.sequences[0], r.sequences[1]);
        // The crash address is the faulting instruction, inside the function.
        EXPECT_GE(r.addresses[0], FunctionAddress(c.fault));
        EXPECT_LT(r.addresses[0], FunctionAddress(c.fault) + 256);

        const std::vector<std::string> lines = CrashLogLines();
        ASSERT_GT(lines.size(), 20u);
        EXPECT_TRUE(HasForm(lines[0], "Trel/Wise Crash Log. Generated: ##/##/## ##:##:##")) << lines[0];
        EXPECT_EQ("Optional Header Info: Request 61, project p1, user ann", lines[1]);
        EXPECT_EQ(std::string("Exception: ") + c.exception, lines[2]);
        char address[64];
        snprintf(address, sizeof address, "Crash Address: %llx", static_cast<unsigned long long>(r.addresses[0]));
        EXPECT_EQ(address, lines[3]);
        EXPECT_EQ("Attempt to access invalid address.", lines[4]);

        // The loaded objects, the program first; then the walk.
        const std::string program = trel_GetProgramPath();
        // The first module listed is the program itself: its line ends with the program path and
        // starts with its base address.
        EXPECT_EQ(program, lines[5].substr(lines[5].size() - program.size())) << lines[5];
        EXPECT_EQ(0u, lines[5].find(trel_Utf16ToUtf8(trel_Format(u"%08lXh ", trel_ListLoadedModules().at(0).base))))
            << lines[5];
        size_t header = 0;
        while (header < lines.size() && lines[header] != "--# FV EIP----- RetAddr- FramePtr StackPtr Symbol")
            ++header;
        ASSERT_LT(header + 6, lines.size());
        char frame0[64];
        snprintf(frame0, sizeof frame0, "STACK [  0] %08llX (", static_cast<unsigned long long>(r.addresses[0]));
        EXPECT_EQ(0u, lines[header + 1].find(frame0)) << lines[header + 1];
        EXPECT_EQ(0u, lines[header + 2].find("..")) << lines[header + 2];
        // The symbol as stored, and how far into it the fault is.
        const std::string symbol = lines[header + 3];
        // The stored name of a function taking no arguments is "_Z", the name's length, the name
        // and "v", followed by the signed offset of the fault from the function's start.
        EXPECT_EQ(0u, symbol.find(std::string("_Z") + std::to_string(strlen(c.function)) + c.function + "v +"))
            << symbol;
        EXPECT_EQ(trel_Utf16ToUtf8(trel_Format(u" %+ld bytes", r.addresses[0] - FunctionAddress(c.fault))),
                  symbol.substr(symbol.find(' ')));
        EXPECT_EQ(std::string("    Sig:  ") + c.function, lines[header + 4]);
        EXPECT_EQ(std::string("    Decl: ") + c.function + "()", lines[header + 5]);
        EXPECT_EQ(0u, lines[header + 6].find("    Mod:  ")) << lines[header + 6];
        // The walk goes past the faulting function into the worker.
        bool secondFrame = false;
        for (const std::string& line : lines)
            secondFrame = secondFrame || line.rfind("STACK [  1] ", 0) == 0;
        EXPECT_TRUE(secondFrame);

        auto info = std::find(lines.begin(), lines.end(), "Additional System Information:");
        ASSERT_NE(lines.end(), info);
        EXPECT_EQ("", *(info - 1));
        EXPECT_EQ("", *(info - 3));
        EXPECT_EQ("Trel/Wise Version: 2151841823", *(info + 1));
        EXPECT_EQ("File: " + program, *(info + 2));
        EXPECT_EQ(0u, lines.back().find("OS: Major: ")) << lines.back();

        // Two reports, each line also in the server log.
        const std::vector<std::string> texts = ServerLogTexts();
        // "crash.log" and the server log hold the same lines in the same order.
        EXPECT_EQ(lines, texts);
        EXPECT_EQ(2, std::count(lines.begin(), lines.end(), std::string("Exception: ") + c.exception));
    }
}

TEST_F(CrashHandlerTest, UsageLogGetsSummaries)
{
    // Starting at 41 makes the two reports 41 and 42, so the usage entries can be matched by
    // number.
    trelSEHException::SetNextSequenceNumber(41);
    FaultResult r;
    std::thread worker(FaultingWorker, &trelCrashTest_DivideByZero, u"here", std::ref(r));
    worker.join();
    ASSERT_EQ(2, r.caught);
    EXPECT_EQ(41u, r.sequences[0]);
    EXPECT_EQ(42u, r.sequences[1]);

    std::lock_guard<std::mutex> guard(g_usageLock);
    // The first entry is the first report's exception summary, and the second is its first stack
    // frame, whose summary ends in ';'.
    ASSERT_GT(g_usage.size(), 2u);
    EXPECT_EQ(trelCrashEntryKind::Exception, g_usage[0].kind);
    EXPECT_EQ(41u, g_usage[0].sequence);
    EXPECT_EQ(trel_Format(u"Exception: EXCEPTION_INT_DIVIDE_BY_ZERO;Crash Address: %x;"
                          u"Attempt to access invalid address.;",
                          r.addresses[0]),
              g_usage[0].summary);
    EXPECT_EQ(trelCrashEntryKind::Stack, g_usage[1].kind);
    EXPECT_EQ(41u, g_usage[1].sequence);
    EXPECT_EQ(0u, g_usage[1].summary.find(u"STACK [  0] "));
    EXPECT_NE(trelString::npos, g_usage[1].summary.find(u";    Sig:  trelCrashTest_DivideByZero;"));
    EXPECT_EQ(u';', g_usage[1].summary.back());
}

TEST_F(CrashHandlerTest, UnwritableCrashLogLeavesTheReportInTheServerLog)
{
    // A directory named "crash.log" makes the open fail. The reports must still reach the server
    // log, and nothing may be written into the directory.
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(m_folder.Sub(u"crash.log")));
    FaultResult r;
    std::thread worker(FaultingWorker, &trelCrashTest_ReadNull, u"blocked", std::ref(r));
    worker.join();
    ASSERT_EQ(2, r.caught);
    EXPECT_TRUE(trelFileSystem::IsDirectory(m_folder.Sub(u"crash.log")));
    std::vector<trelFileInfo> entries;
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(m_folder.Sub(u"crash.log"), entries));
    EXPECT_TRUE(entries.empty());
    const std::vector<std::string> texts = ServerLogTexts();
    EXPECT_EQ(2, std::count(texts.begin(), texts.end(), "Exception: EXCEPTION_ACCESS_VIOLATION"));
    EXPECT_EQ(2, std::count(texts.begin(), texts.end(), "Optional Header Info: blocked"));
}

TEST_F(CrashHandlerTest, ThreadsCrashAtTheSameTime)
{
    constexpr int kThreads = 6;
    std::vector<FaultResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(FaultingWorker, i % 2 ? &trelCrashTest_ReadNull : &trelCrashTest_DivideByZero, u"parallel",
                             std::ref(results[i]));
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> sequences;
    for (const FaultResult& r : results) {
        EXPECT_EQ(2, r.caught);
        EXPECT_EQ(4, r.guards.load());
        sequences.insert(r.sequences.begin(), r.sequences.end());
    }
    // Twelve faults across six threads must draw twelve distinct sequence numbers.
    EXPECT_EQ(2u * kThreads, sequences.size());
    const std::vector<std::string> texts = ServerLogTexts();
    EXPECT_EQ(2 * kThreads, std::count(texts.begin(), texts.end(), "Optional Header Info: parallel"));
}

TEST(CrashSequenceTest, NumbersWrapBeforeTenMillion)
{
    // From 9999997, the counter hands out 9999997 and 9999998, then wraps to 0 and then 1.
    trelSEHException::SetNextSequenceNumber(9999997);
    EXPECT_EQ(9999997u, trelSEHException::TakeSequenceNumber());
    EXPECT_EQ(9999998u, trelSEHException::TakeSequenceNumber());
    EXPECT_EQ(0u, trelSEHException::TakeSequenceNumber());
    EXPECT_EQ(1u, trelSEHException::TakeSequenceNumber());
}

TEST(CrashHandlerDisabledTest, InstallRefusesWhenSwitchIsSet)
{
    bool installed = true;
    trel_SetCrashHandlerDisabledHook(&AlwaysDisabled);
    std::thread([&] { installed = trel_InstallCrashHandler(); }).join();
    // Restoring the default hook lets later tests install again.
    trel_SetCrashHandlerDisabledHook(nullptr);
    EXPECT_FALSE(installed);
}

TEST(CrashHandlerDeathTest, FaultWithHandlerOffEndsTheProcess)
{
    // The statement runs in a re-executed child, so the fault kills only that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // Another thread has the handler, so the signal actions are in place.
            std::thread([] { trel_InstallCrashHandler(); }).join();
            trel_SetCrashHandlerDisabledHook(&AlwaysDisabled);
            std::thread([] {
                // The switch makes this install return false, so the null read below is not
                // translated and the child dies.
                if (trel_InstallCrashHandler())
                    return;
                try {
                    trelCrashTest_ReadNull();
                } catch (trelSEHException&) {
                }
            }).join();
        },
        "");
}

TEST(CrashHandlerDeathTest, StackOverflowWritesShortReportAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start: it keeps the parent's
    // folder, which the variable names.
    trelTempFolder folder;
    ::setenv("TREL_TEST_OVERFLOW_VAULT", trel_Utf16ToUtf8(folder.Path()).c_str(), 0);
    // The child overflows on a worker thread, and the handler writes its short report. The test
    // expects death by SIGSEGV, so std::exit(0) is never reached.
    EXPECT_EXIT(
        {
            const trelString vault = trel_Utf8ToUtf16(std::getenv("TREL_TEST_OVERFLOW_VAULT"));
            trel_GetServerLog().Open(vault + u"server.log", 0xFFFFFFFF);
            std::thread([] {
                trel_InstallCrashHandler();
                try {
                    trelCrashTest_Recurse(0);
                } catch (trelSEHException&) {
                }
            }).join();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    ::unsetenv("TREL_TEST_OVERFLOW_VAULT");

    const std::vector<std::string> lines = SplitLines(Read(folder.Sub(u"crash.log")), "\r\r\n");
    // Exactly the four fixed lines, with a time stamp that has a two-digit year.
    ASSERT_EQ(4u, lines.size());
    EXPECT_TRUE(HasForm(lines[0], "Trel/Wise Crash Log. Generated: ##/##/## ##:##:##")) << lines[0];
    EXPECT_EQ("Exception: EXCEPTION_STACK_OVERFLOW", lines[1]);
    // The child's program lies elsewhere: only the form can be checked.
    ASSERT_EQ(0u, lines[2].find("Crash Address: "));
    // "Crash Address: " is 15 characters long; after it come only lowercase hex digits, at least
    // one of them.
    EXPECT_EQ(std::string::npos, lines[2].find_first_not_of("0123456789abcdef", 15)) << lines[2];
    EXPECT_GT(lines[2].size(), 15u);
    EXPECT_EQ("Ending prematurely due to stack overflow.", lines[3]);

    const std::vector<std::string> log = SplitLines(Read(folder.Sub(u"server.log")), "\r\r\n");
    ASSERT_EQ(4u, log.size());
    // Server log lines carry a time stamp with a four-digit year and a tab, then the same four
    // texts as "crash.log".
    EXPECT_TRUE(HasForm(log[0].substr(0, 20), "##/##/#### ##:##:##\t"));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i], log[i].substr(20));
}

} // namespace
