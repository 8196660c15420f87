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
