// The network front end's thread creators for the server object.
#include "network/trelNetworkThreads.h"

#include "network/trelAdminPortManager.h"
#include "network/trelBackEndWorker.h"
#include "network/trelDataPortManager.h"
#include "network/trelFileDataUpdateManager.h"
#include "network/trelRequestPortManager.h"
#include "server/trelObjectManager.h"
#include "server/trelServerThreads.h"

namespace {

// Null when no object manager is installed. The listener's constructor then looks again and,
// finding none, keeps a null event, and ShutdownSignalled treats that as set.
trelEvent* ShutdownEvent()
{
    trelObjectManager* om = trel_GetObjectManager();
    return om ? &om->m_shutdownEvent : nullptr;
}

trelThread* MakeAdminListener(uint32_t port)
{
    // Each creator makes its thread with new and hands it to the caller. The admin and request
    // ports arrive as uint32_t and are narrowed to int for SetPort.
    auto* listener = new trelAdminPortManager(ShutdownEvent());
    listener->SetPort(static_cast<int>(port));
    listener->SetReportedAs(trelListenerPort::Admin);
    return listener;
}

trelThread* MakeDataListener(uint16_t port, uint32_t workers)
{
    auto* listener = new trelDataPortManager(ShutdownEvent());
    listener->SetPort(port);
    listener->SetReportedAs(trelListenerPort::Data);
    listener->SetWorkerCount(static_cast<int>(workers));
    return listener;
}

trelThread* MakeRequestListener(uint32_t port, uint32_t workers)
{
    auto* listener = new trelRequestPortManager(ShutdownEvent());
    listener->SetPort(static_cast<int>(port));
    listener->SetReportedAs(trelListenerPort::Request);
    listener->SetWorkerCount(static_cast<int>(workers));
    return listener;
}

trelThread* MakeFlushThread()
{
    return new trelFileDataUpdateManager(ShutdownEvent());
}

// Gives nothing without an object manager. Otherwise the worker is registered with the manager
// together with its blocker before it is returned.
trelThread* MakeBackEndWorker(trelObjectManager* objectManager)
{
    if (!objectManager)
        return nullptr;
    auto* worker = new trelBackEndWorker(&objectManager->m_shutdownEvent);
    objectManager->SetBackEndWorker(worker, worker->GetBlocker());
    return worker;
}

// The cast holds only for a worker that MakeBackEndWorker made. The unit is queued with every
// attribute set through SetAll.
void QueueDocumentUnit(trelThread* worker, trelStringView document)
{
    trelWorkUnitAttributes attributes;
    attributes.SetAll();
    static_cast<trelBackEndWorker*>(worker)->AddWorkUnit(new trelDocCacheWorkUnit(document, attributes));
}

} // namespace

// Each creator is handed to the server as a function pointer in one record; the server decides
// when to call them.
void trel_RegisterNetworkThreads()
{
    trelServerThreadCreators creators;
    creators.adminListener = &MakeAdminListener;
    creators.dataListener = &MakeDataListener;
    creators.requestListener = &MakeRequestListener;
    creators.flushThread = &MakeFlushThread;
    creators.backEndWorker = &MakeBackEndWorker;
    creators.queueDocumentUnit = &QueueDocumentUnit;
    trel_SetServerThreadCreators(creators);
}
