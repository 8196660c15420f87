#pragma once
// A request that carries one record of another kind: "Request" (int), then
// "Obj" (presence flag) and the record's fields. The handler sets the record
// before writing (not owned unless it says so) or takes it after reading; a
// read that finds a record present fills the one held, or makes one and
// owns it. The code is given at construction.
#include "records/trelRequestInfo.h"

#include <memory>

template <typename T>
class trelRequestInfoTempl : public trelRequestInfo {
public:
    explicit trelRequestInfoTempl(int32_t requestCode) : m_nRequestCode(requestCode) {}
    ~trelRequestInfoTempl() override
    {
        if (m_bOwned)
            delete m_pRecord;
    }
    trelRequestInfoTempl(const trelRequestInfoTempl&) = delete;
    trelRequestInfoTempl& operator=(const trelRequestInfoTempl&) = delete;

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

    T* GetRecord() const { return m_pRecord; }
    bool IsOwned() const { return m_bOwned; }
    // Replaces the carried record (deleting an owned one).
    void SetRecord(T* record, bool owned = false)
    {
        if (m_bOwned && m_pRecord != record)
            delete m_pRecord;
        m_pRecord = record;
        m_bOwned = owned && record != nullptr;
    }
    // Hands the record to the caller, who then owns it.
    T* DetachRecord()
    {
        T* record = m_pRecord;
        m_pRecord = nullptr;
        m_bOwned = false;
        return record;
    }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.CarriedChild(u"Obj", m_pRecord, m_bOwned, [] { return std::make_unique<T>(); });
    }

private:
    T* m_pRecord = nullptr;
    bool m_bOwned = false;
    int32_t m_nRequestCode;
};
