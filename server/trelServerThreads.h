#pragma once
// Where the server gets the thread objects it starts: the three port
// listeners, the back-end worker and the periodic flush thread belong to the
// network front end, which registers its creators here. Each creator returns
// a new thread object whose operating-system thread is not made yet (the
// server creates it suspended, keeps its handle in the thread list, and then
// lets it run); null when it cannot be made. A creator that is not
// registered means that kind of thread is not started at all.
#include "platform/trelString.h"
#include "platform/trelThread.h"

#include <chrono>
#include <cstdint>

class trelObjectManager;

struct trelServerThreadCreators {
    trelThread* (*adminListener)(uint32_t port) = nullptr;
    trelThread* (*dataListener)(uint16_t port, uint32_t workers) = nullptr;
    trelThread* (*requestListener)(uint32_t port, uint32_t workers) = nullptr;
    trelThread* (*flushThread)() = nullptr;
    // Also makes the worker the object manager's back-end worker.
    trelThread* (*backEndWorker)(trelObjectManager* objectManager) = nullptr;
    // Queues one document-cache unit (all five load flags) on the worker.
    void (*queueDocumentUnit)(trelThread* worker, trelStringView document) = nullptr;
};

// Replaces the registered creators (all at once).
void trel_SetServerThreadCreators(const trelServerThreadCreators& creators);
trelServerThreadCreators trel_GetServerThreadCreators();

// The ports the server's listeners listen on. A port setting of 0 lets the
// system pick one: the listener reports the port it got, or 0 when it could
// not listen, so that the server logs and wakes the real one.
enum class trelListenerPort { Admin = 0, Data = 1, Request = 2 };
// Called once by the listener, from its own thread; with port 0 the socket
// error that kept it from listening (0 when it has none to give).
void trel_ReportListeningPort(trelListenerPort which, uint16_t port, int32_t error = 0);
// Forgets the last report; the server calls it before it starts the
// listener.
void trel_ForgetListeningPort(trelListenerPort which);
// Waits at most `wait` for the listener's report: its port, or 0 when it
// could not listen or did not report in time (error, when given, then holds
// the reported socket error, or 0).
uint16_t trel_WaitListeningPort(trelListenerPort which, std::chrono::milliseconds wait, int32_t* error = nullptr);
