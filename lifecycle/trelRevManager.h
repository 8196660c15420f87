#pragma once
// The vault's revision scheme: the positions (primary, secondary, tertiary)
// and the options read from "tvxrc\revision_def". The stock scheme and the
// sequential scheme derive from it. So far a scheme keeps its definition
// tables; the rules that build and compare labels join it later.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelFileData.h"

#include <memory>

class trelRevManager {
public:
    trelRevManager() = default;
    virtual ~trelRevManager() = default;
    trelRevManager(const trelRevManager&) = delete;
    trelRevManager& operator=(const trelRevManager&) = delete;

    // Builds the scheme from the four tables (each may be null; the caller
    // keeps them) under the manager's own lock: true when it was set up.
    [[nodiscard]] virtual bool Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                                    trelFileData* options);
    // Whether this is the sequential scheme.
    virtual bool IsSequential() const = 0;

    // Copies of the tables the scheme was built from (null when none was
    // given), read under the manager's lock.
    std::unique_ptr<trelFileData> GetTable(int which);

protected:
    ReadWriteLock m_lock;
    std::unique_ptr<trelFileData> m_tables[4];
};
