#pragma once
// The answer to request 104: "Size" (int), then one error record ("Err"
// int, "Message" string) per document, in request order. It carries no
// error record of its own.
#include "foundation/trelError.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

class trelResponseArrayValidateStatusValue : public trelRecord {
public:
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.List(u"Size", m_arrErrors, [] { return std::make_unique<trelError>(); });
    }

    void AddError(const trelError& error) { m_arrErrors.push_back(std::make_unique<trelError>(error)); }
    size_t GetSize() const { return m_arrErrors.size(); }
    // The error of the document at index (null outside the list).
    const trelError* GetAt(size_t index) const
    {
        return index < m_arrErrors.size() ? m_arrErrors[index].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<trelError>> m_arrErrors;
};
