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
    ~trelResponseGetDocumentSummary() override = default;
    trelResponseGetDocumentSummary(const trelResponseGetDocumentSummary&) = delete;
    trelResponseGetDocumentSummary& operator=(const trelResponseGetDocumentSummary&) = delete;

    // Null changes nothing and returns null. Otherwise holds the record and
    // returns the one held before when it was the caller's; one the response
    // owned is deleted (and null returned).
    trelDocumentSummary* SetInfo(trelDocumentSummary* summary, bool owned)
    {
        if (!summary)
            return nullptr;
        trelDocumentSummary* previous = m_summary.Get() != summary && !m_summary.IsOwned() ? m_summary.Get() : nullptr;
        m_summary.Reset(summary, owned);
        return previous;
    }
    trelDocumentSummary* GetInfo() const { return m_summary.Get(); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.CarriedChild(u"Store", m_summary, [] { return std::make_unique<trelDocumentSummary>(); });
    }

private:
    trelMaybeOwned<trelDocumentSummary> m_summary;
};
