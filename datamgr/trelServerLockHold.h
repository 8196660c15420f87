#pragma once
// The prologue of the operations that work under the server lock: the
// object manager, and its server lock held for reading or for writing
// until the hold goes.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelErrorCodes.h"

#include <cstdint>

class trelObjectManager;

class trelServerLockHold {
public:
    enum class Kind { Read, Write };

    // Takes the object manager and then its server lock. Code() tells what
    // was had: 0 both; noManagerCode when no object manager is installed
    // (no lock is taken then); TREL_ERR_LOCKED when the lock is not granted.
    explicit trelServerLockHold(Kind kind = Kind::Read, int32_t noManagerCode = TREL_ERR_LOCKED);
    trelServerLockHold(const trelServerLockHold&) = delete;
    trelServerLockHold& operator=(const trelServerLockHold&) = delete;

    [[nodiscard]] int32_t Code() const { return m_code; }
    // True, with code set to Code(), when the object manager or the lock
    // was not had; false, with code unchanged, when both were.
    [[nodiscard]] bool Refused(int& code) const
    {
        if (m_code == 0)
            return false;
        code = m_code;
        return true;
    }
    // The object manager; null only when none is installed.
    trelObjectManager* ObjectManager() const { return m_pObjectManager; }

private:
    trelObjectManager* m_pObjectManager;
    ReadWriteLockInstance m_lock;
    int32_t m_code = 0;
};
