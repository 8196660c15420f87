#pragma once
// Base of the actions that move, copy, delete and create files and folders,
// and the move with a folder fallback that the moving actions share. Further
// subsystems derive their own file actions from trelActionFileSystem.
#include "foundation/trelAction.h"

#include <cstdint>

class trelActionFileSystem : public virtual trelAction {
};

// Moves one file or folder from a source to a target and back again, and
// knows at every moment where the entry is whole. The system's move comes
// first. When it fails for a folder and nothing is at the target, the tree is
// copied and the source deleted; a copy that is not complete is removed and
// counts as a failed move, and the source is deleted only after a complete
// copy. When that delete fails part way, the entry is whole at the target and
// a remainder is left at the source; the next step deletes the remainder.
class trelEntryMove {
public:
    enum class State {
        AtSource,           // whole at the source, nothing at the target
        AtTarget,           // whole at the target, nothing at the source
        AtTargetSourceLeft, // whole at the target, a remainder at the source
        AtSourceTargetLeft  // whole at the source, a remainder at the target
    };

    trelEntryMove(trelString source, trelString target);

    // Brings the entry to the target (Forward) or back to the source (Back),
    // each step tried once. Returns 0 when the goal is reached, else the
    // system error code of the step that failed; State() tells where the
    // entry is then. A move that fails without changing anything leaves
    // MoveFailed() set.
    uint32_t Forward();
    uint32_t Back();

    State GetState() const { return m_state; }
    bool MoveFailed() const { return m_bMoveFailed; }
    const trelString& Source() const { return m_source; }
    const trelString& Target() const { return m_target; }

    // Whether every file and folder below from is also below to, each file
    // with the same size.
    static bool IsCompleteTreeCopy(trelStringView from, trelStringView to);

private:
    // One move from -> to; the result names the side that holds the entry.
    // One move from -> to. Moved: whole at to. Failed: whole at from, nothing
    // at to. ToLeft: whole at from, but an incomplete copy at to could not be
    // removed. FromLeft: whole at to, a remainder at from.
    enum class Step { Moved, Failed, ToLeft, FromLeft };
    static Step Move(trelStringView from, trelStringView to, uint32_t& code);
    uint32_t Go(bool forward);
    static uint32_t DeleteRemainder(trelStringView path);

    trelString m_source;
    trelString m_target;
    State m_state = State::AtSource;
    bool m_bMoveFailed = false;
};
