#pragma once
// A small generated vault served by the three ports, for the request
// handlers' loopback tests: two top-level projects with two sub-projects
// each and two dozen documents (trelTestVaultGenerator), loaded by the
// server's own start-up, plus
// - users ann, bob and carol (passwords "pw-<name>") and the administrator
//   adm ("pw-adm");
// - the group "readers" holding bob and the group "staff";
// - prj001 made an access-controlled project: ann may write, the readers
//   may read, carol is not named. Every other project stays unrestricted;
//   one of them (OpenProject) keeps its documents in the vault's folder
//   "open", and its first document is there, below "sub";
// - on request (UseRevisionScheme), a revision scheme of its own.
// The vault's last change time is set to kChangeTime.
//
// Header only, for the test programs that link the core library.
#include "datamgr/trelDataManager.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <string>

class trelTestRequestVault {
public:
    static constexpr int32_t kChangeTime = 1500000000;

    explicit trelTestRequestVault(int requestWorkers = 4) : m_ports(requestWorkers, 1)
    {
        trelTestVaultShape shape;
        shape.seed = 11;
        shape.documents = 24;
        shape.topProjects = 2;
        shape.subProjects = 2;
        shape.subProjectDepth = 1;
        m_model = trel_MakeTestVaultModel(shape);
        Build();
    }
    // A vault of the given shape (benchmarks).
    trelTestRequestVault(const trelTestVaultShape& shape, int requestWorkers) : m_ports(requestWorkers, 1)
    {
        m_model = trel_MakeTestVaultModel(shape);
        Build();
    }
    ~trelTestRequestVault()
    {
        m_ports.Shutdown();
        // The process-wide memory tree is left empty for the next test.
        trelMemTreeManager::GetInstance()->Reset();
    }

    trelTestPorts& Ports() { return m_ports; }
    trelObjectManager& Om() { return m_ports.Om(); }
    const trelTestVaultModel& Model() const { return m_model; }
    uint16_t RequestPort() const { return m_ports.RequestPort(); }
    // The unrestricted project with a folder of its own, a document of it
    // kept there and that file's content.
    const trelString& OpenProject() const { return m_strOpenProject; }
    const trelString& OpenDocument() const { return m_strOpenDocument; }
    trelString OpenDocumentPath() { return m_ports.Vault().Sub(u"open\\sub\\" + m_strOpenDocument); }
    static std::string OpenDocumentContent() { return "kept outside revision management\r\n"; }

    // Gives the vault the revision scheme a new vault starts with, but with
    // the secondary position optional, so that the generated labels ("A",
    // "B") are valid ones: primary "A" to "Z", separator "-", secondary "01"
    // to "99", working copies marked "+". The scheme is built anew from the
    // files; false when it cannot be.
    bool UseRevisionScheme()
    {
        trelTempVault& vault = m_ports.Vault();
        const trelString folder = vault.Sub(u"tvxrc\\revision_def\\");
        if (trelFileSystem::CreateDirectories(folder) != 0)
            return false;
        const std::pair<const char16_t*, std::string> tables[] = {
            {u"options.trel", trel_TestTableBytes({{u"PRIMARY_SEPARATOR", u"-"},
                                                   {u"SECONDARY_SEPARATOR", u""},
                                                   {u"WORKING_COPY_IDENTIFIER", u"+"},
                                                   {u"TRAILING_REV_OPTIONAL_FLAG", u"1"},
                                                   {u"USE_SEQUENTIAL_REV", u"0"}},
                                                  2)},
            {u"primary.trel", trel_TestTableBytes({{u"A", u"Z"}}, 2)},
            {u"secondary.trel", trel_TestTableBytes({{u"01", u"99"}}, 2)},
        };
        for (const auto& [name, bytes] : tables) {
            if (trelFileSystem::WriteFile(folder + name, bytes) != 0)
                return false;
            // The scheme reads its tables through the data cache.
            m_ports.Om().GetDataCacheManager()->UpdateItem(folder + name);
        }
        return m_ports.Om().InitRevisionManager();
    }

private:
    void Build()
    {
        trelTempVault& vault = m_ports.Vault();
        ASSERT_TRUE(trel_WriteTestVault(m_model, vault.Root()));
        auto write = [&](trelStringView relative, const std::string& bytes) {
            ASSERT_EQ(0u, trelFileSystem::WriteFile(vault.Sub(relative), bytes));
        };
        // prj001 access-controlled.
        write(u"projects\\prj001\\tvxrc\\attributes.trel",
              trel_TestTableBytes({{u"Project prj001"}, {u""}, {u"1"}, {u""}}, 1, 2));
        write(u"projects\\prj001\\tvxrc\\access_write.trel", trel_TestTableBytes({{u"ann", u"U", u"+"}}, 3));
        write(u"projects\\prj001\\tvxrc\\access_read.trel", trel_TestTableBytes({{u"readers", u"G", u"+"}}, 3));
        // Groups.
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc\\groups")));
        write(u"tvxrc\\groups.trel", trel_TestTableBytes({{u"readers"}, {u"staff"}}, 1));
        write(u"tvxrc\\groups\\readers.trel", trel_TestTableBytes({{u"bob", u"U"}}, 2));
        write(u"tvxrc\\groups\\staff.trel", trel_TestTableBytes({{u"ann", u"u"}, {u"readers", u"G"}}, 2));
        // One unrestricted project keeps its documents in a folder of its
        // own: the last project with documents but prj001 (none in a vault
        // of prj001 alone), its first document there.
        for (size_t p = m_model.projects.size(); p-- > 0;) {
            const trelGenProject& project = m_model.projects[p];
            if (project.documents.empty() || project.name == u"prj001")
                continue;
            m_strOpenProject = project.name;
            m_strOpenDocument = m_model.documents[project.documents.front()].name;
            const trelString folder = vault.Sub(u"open");
            write(u"projects\\" + project.name + u"\\tvxrc\\attributes.trel",
                  trel_TestTableBytes({{project.description}, {project.parent}, {u"0"}, {folder}}, 1, 2));
            trelString documentFolder = m_strOpenDocument;
            documentFolder[documentFolder.rfind(u'.')] = u'_';
            write(u"projects\\" + project.name + u"\\" + documentFolder + u"\\referenceonlyattributes.trel",
                  trel_TableFileBytes("#1\r\n#D2\t1\r\n0\r\nsub\\\r\n"));
            ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"open\\sub")));
            write(u"open\\sub\\" + m_strOpenDocument, OpenDocumentContent());
            break;
        }
        // The users and the administrators' table are written before the
        // start-up loads them (the data cache then reads each table once,
        // as it stands).
        m_ports.AddUser(u"adm", u"pw-adm", true);
        m_ports.AddUser(u"ann", u"pw-ann");
        m_ports.AddUser(u"bob", u"pw-bob");
        m_ports.AddUser(u"carol", u"pw-carol");
        trelObjectManager& om = m_ports.Om();
        ASSERT_TRUE(om.Init(false));
        om.SetLastChangeTimeForTest(kChangeTime);
        // The start-up's stages leave the server marked as starting.
        om.SetStartupStatus(true, 0, 100, 100, 19);
    }

    trelTestPorts m_ports;
    trelTestVaultModel m_model;
    trelString m_strOpenProject;
    trelString m_strOpenDocument;
};

// One request as a client makes it: the header, the acknowledgement read
// (and compared with the accepted one), then the body; the answer is
// everything the server sent after the acknowledgement until it closed.
// Without acceptance the acknowledgement is returned as it came.
inline std::string trel_AskRequestPort(uint16_t port, std::u16string_view user, std::u16string_view password,
                                       uint32_t code, std::string_view body, std::u16string_view project = u"")
{
    trelTestClient client(port);
    EXPECT_TRUE(client.Send(trelWire::RequestHeader(user, password, project, code, trelVersion().GetBuildCode(), 1)));
    const std::string ack = client.Receive(16);
    const std::string accepted = trelWire::U32(12) + trelWire::U32(0) + trelWire::U32(1) + trelWire::U32(0);
    if (ack != accepted)
        return ack;
    if (!body.empty()) {
        EXPECT_TRUE(client.Send(body));
    }
    std::string answer = client.ReceiveAll();
    EXPECT_TRUE(client.SawClose()) << "code " << code;
    return answer;
}
