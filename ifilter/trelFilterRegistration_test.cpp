// Registration of the filter through the registration program, as the
// server runs it, checked against the registry file's text.
#include "ifilter/trelFilterRegistration.h"
#include "platform/trelFileSystem.h"
#include "platform/trelProcess.h"
#include "testsupport/trelTempRegistry.h"

#include <gtest/gtest.h>

namespace {

// The registry text of a document type that the system already knows.
const char* const kDocumentType = "[HKEY_CLASSES_ROOT\\.tvxi]\n"
                                  "@=\"Trelwise.DocIndex\"\n"
                                  "\n"
                                  "[HKEY_CLASSES_ROOT\\Trelwise.DocIndex]\n"
                                  "@=\"Trelwis Document Index\"\n"
                                  "\n"
                                  "[HKEY_CLASSES_ROOT\\Trelwise.DocIndex\\CLSID]\n"
                                  "@=\"{7435A760-724A-4142-A9E9-FDD6C92CD421}\"\n"
                                  "\n"
                                  "[HKEY_CLASSES_ROOT\\CLSID\\{7435A760-724A-4142-A9E9-FDD6C92CD421}]\n"
                                  "@=\"Trelwis Document Index\"\n";

// The library's path as the registry file writes it ('\' doubled).
std::string EscapedLibraryPath()
{
    // Each '/' becomes two backslash characters and other characters pass unchanged, so /a/b.so is
    // written \\a\\b.so.
    std::string out;
    for (char c : std::string(TREL_IFILTER_PATH))
        out += c == '/' ? std::string("\\\\") : std::string(1, c);
    return out;
}

int RunRegistrar(std::vector<std::string> args)
{
    // The registration program's path becomes the first argument, so callers pass only its options
    // and the library; the answer is what trel_RunProcess returns for the run.
    args.insert(args.begin(), TREL_REGSVR_PATH);
    return trel_RunProcess(args);
}

// The expected text is the seeded document type followed by the new keys, in the order the
// registry file writes them.
TEST(FilterRegistration, RegisteringAddsTheHandlerTheFilterAndTheExistingTypesHandlers)
{
    trelTempRegistry registry;
    // The document type is seeded before the program runs, so the keys that already exist receive
    // handlers.
    ASSERT_EQ(trelFileSystem::WriteFile(registry.Path(), kDocumentType), 0u);
    ASSERT_EQ(RunRegistrar({"/s", TREL_IFILTER_PATH}), 0);
    // The filter's default value reads "Trelwise Filter" because registering with a found module
    // overwrites the handler's name.
    const std::string registered =
        std::string(kDocumentType) +
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}]\n"
        "@=\"Trelwise Filter\"\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\\PersistentAddinsRegistered\\"
        "{89BCB740-6119-101A-BCB7-00DD010655AF}]\n"
        "@=\"{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\"\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\\InprocServer32]\n"
        "@=\"" +
        EscapedLibraryPath() +
        "\"\n"
        "\"ThreadingModel\"=\"Both\"\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{7435A760-724A-4142-A9E9-FDD6C92CD421}\\PersistentHandler]\n"
        "@=\"{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\"\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\.tvxi\\PersistentHandler]\n"
        "@=\"{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\"\n";
    EXPECT_EQ(registry.FileText(), registered);

    // A second registration changes nothing.
    ASSERT_EQ(RunRegistrar({"/s", TREL_IFILTER_PATH}), 0);
    // Every value is rewritten with the same text, so the file is unchanged byte for byte.
    EXPECT_EQ(registry.FileText(), registered);

    // Unregistering removes the handlers and the document type that named
    // the filter; the extension's key stays, emptied, and so does CLSID.
    ASSERT_EQ(RunRegistrar({"/s", "/u", TREL_IFILTER_PATH}), 0);
    // The document class and the ProgID go because emptied keys are deleted in cascade; .tvxi
    // loses its default value naming the ProgID but is kept, as is the CLSID table.
    EXPECT_EQ(registry.FileText(), "[HKEY_CLASSES_ROOT\\.tvxi]\n"
                                   "\n"
                                   "[HKEY_CLASSES_ROOT\\CLSID]\n");
}

TEST(FilterRegistration, OnAnEmptyRegistryOnlyTheExtensionIsCreated)
{
    trelTempRegistry registry;
    // With no document type, only the filter's keys and the extension are written; .tvxi has no
    // default value, so no ProgID is followed.
    ASSERT_EQ(RunRegistrar({"/s", TREL_IFILTER_PATH}), 0);
    EXPECT_EQ(registry.FileText(),
              "[HKEY_CLASSES_ROOT\\CLSID\\{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}]\n"
              "@=\"Trelwise Filter\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\\PersistentAddinsRegistered\\"
              "{89BCB740-6119-101A-BCB7-00DD010655AF}]\n"
              "@=\"{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\\InprocServer32]\n"
              "@=\"" +
                  EscapedLibraryPath() +
                  "\"\n"
                  "\"ThreadingModel\"=\"Both\"\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\.tvxi]\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\.tvxi\\PersistentHandler]\n"
                  "@=\"{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}\"\n");
}

TEST(FilterRegistration, AModuleUnderAnotherNameRegistersTheHandlerOnly)
{
    trelTempRegistry registry;
    // Only the name without its folder and extension is compared, ignoring case.
    EXPECT_FALSE(trelFilterRegistration::IsFilterModuleName(u"\\opt\\lib\\other.so"));
    EXPECT_TRUE(trelFilterRegistration::IsFilterModuleName(u"\\opt\\lib\\TrelwiseIFilterUD.so"));
    EXPECT_EQ(trelFilterRegistration::FindModule(), u""); // the test program is no filter
    // Called inside the test process with an empty module path, so the class keeps the handler's
    // name and gets no InprocServer32.
    ASSERT_EQ(trelFilterRegistration::Register(u""), S_OK);
    const std::string text = registry.FileText();
    EXPECT_NE(text.find("@=\"Trelwise Persistent Handler\""), std::string::npos) << text;
    EXPECT_EQ(text.find("InprocServer32"), std::string::npos) << text;
    // Unregistering a handler-only registration succeeds in every step.
    EXPECT_EQ(trelFilterRegistration::Unregister(u""), S_OK);
    // No key or value naming the filter class is left after unregistering.
    EXPECT_EQ(registry.FileText().find("AA261FDE"), std::string::npos) << registry.FileText();
}

TEST(FilterRegistration, TheProgramReportsWhatItCannotDo)
{
    trelTempRegistry registry;
    // Without a library path the program answers 1 and with a path to no file it answers 3;
    // neither run writes to the registry file, which stays empty.
    EXPECT_EQ(RunRegistrar({"/s"}), 1);
    EXPECT_EQ(RunRegistrar({"/s", "/nonexistent/trelwiseifilter.so"}), 3);
    EXPECT_EQ(registry.FileText(), "");
}

} // namespace
