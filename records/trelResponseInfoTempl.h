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
    ~trelResponseInfoTempl() override = default;
    trelResponseInfoTempl(const trelResponseInfoTempl&) = delete;
    trelResponseInfoTempl& operator=(const trelResponseInfoTempl&) = delete;

    T* GetRecord() const { return m_record.Get(); }
    bool IsOwned() const { return m_record.IsOwned(); }
    void SetRecord(T* record, bool owned = false) { m_record.Reset(record, owned); }
    T* DetachRecord() { return m_record.Release(); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.CarriedChild(u"Obj", m_record, [] { return std::make_unique<T>(); });
    }

private:
    trelMaybeOwned<T> m_record;
};
