#include "foundation/trelActionFileSystem.h"

#include "foundation/trelFileFunctions.h"
#include "platform/trelFileSystem.h"

#include <utility>
#include <vector>

namespace {

trelString Join(trelStringView folder, trelStringView name)
{
    trelString path(folder);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + trelString(name);
}

} // namespace

trelEntryMove::trelEntryMove(trelString source, trelString target)
    : m_source(std::move(source)), m_target(std::move(target))
{
}

uint32_t trelEntryMove::DeleteRemainder(trelStringView path)
{
    uint32_t error = 0;
    if (trel_DeleteDirectory(path, error))
        return 0;
    if (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound)
        return 0;
    return error ? error : kWinErrorGenFailure;
}

trelEntryMove::Step trelEntryMove::Move(trelStringView from, trelStringView to, uint32_t& code)
{
    code = trelFileSystem::Move(from, to, false);
    if (code == 0)
        return Step::Moved;
    // The fallback is for folders the system cannot move (another volume);
    // it never writes into, or removes, an entry that was at the target.
    bool targetExists = true;
    if (!trelFileSystem::IsDirectory(from) || trel_ProbePath(to, targetExists) != 0 || targetExists)
        return Step::Failed;
    if (!trel_CopyDirectory(from, to) || !IsCompleteTreeCopy(from, to)) {
        if (DeleteRemainder(to) != 0)
            return Step::ToLeft;
        return Step::Failed;
    }
    uint32_t error = 0;
    if (!trel_DeleteDirectory(from, error)) {
        code = error ? error : kWinErrorGenFailure;
        return Step::FromLeft;
    }
    return Step::Moved;
}

uint32_t trelEntryMove::Go(bool forward)
{
    const State here = forward ? State::AtSource : State::AtTarget;
    const State there = forward ? State::AtTarget : State::AtSource;
    const State hereOtherLeft = forward ? State::AtSourceTargetLeft : State::AtTargetSourceLeft;
    const State thereOtherLeft = forward ? State::AtTargetSourceLeft : State::AtSourceTargetLeft;
    const trelString& from = forward ? m_source : m_target;
    const trelString& to = forward ? m_target : m_source;

    m_bMoveFailed = false;
    if (m_state == hereOtherLeft) {
        // Whole here; a remainder of an earlier copy is at the other side.
        if (uint32_t code = DeleteRemainder(to))
            return code;
        m_state = here;
    }
    if (m_state == thereOtherLeft) {
        // Already whole there; only the remainder here has to go.
        if (uint32_t code = DeleteRemainder(from))
            return code;
        m_state = there;
    }
    if (m_state == there)
        return 0;

    uint32_t code = 0;
    switch (Move(from, to, code)) {
    case Step::Moved:
        m_state = there;
        return 0;
    case Step::Failed:
        m_bMoveFailed = true;
        return code;
    case Step::ToLeft:
        m_bMoveFailed = true;
        m_state = hereOtherLeft;
        return code;
    case Step::FromLeft:
        m_state = thereOtherLeft;
        return code;
    }
    return code;
}

uint32_t trelEntryMove::Forward() { return Go(true); }
uint32_t trelEntryMove::Back() { return Go(false); }

bool trelEntryMove::IsCompleteTreeCopy(trelStringView from, trelStringView to)
{
    std::vector<trelFileInfo> source;
    std::vector<trelFileInfo> target;
    if (trelFileSystem::ListDirectory(from, source) != 0 || trelFileSystem::ListDirectory(to, target) != 0)
        return false;
    for (const trelFileInfo& entry : source) {
        const trelFileInfo* copy = nullptr;
        for (const trelFileInfo& candidate : target) {
            if (candidate.name == entry.name) {
                copy = &candidate;
                break;
            }
        }
        if (!copy || copy->isDirectory != entry.isDirectory)
            return false;
        trelString subFrom = Join(from, entry.name);
        trelString subTo = Join(to, entry.name);
        if (entry.isDirectory) {
            if (!IsCompleteTreeCopy(subFrom, subTo))
                return false;
        } else if (copy->size != entry.size) {
            return false;
        }
    }
    return true;
}
