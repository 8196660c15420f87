/*
 * Rewrites one CAD document's external references through the document-manager library, and sets
 * them back on undo or at start-up recovery. Each operation opens the file writable in a Session,
 * lists its references, replaces the matching ones one at a time, and saves only when at least one
 * replace took. Perform keeps the (old, new) pairs it changed in m_changed, and Undo hands these
 * to RevertReferences. Prepare must run before Perform so that the note path is set; the note is
 * then written before the save, so that trel_UndoReferenceRewrite can read it back.
 */
#include "datamgr/trelActionUpdateMBFRef.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelZqAccess.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelTransactionJournal.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "platform/trelWinError.h"

#include <cerrno>

namespace {

// Holds the library application and the open document for one operation. The destructor closes the
// document on every way out of the scope and swallows a library error, since a destructor that
// throws while an exception unwinds would end the program.
struct Session {
    trelZqPtr<trelZqApplication> app;
    trelZqPtr<trelZqDocument> doc;
    ~Session()
    {
        if (doc) {
            try {
                doc->CloseDocument();
            } catch (const trelZqComError&) {
            }
        }
    }
};

// Opens the file writable; false (nothing to do) when it cannot be.
bool OpenForChange(trelStringView path, Session& s)
{
    // The document type comes from the file name alone, and a name with no type gives false before
    // the library is touched; each caller decides what false means.
    int32_t type = 0;
    if (!trel_GetDocTypeFromName(path, type))
        return false;
    if (trel_ZqFailed(trel_CreateZqApplication(s.app)))
        return false;
    int32_t openResult = -1;
    int32_t status = s.app->OpenDocument(path, type, false, s.doc.Receive(), openResult);
    // Success needs a good status, an open result of 0 and a document pointer; a half-opened
    // document is dropped so that the Session destructor does not close it.
    if (trel_ZqFailed(status) || openResult != 0 || !s.doc) {
        s.doc.Reset();
        return false;
    }
    return true;
}

bool SaveChanged(trelZqDocument* doc)
{
    int32_t result = -1;
    int32_t status = doc->SaveDocument(result);
    // A save counts only when both the call status and the library's own result are good.
    return trel_ZqSucceeded(status) && result == 0;
}

uint32_t LastSystemError()
{
    // An errno of 0 gives 0 rather than a translated code, so a failure with no recorded cause is
    // reported as 0.
    return errno ? trel_WinErrorFromErrno(errno) : 0;
}

using Pairs = std::vector<std::pair<trelString, trelString>>;

// ParseNote rejects any bytes that do not start with this line, so a foreign file at the note path
// is never read as a list of pairs.
constexpr char kNoteHeader[] = "trel reference note 1\n";

bool HasLineBreakOrTab(trelStringView text)
{
    // Tab and line breaks are the note's separators, so a path holding one could not be read back
    // as written.
    return text.find_first_of(u"\t\r\n") != trelStringView::npos;
}

// The note's bytes; false when a path cannot stand in it.
bool FormatNote(const Pairs& pairs, std::string& bytes)
{
    // Example: the pair (P\a.x, P\b.x) gives the header followed by "P\a.x", a tab, "P\b.x" and
    // LF, all in UTF-8.
    bytes = kNoteHeader;
    for (const auto& [oldPath, newPath] : pairs) {
        if (HasLineBreakOrTab(oldPath) || HasLineBreakOrTab(newPath))
            return false;
        bytes += trel_Utf16ToUtf8(oldPath) + '\t' + trel_Utf16ToUtf8(newPath) + '\n';
    }
    return true;
}

bool ParseNote(const std::string& bytes, Pairs& pairs)
{
    const std::string header = kNoteHeader;
    if (bytes.compare(0, header.size(), header) != 0)
        return false;
    size_t pos = header.size();
    // Pairs are appended to what the caller passed. Each line needs exactly one tab, and either
    // side may be empty; a note with only the header gives no pairs and true.
    while (pos < bytes.size()) {
        const size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos)
            return false; // every line ends in LF: a cut note is not ours
        const std::string line = bytes.substr(pos, nl - pos);
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos)
            return false;
        pairs.emplace_back(trel_Utf8ToUtf16(line.substr(0, tab)), trel_Utf8ToUtf16(line.substr(tab + 1)));
        pos = nl + 1;
    }
    return true;
}

// Installs the recovery's undo of journaled reference rewrites.
[[maybe_unused]] const bool g_undoInstalled = (trel_SetReferenceUndo(&trel_UndoReferenceRewrite), true);

} // namespace

trelWinError trel_UndoReferenceRewrite(const trelString& file, const trelString& note)
{
    std::string bytes;
    if (const trelWinError e = trelFileSystem::ReadFile(note, bytes))
        return e;
    Pairs pairs;
    if (!ParseNote(bytes, pairs))
        return kWinErrorInvalidParameter;
    bool exists = false;
    if (const trelWinError e = trelFileSystem::Exists(file, exists))
        return e;
    // A missing file or a note with no pairs has nothing to set back, so both count as done.
    if (!exists || pairs.empty())
        return kWinErrorSuccess;
    try {
        Session s;
        if (!OpenForChange(file, s))
            return kWinErrorOpenFailed; // kept for a start that can open it
        trelZqPtr<trelZqReferenceSearchOption> option;
        if (trel_ZqFailed(s.app->NewReferenceSearchOption(option.Receive())))
            return kWinErrorOpenFailed;
        std::vector<trelString> references;
        if (trel_ZqFailed(s.doc->ListExternalReferences(option.Get(), references)))
            return kWinErrorReadFault;
        // A replace the library refuses leaves the file changed: the
        // journal stays for a start that can set it back.
        bool changed = false, refused = false;
        for (const trelString& ref : references) {
            for (const auto& [oldPath, newPath] : pairs) {
                // Matching is exact against the new paths, and only the first matching pair is
                // used. A reference equal to no new path never changed or was already set back,
                // which makes a second run harmless.
                if (ref == newPath) {
                    if (trel_ZqSucceeded(s.doc->ReplaceExternalReference(ref, oldPath)))
                        changed = true;
                    else
                        refused = true;
                    break;
                }
            }
        }
        if (changed && !SaveChanged(s.doc.Get()))
            return kWinErrorWriteFault;
        // A refusal is reported even after a good save, so that the journal stays for the
        // references still to set back.
        return refused ? kWinErrorWriteFault : kWinErrorSuccess;
    } catch (const trelZqComError&) {
        return kWinErrorGenFailure;
    }
}

bool trel_IsSameFileName(trelStringView path, trelStringView name)
{
    // Only a backslash separates folders here; a forward slash stays part of the file name.
    // Example: a\b\Old.X and old.x compare equal.
    size_t slash = path.rfind(u'\\');
    trelStringView fileName = slash == trelStringView::npos ? path : path.substr(slash + 1);
    return trel_FoldCase(fileName) == trel_FoldCase(name);
}

trelActionUpdateMBFRef::trelActionUpdateMBFRef(trelStringView path, trelStringView oldName, trelStringView newName)
    : m_strPath(path), m_strOldName(oldName), m_strNewName(newName)
{
}

bool trelActionUpdateMBFRef::ReplaceReferences(trelStringView from, trelStringView to,
                                               std::vector<std::pair<trelString, trelString>>* changed)
{
    try {
        Session s;
        if (!OpenForChange(m_strPath, s))
            return true;
        trelZqPtr<trelZqReferenceSearchOption> option;
        if (trel_ZqFailed(s.app->NewReferenceSearchOption(option.Receive())))
            return true;
        std::vector<trelString> references;
        if (trel_ZqFailed(s.doc->ListExternalReferences(option.Get(), references)))
            return true;
        Pairs made;
        for (const trelString& ref : references) {
            if (!trel_IsSameFileName(ref, from))
                continue;
            size_t slash = ref.rfind(u'\\');
            // The folder part keeps its trailing backslash. Example: P\Q\old.x with to new.x gives
            // P\Q\new.x, while a reference with no backslash becomes new.x.
            trelString newPath = (slash == trelString::npos ? trelString() : ref.substr(0, slash + 1)) + trelString(to);
            made.emplace_back(ref, std::move(newPath));
        }
        if (made.empty())
            return true;
        if (!m_strNote.empty()) {
            // Journaled: what is about to change is on disk before the file
            // is, so that a crash after the save can be undone.
            std::string note;
            // A path with a tab or a line break gives kWinErrorInvalidName without writing. Either
            // failure returns before any replace, so the file stays unchanged and Perform reports
            // this code.
            m_dwNoteError =
                FormatNote(made, note) ? trelFileSystem::ReplaceFileAtomic(m_strNote, note) : kWinErrorInvalidName;
            if (m_dwNoteError)
                return false;
        }
        // Only the references the library replaced changed; none, and the
        // file is not saved.
        Pairs replaced;
        for (auto& pair : made)
            if (trel_ZqSucceeded(s.doc->ReplaceExternalReference(pair.first, pair.second)))
                replaced.push_back(std::move(pair));
        if (replaced.empty())
            return true;
        if (!SaveChanged(s.doc.Get()))
            return false;
        // The pairs are handed out only after the save succeeded, so Undo never sets back a change
        // that did not reach the disk.
        if (changed)
            *changed = std::move(replaced);
        return true;
    } catch (const trelZqComError&) {
        return false;
    }
}

uint32_t trelActionUpdateMBFRef::RevertReferences()
{
    try {
        // A file that cannot be opened again keeps the new names: a
        // failure, never a success that changed nothing.
        Session s;
        if (!OpenForChange(m_strPath, s))
            return kWinErrorOpenFailed;
        // Marks by index which pairs were turned back, so that the rest can be kept in their order
        // afterwards.
        std::vector<bool> setBack(m_changed.size(), false);
        size_t count = 0;
        for (size_t i = 0; i < m_changed.size(); ++i) {
            if (trel_ZqSucceeded(s.doc->ReplaceExternalReference(m_changed[i].second, m_changed[i].first))) {
                setBack[i] = true;
                ++count;
            }
        }
        if (count > 0 && !SaveChanged(s.doc.Get()))
            return kWinErrorWriteFault; // nothing set back on the disk
        // What was set back is done; a refused one waits for another try.
        Pairs left;
        for (size_t i = 0; i < m_changed.size(); ++i)
            if (!setBack[i])
                left.push_back(std::move(m_changed[i]));
        m_changed = std::move(left);
        return m_changed.empty() ? kWinErrorSuccess : kWinErrorWriteFault;
    } catch (const trelZqComError&) {
        return kWinErrorGenFailure;
    }
}

bool trelActionUpdateMBFRef::Prepare(trelStringView backupPath, trelJournalEntry& entry)
{
    // The note itself is written by ReplaceReferences only when some reference will change, so a
    // Perform that finds nothing writes no note.
    m_strNote.assign(backupPath);
    entry.kind = u"reference";
    entry.existed = true;
    entry.target = m_strPath;
    entry.backup = m_strNote;
    return true;
}

bool trelActionUpdateMBFRef::Perform()
{
    // Cleared first, so that a repeated Perform records only its own pairs and ignores an earlier
    // note error.
    m_changed.clear();
    m_dwNoteError = 0;
    if (ReplaceReferences(m_strOldName, m_strNewName, &m_changed)) {
        m_bPerformed = true;
        return true;
    }
    // A note failure reports its own code; otherwise the cause comes from errno, which may be 0.
    uint32_t code = m_dwNoteError ? m_dwNoteError : LastSystemError();
    SetError(trel_Format(u"trelActionUpdateMBFRef::Perform() -- trelActionUpdateMBFRef(%s, %s) error: %s (%d)",
                         m_strOldName, m_strNewName, trel_GetErrorText(code), code),
             code, 50);
    return false;
}

bool trelActionUpdateMBFRef::Undo()
{
    // Nothing to undo when Perform failed or never ran.
    if (!m_bPerformed)
        return true;
    // Perform may succeed with nothing changed; then the file is not opened and the undo succeeds
    // at once.
    const uint32_t code = m_changed.empty() ? 0 : RevertReferences();
    if (code == 0) {
        m_bPerformed = false;
        m_changed.clear();
        return true;
    }
    // m_bPerformed stays set and m_changed keeps the refused pairs, so a later Undo retries just
    // those.
    SetError(trel_Format(u"trelActionUpdateMBFRef::Undo() -- trelActionUpdateMBFRef(%s, %s) error: %s (%d)",
                         m_strOldName, m_strNewName, trel_GetErrorText(code), code),
             code);
    return false;
}
