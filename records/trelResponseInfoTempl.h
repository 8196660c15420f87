#pragma once
// A response that carries one record of another kind: the error record, then
// "Obj" (presence flag) and the record's fields. Ownership as for
// trelRequestInfoTempl: a read fills the record held, or makes one and owns
// it; a flag of 0 leaves the record held as it was.
#include "records/trelResponseInfo.h"

#include <memory>

template <typename T>
class trelResponseInfoTempl : public trelResponseInfo {
public:
    trelResponseInfoTempl() = default;
    ~trelResponseInfoTempl() override
    {
        if (m_bOwned)
            delete m_pRecord;
    }
    trelResponseInfoTempl(const trelResponseInfoTempl&) = delete;
    trelResponseInfoTempl& operator=(const trelResponseInfoTempl&) = delete;

    T* GetRecord() const { return m_pRecord; }
    bool IsOwned() const { return m_bOwned; }
    void SetRecord(T* record, bool owned = false)
    {
        if (m_bOwned && m_pRecord != record)
            delete m_pRecord;
        m_pRecord = record;
        m_bOwned = owned && record != nullptr;
    }
    T* DetachRecord()
    {
        T* record = m_pRecord;
        m_pRecord = nullptr;
        m_bOwned = false;
        return record;
    }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.CarriedChild(u"Obj", m_pRecord, m_bOwned, [] { return std::make_unique<T>(); });
    }

private:
    T* m_pRecord = nullptr;
    bool m_bOwned = false;
};
