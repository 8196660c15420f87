// The document-cache unit.
#include "network/trelWorkUnit.h"

#include "server/trelObjectManager.h"

// Without an object manager, or when the server's read lock is refused, the unit ends with
// kLockRefused before anything is loaded.
int trelDocCacheWorkUnit::Execute()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return kLockRefused;
    ReadWriteLockInstance lock(om->GetServerLock());
    if (!lock.AcquireRead(TREL_INFINITE))
        return kLockRefused;
    // The revision is looked up under the read lock, so the load that follows targets the latest
    // revision seen under it.
    trelString revision;
    om->dpGetLatestRevision(m_strDocument, revision);
    trelDelayLoadParts parts;
    parts.times = m_attributes.m_bTimes;
    parts.references = m_attributes.m_bReferences;
    parts.externalReferences = m_attributes.m_bExternalReferences;
    parts.configurations = m_attributes.m_bConfigurations;
    parts.treeCustomProperties = m_attributes.m_bCustomProperties;
    om->dpDelayLoad(m_strDocument, revision, parts);
    return kDone;
}

trelWorkUnit_t trelDocCacheWorkUnit::GetType()
{
    const trelWorkUnitAttributes& a = m_attributes;
    // Times alone gives TREL_WORK_DOC_TIMES; SetAll, or no flag at all, gives TREL_WORK_DOC_CACHE.
    if (a.m_bTimes && !a.m_bReferences && !a.m_bExternalReferences && !a.m_bConfigurations && !a.m_bCustomProperties)
        return TREL_WORK_DOC_TIMES;
    return TREL_WORK_DOC_CACHE;
}
