#pragma once
// Units of work of the back-end worker, and the document-cache unit that
// loads one document's tables into the caches.
#include "platform/trelString.h"

#include <cstdint>

enum trelWorkUnit_t : int32_t {
    TREL_WORK_NONE = 0,
    TREL_WORK_GENERIC = 1,
    TREL_WORK_DOC_CACHE = 2,
    TREL_WORK_DOC_TIMES = 3,
};

class trelWorkUnit {
public:
    // Results of Execute.
    static constexpr int kDone = 1;
    static constexpr int kLockRefused = 2;
    static constexpr int kAborted = 3;

    virtual ~trelWorkUnit() = default;
    virtual int Execute() = 0;
    virtual bool IsType(trelWorkUnit_t type) { return GetType() == type; }
    virtual trelWorkUnit_t GetType() { return TREL_WORK_GENERIC; }
    // 0: the unit cannot be aborted.
    virtual int Abort() { return 0; }
};

// Which of a document's tables the loader reads.
class trelWorkUnitAttributes {
public:
    virtual ~trelWorkUnitAttributes() = default;
    void SetAll() { m_bTimes = m_bReferences = m_bExternalReferences = m_bConfigurations = m_bCustomProperties = true; }

    bool m_bTimes = false;
    bool m_bReferences = false;
    bool m_bExternalReferences = false;
    bool m_bConfigurations = false;
    bool m_bCustomProperties = false;
};

// Loads one document's pool entry and tables for its latest revision under
// the server lock held for reading.
class trelDocCacheWorkUnit : public virtual trelWorkUnit {
public:
    trelDocCacheWorkUnit(trelStringView document, const trelWorkUnitAttributes& attributes)
        : m_strDocument(document), m_attributes(attributes)
    {
    }
    int Execute() override;
    // 3 when only the first flag is set, else 2.
    trelWorkUnit_t GetType() override;
    const trelString& GetDocument() const { return m_strDocument; }

private:
    trelString m_strDocument;
    trelWorkUnitAttributes m_attributes;
};
