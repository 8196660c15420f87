#pragma once
// Base of the actions that move, copy, delete and create files and folders,
// and the move with a folder fallback that the moving actions share. Further
// subsystems derive their own file actions from trelActionFileSystem.
#include "foundation/trelAction.h"

#include <cstdint>

class trelActionFileSystem : public virtual trelAction {};

// Moves one file or folder from a source to a target and back again, and
// knows at every moment where the entry is. The system's move comes first.
// When it fails for a folder and nothing is at the target, the tree is copied
// and the source deleted, but only after a complete copy.
//
// A move that stops half way (a copy that cannot be completed or removed, a
// source that cannot be deleted whole, the file-system module's own move
// across devices failing late) leaves the entry split: each side holds part
// of it and together they hold all of it. A split is resolved towards one
// side by copying over what that side lacks from the other and then deleting
// the other, so that nothing of the entry is ever deleted before it is whole
// somewhere else.
class trelEntryMove {
public:
    enum class State {
        AtSource, // whole at the source, nothing at the target
        AtTarget, // whole at the target, nothing at the source
        Split     // in parts on both sides
    };

    trelEntryMove(trelString source, trelString target);

    // Brings the entry to the target (Forward) or back to the source (Back).
    // Returns 0 when the goal is reached, else the system error code of the
    // step that failed; GetState() tells where the entry is then.
    // MoveFailed() is set when the move itself failed (as opposed to the
    // deleting of a source after a complete copy).
    uint32_t Forward();
    uint32_t Back();

    State GetState() const { return m_state; }
    bool MoveFailed() const { return m_bMoveFailed; }

    // Whether every file and folder below from is also below to, each file
    // with the same size.
    static bool IsCompleteTreeCopy(trelStringView from, trelStringView to);

private:
    uint32_t Go(bool forward);
    // One move from -> to: whole at to, unchanged, or in parts.
    enum class Step { Moved, Failed, Split };
    Step Move(trelStringView from, trelStringView to, uint32_t& code);
    // Makes the entry whole at into from the parts at into and other, then
    // deletes other.
    static uint32_t Resolve(trelStringView into, trelStringView other);
    static uint32_t CopyMissing(trelStringView into, trelStringView from);

    trelString m_source;
    trelString m_target;
    State m_state = State::AtSource;
    bool m_bMoveFailed = false;
};
