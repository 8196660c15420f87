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
    ~trelRequestInfoTempl() override = default;
    trelRequestInfoTempl(const trelRequestInfoTempl&) = delete;
    trelRequestInfoTempl& operator=(const trelRequestInfoTempl&) = delete;

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

    T* GetRecord() const { return m_record.Get(); }
    bool IsOwned() const { return m_record.IsOwned(); }
    // Replaces the carried record (deleting an owned one).
    void SetRecord(T* record, bool owned = false) { m_record.Reset(record, owned); }
    // Hands the record to the caller, who then owns it.
    T* DetachRecord() { return m_record.Release(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.CarriedChild(u"Obj", m_record, [] { return std::make_unique<T>(); });
    }

private:
    trelMaybeOwned<T> m_record;
    int32_t m_nRequestCode;
};
