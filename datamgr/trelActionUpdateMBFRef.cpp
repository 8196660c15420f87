#include "datamgr/trelActionUpdateMBFRef.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelZqAccess.h"
#include "foundation/trelErrorText.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "platform/trelWinError.h"

#include <cerrno>

namespace {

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
    int32_t type = 0;
    if (!trel_GetDocTypeFromName(path, type))
        return false;
    if (trel_ZqFailed(trel_CreateZqApplication(s.app)))
        return false;
    int32_t openResult = -1;
    int32_t status = s.app->OpenDocument(path, type, false, s.doc.Receive(), openResult);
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
    return trel_ZqSucceeded(status) && result == 0;
}

uint32_t LastSystemError()
{
    return errno ? trel_WinErrorFromErrno(errno) : 0;
}

} // namespace

bool trel_IsSameFileName(trelStringView path, trelStringView name)
{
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
        std::vector<std::pair<trelString, trelString>> made;
        for (const trelString& ref : references) {
            if (!trel_IsSameFileName(ref, from))
                continue;
            size_t slash = ref.rfind(u'\\');
            trelString newPath = (slash == trelString::npos ? trelString() : ref.substr(0, slash + 1)) + trelString(to);
            s.doc->ReplaceExternalReference(ref, newPath);
            made.emplace_back(ref, newPath);
        }
        if (made.empty())
            return true;
        if (!SaveChanged(s.doc.Get()))
            return false;
        if (changed)
            *changed = std::move(made);
        return true;
    } catch (const trelZqComError&) {
        return false;
    }
}

bool trelActionUpdateMBFRef::RevertReferences()
{
    try {
        Session s;
        if (!OpenForChange(m_strPath, s))
            return true;
        for (const auto& [oldPath, newPath] : m_changed)
            s.doc->ReplaceExternalReference(newPath, oldPath);
        return SaveChanged(s.doc.Get());
    } catch (const trelZqComError&) {
        return false;
    }
}

bool trelActionUpdateMBFRef::Perform()
{
    m_changed.clear();
    if (ReplaceReferences(m_strOldName, m_strNewName, &m_changed)) {
        m_bPerformed = true;
        return true;
    }
    uint32_t code = LastSystemError();
    SetError(trel_Format(u"trelActionUpdateMBFRef::Perform() -- trelActionUpdateMBFRef(%s, %s) error: %s (%d)",
                         m_strOldName, m_strNewName, trel_GetErrorText(code), code),
             code, 50);
    return false;
}

bool trelActionUpdateMBFRef::Undo()
{
    if (!m_bPerformed)
        return true;
    if (m_changed.empty() || RevertReferences()) {
        m_bPerformed = false;
        m_changed.clear();
        return true;
    }
    uint32_t code = LastSystemError();
    SetError(trel_Format(u"trelActionUpdateMBFRef::Undo() -- trelActionUpdateMBFRef(%s, %s) error: %s (%d)",
                         m_strOldName, m_strNewName, trel_GetErrorText(code), code),
             code);
    return false;
}
