#pragma once
// Obtaining the CAD document-manager library's factory and application
// object. The library has no meaning of a per-thread initialisation here: a
// caller that would initialise it treats a failing factory as the library
// being unavailable.
//
// While the "unavailable" provider is installed (always, unless start-up or
// a test chose another), the first failure in the process logs one line
// saying so; later failures log nothing here (callers log their own lines).
//
// Thread-safety: safe from any thread.
#include "platform/trelZqDocumentMgr.h"
#include "platform/trelZqPtr.h"

// The factory, or a failure status (a failure reported by exception is
// turned into its status).
[[nodiscard]] int32_t trel_CreateZqFactory(trelZqPtr<trelZqFactory>& factory);

// The factory's application object, or a failure status.
[[nodiscard]] int32_t trel_CreateZqApplication(trelZqPtr<trelZqApplication>& application);
