/*
 * Wraps one document, revision and status as a single-item status set, runs a fresh
 * trelSetDocStatus on it with the given user and reason, and answers with the response's error.
 */
#include "lifecycle/trelSetDocStatusSetter.h"

#include "lifecycle/trelRequestSetStatusSet.h"
#include "lifecycle/trelResponseSetStatusSet.h"
#include "lifecycle/trelSetDocStatus.h"

#include <memory>

trelError trelSetDocStatusSetter::SetDocStatus(trelStringView document, trelStringView revision, trelStringView status,
                                               trelStringView user, int32_t reason)
{
    auto set = std::make_unique<trelStatusSet>();
    set->AddItem(document, revision, status, false);
    trelRequestSetStatusSet request;
    request.SetStatusSet(std::move(set));
    trelSetDocStatus operation;
    return operation.Execute(&request, user, reason)->GetError();
}
