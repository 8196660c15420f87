#pragma once
// Tells the server object how to make the network front end's threads: the
// three port listeners, the back-end worker and the periodic flush. The
// server program calls it once before it starts the server.
void trel_RegisterNetworkThreads();
