/*
 * Implements trelEntryMove, which moves one file or folder between two paths and records in
 * m_state whether the entry is whole at the source, whole at the target, or split across both.
 * Forward and Back both run Go. Go either resolves an earlier split towards its goal or calls
 * Move, which tries the system move first; for a folder it falls back to a tree copy, checked by
 * IsCompleteTreeCopy before the source is deleted. Resolve and CopyMissing fill in what one side
 * lacks from the other, keeping what that side already holds, before deleting the other side.
 */
#include "foundation/trelActionFileSystem.h"

#include "foundation/trelFileFunctions.h"
#include "platform/trelFileSystem.h"

#include <utility>
#include <vector>

namespace {

// A backslash is added only when folder is non-empty and lacks one: ("a", "b") and ("a\\", "b")
// both give "a\\b", and ("", "b") gives "b".
trelString Join(trelStringView folder, trelStringView name)
{
    trelString path(folder);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + trelString(name);
}

bool IsMissing(uint32_t code)
{
    return code == kWinErrorFileNotFound || code == kWinErrorPathNotFound;
}

} // namespace

trelEntryMove::trelEntryMove(trelString source, trelString target)
    : m_source(std::move(source)), m_target(std::move(target))
{
}

trelEntryMove::Step trelEntryMove::Move(trelStringView from, trelStringView to, uint32_t& code)
{
    // Nothing that was at the target before is ever written to or removed.
    bool targetBefore = true;
    // The probe runs before the move. If it failed, or something was already at the target, a
    // failed move returns Failed at once, so nothing there is copied into or removed.
    const uint32_t probe = trel_ProbePath(to, targetBefore);
    code = trelFileSystem::Move(from, to, false);
    if (code == 0)
        return Step::Moved;
    m_bMoveFailed = true;
    if (probe != 0 || targetBefore)
        return Step::Failed;
    // A move across devices that failed late may have left part of a copy.
    bool targetNow = true;
    // The target was absent before and is there now, so the failed move left part of the entry
    // there: the result is Split, not a retry.
    trel_ProbePath(to, targetNow);
    if (targetNow)
        return Step::Split;
    // The fallback is for folders the system cannot move (another volume).
    if (!trelFileSystem::IsDirectory(from))
        return Step::Failed;
    // A failed or incomplete tree copy leaves the source whole and a partial copy at the target.
    // The result is Split, with code still holding the move's own error.
    if (!trel_CopyDirectory(from, to) || !IsCompleteTreeCopy(from, to))
        return Step::Split;
    uint32_t error = 0;
    if (!trel_DeleteDirectory(from, error)) {
        // The copy was complete and only the source deletion failed, so the move itself counts as
        // done: MoveFailed is cleared and the deletion's error replaces the move's, with
        // kWinErrorGenFailure when no code came back.
        m_bMoveFailed = false;
        code = error ? error : kWinErrorGenFailure;
        return Step::Split;
    }
    return Step::Moved;
}

uint32_t trelEntryMove::CopyMissing(trelStringView into, trelStringView from)
{
    trelFileInfo info;
    uint32_t code = trelFileSystem::GetInfo(from, info);
    // A part that is absent from the other side adds nothing and is not an error.
    if (IsMissing(code))
        return 0;
    if (code != 0)
        return code;
    bool exists = true;
    if (uint32_t probe = trel_ProbePath(into, exists))
        return probe;
    if (info.isSymlink)
        return exists ? 0 : kWinErrorNotSupported; // never guessed at
    if (!info.isDirectory)
        return exists ? 0 : trelFileSystem::CopyFile(from, into, true);
    if (!exists) {
        if (uint32_t made = trelFileSystem::CreateDirectory(into))
            return made;
    }
    std::vector<trelFileInfo> entries;
    if (uint32_t listed = trelFileSystem::ListDirectory(from, entries))
        return listed;
    // Each child is recursed into, so folders absent at into are created and existing ones merged;
    // the first error stops the walk.
    for (const trelFileInfo& entry : entries) {
        if (uint32_t copied = CopyMissing(Join(into, entry.name), Join(from, entry.name)))
            return copied;
    }
    return 0;
}

uint32_t trelEntryMove::Resolve(trelStringView into, trelStringView other)
{
    if (uint32_t code = CopyMissing(into, other))
        return code;
    uint32_t error = 0;
    // An other side that is already gone counts as deleted.
    if (!trel_DeleteDirectory(other, error) && !IsMissing(error))
        return error ? error : kWinErrorGenFailure;
    return 0;
}

uint32_t trelEntryMove::Go(bool forward)
{
    const State there = forward ? State::AtTarget : State::AtSource;
    const trelString& from = forward ? m_source : m_target;
    const trelString& to = forward ? m_target : m_source;

    m_bMoveFailed = false;
    // Already at the goal: returns 0 with no file-system call, so repeated Forward or Back calls
    // are harmless.
    if (m_state == there)
        return 0;
    // A split is never moved again; it is resolved towards the goal side, which keeps its parts
    // and gains the rest from the other side.
    if (m_state == State::Split) {
        if (uint32_t code = Resolve(to, from))
            return code;
        m_state = there;
        return 0;
    }
    uint32_t code = 0;
    switch (Move(from, to, code)) {
    case Step::Moved:
        m_state = there;
        return 0;
    case Step::Failed:
        return code;
    case Step::Split:
        m_state = State::Split;
        return code;
    }
    return code;
}

uint32_t trelEntryMove::Forward()
{
    return Go(true);
}
uint32_t trelEntryMove::Back()
{
    return Go(false);
}

// Only names, folder or file kind and file sizes are compared, never contents; extra entries below
// to are ignored, so a target with an additional file still counts as complete.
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
        if (entry.isDirectory) {
            if (!IsCompleteTreeCopy(Join(from, entry.name), Join(to, entry.name)))
                return false;
        } else if (copy->size != entry.size) {
            return false;
        }
    }
    return true;
}
