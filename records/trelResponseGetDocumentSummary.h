#pragma once
// The summary of one document (request 12): the error record, then "Store"
// (flag) and, when present, the summary in its message form. A handler
// attaches its record (owned or not); a read fills the record held, or makes
// one and owns it.
#include "records/trelDocumentSummary.h"
#include "records/trelResponseInfo.h"

class trelResponseGetDocumentSummary : public trelResponseInfo {
public:
    trelResponseGetDocumentSummary() = default;
    ~trelResponseGetDocumentSummary() override
    {
        if (m_bOwned)
            delete m_pSummary;
    }
    trelResponseGetDocumentSummary(const trelResponseGetDocumentSummary&) = delete;
    trelResponseGetDocumentSummary& operator=(const trelResponseGetDocumentSummary&) = delete;

    // Null changes nothing and returns null. Otherwise holds the record and
    // returns the one held before when it was the caller's; one the response
    // owned is deleted (and null returned).
    trelDocumentSummary* SetInfo(trelDocumentSummary* summary, bool owned)
    {
        if (!summary)
            return nullptr;
        trelDocumentSummary* previous = m_pSummary == summary ? nullptr : m_pSummary;
        if (previous && m_bOwned) {
            delete previous;
            previous = nullptr;
        }
        m_pSummary = summary;
        m_bOwned = owned;
        return previous;
    }
    trelDocumentSummary* GetInfo() const { return m_pSummary; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.CarriedChild(u"Store", m_pSummary, m_bOwned, [] { return std::make_unique<trelDocumentSummary>(); });
    }

private:
    trelDocumentSummary* m_pSummary = nullptr;
    bool m_bOwned = false;
};
