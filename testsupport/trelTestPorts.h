#pragma once
// The three port listeners of the server on ports the system picks, over a
// temporary vault with an installed object manager, for loopback tests.
// The shutdown sets the object manager's shutdown event, wakes each port
// once and waits for the listeners and their workers. Header only, for the
// test programs that link the core library.
#include "network/trelAdminPortManager.h"
#include "network/trelDataPortManager.h"
#include "datamgr/trelUserManager.h"
#include "network/trelRequestPortManager.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

class trelTestPorts {
public:
    // workerIdleTime: how long the pooled ports keep workers above their
    // start count that they do not need (0: the default minute).
    explicit trelTestPorts(int requestWorkers = 10, int dataWorkers = 5, bool running = true,
                           std::chrono::milliseconds workerIdleTime = std::chrono::milliseconds(0))
    {
        m_om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(m_om.get());
        if (running)
            m_om->SetStartupStatus(true, 0, 100, 100, 19);
        m_admin = std::make_unique<trelAdminPortManager>(&m_om->m_shutdownEvent);
        m_data = std::make_unique<trelDataPortManager>(&m_om->m_shutdownEvent);
        m_request = std::make_unique<trelRequestPortManager>(&m_om->m_shutdownEvent);
        m_data->SetWorkerCount(dataWorkers);
        m_request->SetWorkerCount(requestWorkers);
        if (workerIdleTime.count() > 0) {
            m_data->SetWorkerIdleTime(workerIdleTime);
            m_request->SetWorkerIdleTime(workerIdleTime);
        }
        m_admin->m_bAutoDelete = false;
        m_data->m_bAutoDelete = false;
        m_request->m_bAutoDelete = false;
        m_admin->Start();
        m_data->Start();
        m_request->Start();
        m_nAdminPort = m_admin->WaitUntilListening();
        m_nDataPort = m_data->WaitUntilListening();
        m_nRequestPort = m_request->WaitUntilListening();
    }
    ~trelTestPorts() { Shutdown(); }
    trelTestPorts(const trelTestPorts&) = delete;
    trelTestPorts& operator=(const trelTestPorts&) = delete;

    void Shutdown()
    {
        if (!m_om)
            return;
        m_om->m_shutdownEvent.Set();
        m_request->WakePort();
        m_data->WakePort();
        m_admin->WakePort();
        m_request->Join();
        m_data->Join();
        m_admin->Join();
        m_request.reset();
        m_data.reset();
        m_admin.reset();
        trel_UninstallObjectManager(m_om.get());
        m_om.reset();
    }

    trelObjectManager& Om() { return *m_om; }
    // A user with a password, an administrator when asked (the vault's
    // administrator table then lists every administrator added so far).
    void AddUser(trelStringView name, trelStringView password, bool admin = false)
    {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")));
        ASSERT_EQ(m_om->GetUserManager()->AddUser(name).GetCode(), 0);
        ASSERT_EQ(m_om->GetUserManager()->SetPassword(name, password).GetCode(), 0);
        if (admin) {
            m_admins += trel_Utf16ToUtf8(name) + "\tU\t+\r\n";
            ++m_nAdmins;
        }
        ASSERT_EQ(0u, trelFileSystem::WriteFile(
                          m_vault.Sub(u"tvxrc\\admin.trel"),
                          trel_TableFileBytes("#D" + std::to_string(m_nAdmins) + "\t3\r\n" + m_admins)));
        m_om->InitAccessManager();
    }
    trelTempVault& Vault() { return m_vault; }
    uint16_t RequestPort() const { return m_nRequestPort; }
    uint16_t DataPort() const { return m_nDataPort; }
    uint16_t AdminPort() const { return m_nAdminPort; }
    trelRequestPortManager& Request() { return *m_request; }
    trelDataPortManager& Data() { return *m_data; }

private:
    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om;
    std::unique_ptr<trelAdminPortManager> m_admin;
    std::unique_ptr<trelDataPortManager> m_data;
    std::unique_ptr<trelRequestPortManager> m_request;
    std::string m_admins;
    int m_nAdmins = 0;
    uint16_t m_nAdminPort = 0;
    uint16_t m_nDataPort = 0;
    uint16_t m_nRequestPort = 0;
};
