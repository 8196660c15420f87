/*
 * Sets the document's owner to the rule's owner after a check-in, a status change or a rollback,
 * then adds a note to the document's history. All three hooks share one routine that turns any
 * failure into a logged error code.
 */
#include "lifecycle/trelStatusRuleChangeOwner.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "server/trelObjectManager.h"

trelError trelStatusRuleChangeOwner::FromString(trelStringView text)
{
    m_strOwner.assign(text);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRuleChangeOwner::ExecuteStatusChangeAction(const trelStatusChangeInstance& change) const
{
    return Execute(change.m_strDocument, change.m_strUser);
}

trelError trelStatusRuleChangeOwner::ExecuteCheckInAction(const trelStatusChangeInstance& change) const
{
    return Execute(change.m_strDocument, change.m_strUser);
}

trelError trelStatusRuleChangeOwner::ExecuteRollbackAction(const trelStatusChangeInstance& rollback) const
{
    return Execute(rollback.m_strDocument, rollback.m_strUser);
}

trelError trelStatusRuleChangeOwner::Execute(const trelString& document, const trelString& user) const
{
    try {
        trelObjectManager* om = trel_GetObjectManager();
        if (!om)
            throw trelError(TREL_ERR_GENERAL, TREL_MSG_NO_OBJECT_MANAGER);
        // A missing document is an error, while a document that is not revision-managed is skipped
        // with success.
        if (!om->dpExists(document, u""))
            throw trelError(TREL_ERR_NOT_FOUND,
                            trel_Format(u"trelStatusRuleChangeOwner::Execute() [%s] not found.", document));
        if (om->IsNotRevisionManaged(document, u""))
            return trelError(TREL_ERR_SUCCESS);
        trelDataManager dm;
        const trelError owned = dm.SetOwnership(document, m_strOwner, user, true);
        if (!owned.IsOK())
            throw owned;
        const trelString note = m_strOwner.empty() ? trelString(u"Released ownership")
                                                   : trel_Format(u"Changed ownership to: %s", m_strOwner);
        const trelResult noted = trelDataManager::AddNote(document, u"", u"Status Trigger", note, user);
        // A failed call and a non-zero code both fail the rule; when there is no code, the general
        // error is used.
        if (!noted.ok() || noted.code() != 0)
            throw trelError(noted.code() != 0 ? noted.code() : TREL_ERR_GENERAL);
    } catch (const trelError& e) {
        // Every failure thrown in the block is written to the server log and returned; an
        // ownership change stays in place when only the note fails.
        trel_GetServerLog().WriteError(&e, TREL_LOG_ERRORX);
        return e;
    }
    return trelError(TREL_ERR_SUCCESS);
}
