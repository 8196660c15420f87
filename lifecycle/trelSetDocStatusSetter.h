#pragma once
// The set-status operation as the status rules run it: one item, a fresh
// trelSetDocStatus, its response's error as the answer. The object manager
// installs one on its status manager.
//
// Thread-safety: safe from any thread (each call builds its own operation).
#include "lifecycle/trelDocStatusSetter.h"

class trelSetDocStatusSetter : public trelDocStatusSetter {
public:
    [[nodiscard]] trelError SetDocStatus(trelStringView document, trelStringView revision, trelStringView status,
                                         trelStringView user, int32_t reason) override;
};
