// The filter library as the indexing service sees it: loaded from its file,
// reached only through its C entry points and function tables.
#include "ifilter/trelIFilter.h"
#include "platform/trelFileSystem.h"
#include "platform/trelModule.h"
#include "platform/trelProcess.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One chunk as the service sees it: its id, plus the property name and value converted to UTF-8.
struct Chunk {
    uint32_t id = 0;
    std::string name;
    std::string value;
};

// Each test loads the built library from TREL_IFILTER_PATH and resolves three of its exports. A
// failed ASSERT in SetUp stops the test before its body runs.
class FilterLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_module.Load(trelFileSystem::FromNative(TREL_IFILTER_PATH))) << m_module.Error();
        m_getClassObject = reinterpret_cast<trelDllGetClassObjectFn>(m_module.Symbol("DllGetClassObject"));
        m_canUnload = reinterpret_cast<trelDllCanUnloadNowFn>(m_module.Symbol("DllCanUnloadNow"));
        m_free = reinterpret_cast<trelDllFreeMemoryFn>(m_module.Symbol("DllFreeMemory"));
        ASSERT_TRUE(m_getClassObject && m_canUnload && m_free);
    }

    // A new filter through the class factory, loaded with the file.
    IFilter* NewFilter(trelStringView file)
    {
        // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
        // returning void. After CreateInstance the factory is released; the filter keeps the
        // module alive by itself.
        IClassFactory* factory = nullptr;
        EXPECT_EQ(m_getClassObject(&CLSID_trelSearchIFilter, &IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        if (!factory)
            return nullptr;
        IFilter* filter = nullptr;
        EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IFilter, reinterpret_cast<void**>(&filter)),
                  S_OK);
        factory->lpVtbl->Release(factory);
        if (!filter)
            return nullptr;
        IPersistFile* persist = nullptr;
        EXPECT_EQ(filter->lpVtbl->QueryInterface(filter, &IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
        // The copy gives Load a terminated buffer, which FromOle needs.
        trelString name(file);
        EXPECT_EQ(persist->lpVtbl->Load(persist, name.c_str(), 0), S_OK);
        // The persist pointer shares the filter's count. Releasing it leaves the caller with
        // exactly the one reference from CreateInstance.
        persist->lpVtbl->Release(persist);
        return filter;
    }

    std::string TakeValue(IFilter* filter, HRESULT* hr = nullptr)
    {
        PROPVARIANT* value = nullptr;
        HRESULT r = filter->lpVtbl->GetValue(filter, &value);
        if (hr)
            *hr = r;
        if (r != S_OK)
            return "<none>";
        EXPECT_EQ(value->vt, VT_BSTR);
        std::string text = trel_Utf16ToUtf8(value->bstrVal);
        // The string is freed before the variant because bstrVal is read from inside the variant.
        m_free(value->bstrVal);
        m_free(value);
        return text;
    }

    // Every chunk until the end, with the value of each.
    std::vector<Chunk> AllChunks(IFilter* filter, bool takeValues = true)
    {
        std::vector<Chunk> chunks;
        // The guard caps the loop at 100 calls, so a filter that never reports the end makes the
        // test fail instead of hang.
        for (int guard = 0; guard < 100; ++guard) {
            STAT_CHUNK stat;
            HRESULT hr = filter->lpVtbl->GetChunk(filter, &stat);
            if (hr == FILTER_E_END_OF_CHUNKS)
                break;
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(stat.flags, CHUNK_VALUE);
            EXPECT_EQ(stat.breakType, CHUNK_EOP);
            EXPECT_EQ(stat.idChunkSource, stat.idChunk);
            EXPECT_EQ(stat.attribute.psProperty.ulKind, PRSPEC_LPWSTR);
            EXPECT_TRUE(trel_IsEqualGUID(stat.attribute.guidPropSet, FMTID_UserDefinedProperties));
            Chunk c;
            c.id = stat.idChunk;
            // The name pointer lives inside the filter, so it is converted right away, before any
            // Init or Release.
            c.name = trel_Utf16ToUtf8(stat.attribute.psProperty.lpwstr);
            if (takeValues)
                c.value = TakeValue(filter);
            chunks.push_back(c);
        }
        return chunks;
    }

    // One "id name=value" line per chunk, the same form as kFixedChunks, so a mismatch shows the
    // whole list.
    static std::string Describe(const std::vector<Chunk>& chunks)
    {
        std::ostringstream out;
        for (const Chunk& c : chunks)
            out << c.id << ' ' << c.name << '=' << c.value << '\n';
        return out.str();
    }

    // The folder that each test writes its index files into.
    trelTempFolder m_folder;
    trelModule m_module;
    trelDllGetClassObjectFn m_getClassObject = nullptr;
    trelDllCanUnloadNowFn m_canUnload = nullptr;
    trelDllFreeMemoryFn m_free = nullptr;
};

// The fifteen fixed rows in another order, names in other cases, a header.
const char* const kFixedFile = "#D15\t2\r\n"
                               "Indexed\tS_1\r\n"
                               "docname\tS_bracket.abc\r\n"
                               "Rev\tS_B\r\n"
                               "IsLRev\tS_1\r\n"
                               "MODIFD\tS_1700000000\r\n"
                               "CreateD\tS_1600000000\r\n"
                               "Config\tS_ S_Default S_Long\r\n"
                               "Descr\tS_Bracket S_Long bracket\r\n"
                               "Number\tS_\r\n"
                               "Owner\tS_ann\r\n"
                               "Author\tS_bob\r\n"
                               "Project\tS_Jigs\r\n"
                               "Status\tS_Released\r\n"
                               "Configs\tD_Default;Long;\r\n"
                               "IsLib\tS_0\r\n";

// The file lists its rows in another order and with other letter cases, yet the chunks come in the
// fixed order with ids 1 to 15. "Indexed", the file's first row, becomes chunk 15.
const char* const kFixedChunks = "1 DocName=S_bracket.abc\n"
                                 "2 Rev=S_B\n"
                                 "3 IsLRev=S_1\n"
                                 "4 ModifD=S_1700000000\n"
                                 "5 CreateD=S_1600000000\n"
                                 "6 Config=S_ S_Default S_Long\n"
                                 "7 Descr=S_Bracket S_Long bracket\n"
                                 "8 Number=S_\n"
                                 "9 Owner=S_ann\n"
                                 "10 Author=S_bob\n"
                                 "11 Project=S_Jigs\n"
                                 "12 Status=S_Released\n"
                                 "13 Configs=D_Default;Long;\n"
                                 "14 IsLib=S_0\n"
                                 "15 Indexed=S_1\n";

// Release returning 0 shows that NewFilter left exactly one reference. The extra GetChunk shows
// that the end does not reset.
TEST_F(FilterLibrary, FifteenFixedRowsGiveFifteenChunksInTheFixedOrderThenTheEnd)
{
    const trelString file = m_folder.Path() + u"B.tvxi";
    ASSERT_TRUE(trel_WriteTestFile(file, trel_TableFileBytes(kFixedFile)));
    IFilter* filter = NewFilter(file);
    ASSERT_TRUE(filter);
    uint32_t flags = 0;
    ASSERT_EQ(filter->lpVtbl->Init(filter, 0, 0, nullptr, &flags), S_OK);
    EXPECT_EQ(flags, IFILTER_FLAGS_OLE_PROPERTIES);
    EXPECT_EQ(Describe(AllChunks(filter)), kFixedChunks);
    STAT_CHUNK stat;
    EXPECT_EQ(filter->lpVtbl->GetChunk(filter, &stat), FILTER_E_END_OF_CHUNKS);
    EXPECT_EQ(filter->lpVtbl->Release(filter), 0u);
}

// 17 chunks means the 15 fixed ones plus "Part No." and "Weight" at ids 16 and 17. The second
// DocName row wins, and "Indexed" is empty because no row gives it.
TEST_F(FilterLibrary, CustomRowsFollowTheFixedOnesInFileOrderAndAMissingFixedRowIsEmpty)
{
    const trelString file = m_folder.Path() + u"A 1.tvxi";
    // A custom row with an escaped TAB and '#', a short row, a fixed name
    // given twice (the last row holds), and no "Indexed" row.
    ASSERT_TRUE(trel_WriteTestFile(file, trel_TableFileBytes("#0\r\n#D4\t2\r\n"
                                                             "Part No.\tS_P[\\t]1[\\#]\r\n"
                                                             "DocName\tS_first\r\n"
                                                             "\r\n"
                                                             "Weight\n"
                                                             "DocName\tS_a\tignored\r\n")));
    IFilter* filter = NewFilter(file);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter->lpVtbl->Init(filter, 0, 0, nullptr, nullptr), S_OK);
    std::vector<Chunk> chunks = AllChunks(filter);
    ASSERT_EQ(chunks.size(), 17u) << Describe(chunks);
    EXPECT_EQ(chunks[0].name + "=" + chunks[0].value, "DocName=S_a");
    EXPECT_EQ(chunks[14].name + "=" + chunks[14].value, "Indexed=");
    EXPECT_EQ(Describe({chunks[15], chunks[16]}), "16 Part No.=S_P\t1#\n17 Weight=\n");
    filter->lpVtbl->Release(filter);
}

// "Colour" is not a fixed name, so it would come after chunk 15 and is never reached here. The
// empty IsLRev value comes from an empty fixed slot.
TEST_F(FilterLibrary, ValueChunksAnswerOnceAndASkippedValueDoesNotShiftTheNextChunk)
{
    const trelString file = m_folder.Path() + u"B.tvxi";
    ASSERT_TRUE(trel_WriteTestFile(file, trel_TableFileBytes("DocName\tS_x\r\nRev\tS_B\r\nColour\tS_red\r\n")));
    IFilter* filter = NewFilter(file);
    ASSERT_TRUE(filter);
    HRESULT hr = S_OK;
    // GetValue before Init and before any GetChunk finds status 0.
    EXPECT_EQ(TakeValue(filter, &hr), "<none>"); // before the first chunk
    EXPECT_EQ(hr, FILTER_E_NO_MORE_VALUES);
    ASSERT_EQ(filter->lpVtbl->Init(filter, 0, 0, nullptr, nullptr), S_OK);
    STAT_CHUNK stat;
    ASSERT_EQ(filter->lpVtbl->GetChunk(filter, &stat), S_OK);
    EXPECT_EQ(TakeValue(filter), "S_x");
    EXPECT_EQ(TakeValue(filter, &hr), "<none>");
    EXPECT_EQ(hr, FILTER_E_NO_MORE_VALUES);
    // Asking for no value here must not make the next GetChunk repeat or skip a chunk; id 3 proves
    // it.
    ASSERT_EQ(filter->lpVtbl->GetChunk(filter, &stat), S_OK); // Rev, value skipped
    ASSERT_EQ(filter->lpVtbl->GetChunk(filter, &stat), S_OK);
    EXPECT_EQ(stat.idChunk, 3u);
    EXPECT_EQ(trel_Utf16ToUtf8(stat.attribute.psProperty.lpwstr), "IsLRev");
    EXPECT_EQ(TakeValue(filter), "");
    uint32_t length = 7;
    // GetText answers S_OK without touching its arguments, so the length stays 7.
    EXPECT_EQ(filter->lpVtbl->GetText(filter, &length, nullptr), S_OK);
    EXPECT_EQ(length, 7u);
    FILTERREGION region{};
    void* unk = nullptr;
    EXPECT_EQ(filter->lpVtbl->BindRegion(filter, region, &IID_IUnknown, &unk), E_NOTIMPL);
    filter->lpVtbl->Release(filter);
}

// "17 Size" proves that both other rows follow the fifteen fixed ones. Comparing the full text
// shows that the second Init restarts the ids at 1 and rebuilds the same list.
TEST_F(FilterLibrary, ASecondInitGivesTheSameChunksAgain)
{
    const trelString file = m_folder.Path() + u"B.tvxi";
    ASSERT_TRUE(trel_WriteTestFile(file, trel_TableFileBytes("DocName\tS_x\r\nColour\tS_red\r\nSize\tS_2\r\n")));
    IFilter* filter = NewFilter(file);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter->lpVtbl->Init(filter, 0, 0, nullptr, nullptr), S_OK);
    const std::string first = Describe(AllChunks(filter));
    EXPECT_NE(first.find("17 Size=S_2"), std::string::npos) << first;
    ASSERT_EQ(filter->lpVtbl->Init(filter, 0, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(Describe(AllChunks(filter)), first);
    filter->lpVtbl->Release(filter);
}

// A filter that never had Load called and one loaded with a missing file must both give fifteen
// empty fixed chunks and no others.
TEST_F(FilterLibrary, InitWithoutAFileOrWithAMissingFileGivesFifteenEmptyValues)
{
    for (bool load : {false, true}) {
        SCOPED_TRACE(load);
        IFilter* filter = nullptr;
        if (load) {
            filter = NewFilter(m_folder.Path() + u"missing.tvxi");
        } else {
            IClassFactory* factory = nullptr;
            // Asking the class object for IUnknown returns the same pointer as IClassFactory, so
            // it can be used as a factory.
            ASSERT_EQ(m_getClassObject(&CLSID_trelSearchIFilter, &IID_IUnknown, reinterpret_cast<void**>(&factory)),
                      S_OK);
            ASSERT_EQ(
                factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IFilter, reinterpret_cast<void**>(&filter)),
                S_OK);
            factory->lpVtbl->Release(factory);
        }
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->lpVtbl->Init(filter, 0, 0, nullptr, nullptr), S_OK);
        std::vector<Chunk> chunks = AllChunks(filter);
        ASSERT_EQ(chunks.size(), 15u);
        for (const Chunk& c : chunks)
            EXPECT_EQ(c.value, "") << c.name;
        FULLPROPSPEC* none = nullptr;
        // A positive attribute count with a null array is refused.
        EXPECT_EQ(filter->lpVtbl->Init(filter, 0, 1, none, nullptr), E_INVALIDARG);
        filter->lpVtbl->Release(filter);
    }
}

// Module count, step by step: the factory makes it 1, the filter 2, the lock 3; releasing the
// factory brings it back to 2, and the filter's last Release to 1, which is the lock. The second
// factory raises it to 2, the unlock lowers it to 1, and releasing that factory reaches 0.
TEST_F(FilterLibrary, ClassObjectsInterfacesAndTheModuleCount)
{
    void* object = nullptr;
    EXPECT_EQ(m_getClassObject(&CLSID_trelDocIndex, &IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The factory is created and then deleted when QueryInterface fails, so the count is back to
    // zero on the next line.
    EXPECT_EQ(m_getClassObject(&CLSID_trelSearchIFilter, &IID_IFilter, &object), E_UNEXPECTED);
    EXPECT_EQ(m_canUnload(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(m_getClassObject(&CLSID_trelSearchIFilter, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(m_canUnload(), S_FALSE);
    IUnknown outer{};
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, &outer, &IID_IFilter, &object), CLASS_E_NOAGGREGATION);
    // The factory's failed QueryInterface inside CreateInstance surfaces as E_UNEXPECTED.
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IClassFactory, &object), E_UNEXPECTED);
    EXPECT_EQ(factory->lpVtbl->QueryInterface(factory, &IID_IFilter, &object), E_NOINTERFACE);
    IFilter* filter = nullptr;
    ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(factory->lpVtbl->LockServer(factory, 1), S_OK);
    EXPECT_EQ(factory->lpVtbl->Release(factory), 0u);

    // IPersistFile, IPersist and IUnknown are the second pointer; IFilter the first.
    void* persist = nullptr;
    void* unknown = nullptr;
    void* again = nullptr;
    // These three calls take the filter's references from 1 to 4, which the later Release results
    // count down.
    ASSERT_EQ(filter->lpVtbl->QueryInterface(filter, &IID_IPersistFile, &persist), S_OK);
    ASSERT_EQ(filter->lpVtbl->QueryInterface(filter, &IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(filter->lpVtbl->QueryInterface(filter, &IID_IFilter, &again), S_OK);
    EXPECT_EQ(unknown, persist);
    EXPECT_EQ(again, static_cast<void*>(filter));
    EXPECT_NE(persist, static_cast<void*>(filter));
    EXPECT_EQ(filter->lpVtbl->QueryInterface(filter, &IID_IClassFactory, &object), E_NOINTERFACE);
    auto* pf = static_cast<IPersistFile*>(persist);
    trelOleChar* name = nullptr;
    EXPECT_EQ(pf->lpVtbl->GetCurFile(pf, &name), E_FAIL);
    // The name is stored as given, backslashes included; nothing is read until Init.
    ASSERT_EQ(pf->lpVtbl->Load(pf, u"\\tmp\\x.tvxi", 0), S_OK);
    ASSERT_EQ(pf->lpVtbl->GetCurFile(pf, &name), S_OK);
    EXPECT_EQ(trel_Utf16ToUtf8(name), "\\tmp\\x.tvxi");
    m_free(name);
    CLSID clsid{};
    EXPECT_EQ(pf->lpVtbl->GetClassID(pf, &clsid), S_OK);
    EXPECT_TRUE(trel_IsEqualGUID(clsid, CLSID_trelSearchIFilter));
    EXPECT_EQ(pf->lpVtbl->IsDirty(pf), S_FALSE);
    EXPECT_EQ(pf->lpVtbl->Save(pf, nullptr, 0), E_FAIL);
    EXPECT_EQ(pf->lpVtbl->SaveCompleted(pf, nullptr), S_OK);
    // Releases through either pointer count down the same total, from 4 to 0.
    EXPECT_EQ(pf->lpVtbl->Release(pf), 3u);
    EXPECT_EQ(pf->lpVtbl->Release(pf), 2u);
    EXPECT_EQ(filter->lpVtbl->Release(filter), 1u);
    EXPECT_EQ(m_canUnload(), S_FALSE);
    EXPECT_EQ(filter->lpVtbl->Release(filter), 0u);
    EXPECT_EQ(m_canUnload(), S_FALSE); // the server lock
    IClassFactory* second = nullptr;
    ASSERT_EQ(m_getClassObject(&CLSID_trelSearchIFilter, &IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second->lpVtbl->LockServer(second, 0), S_OK);
    second->lpVtbl->Release(second);
    EXPECT_EQ(m_canUnload(), S_OK);
}

TEST_F(FilterLibrary, TheLibraryShowsOnlyItsFiveEntryPoints)
{
    std::string out;
    // nm -D --defined-only lists the dynamic symbols the library itself defines. The kinds kept
    // are text, weak, data, bss, weak object and indirect function, so the check covers every
    // exported function or object.
    ASSERT_EQ(trel_RunProcess({"nm", "-D", "--defined-only", TREL_IFILTER_PATH}, &out), 0);
    std::vector<std::string> shown;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (kind == "T" || kind == "W" || kind == "D" || kind == "B" || kind == "V" || kind == "i")
            shown.push_back(name);
    }
    std::sort(shown.begin(), shown.end());
    // Anything beyond the five entry points would show up in this sorted list.
    EXPECT_EQ(shown, (std::vector<std::string>{"DllCanUnloadNow", "DllFreeMemory", "DllGetClassObject",
                                               "DllRegisterServer", "DllUnregisterServer"}))
        << out;
}

} // namespace
