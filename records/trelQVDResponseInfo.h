#pragma once
// The replies that carry viewer data (a byte block) for the viewer-data
// requests. trelQVDResponseInfo and trelQVDResponseInfo2 behave alike.
//
// Message form: "Error" (int); when it is 0, "Data Status" (1 when a data
// buffer is present); when that is 1, "Size" (int) and "Data" (a byte block
// of Size bytes; nothing at all when Size is 0 or less).
//
// Reading: a reply whose Size is below 1 after a Data Status of 1 becomes
// error 1 with no data (and a false result). The buffer a read makes belongs
// to the record, and Size then gives the number of bytes that arrived.
#include "records/trelRecord.h"

#include <cstdint>

class trelViewerDataResponse : public trelRecord {
public:
    ~trelViewerDataResponse() override;
    trelViewerDataResponse(const trelViewerDataResponse&) = delete;
    trelViewerDataResponse& operator=(const trelViewerDataResponse&) = delete;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;
    // For dumps and comparisons (the data is listed as a copy).
    void DescribeFields(trelFieldVisitor& v) override;

    int32_t GetError() const { return m_nError; }
    void SetError(int32_t error) { m_nError = error; }
    int32_t GetSize() const { return m_nSize; }
    void SetSize(int32_t size) { m_nSize = size; }
    // Holds the caller's buffer of Size bytes (new[]), which the record
    // frees only when it was made owning the data it is given.
    void SetData(char* data) { m_data.Reset(data, m_bOwnsGivenData); }

    // The record's data pointer, for a caller that sets it to a buffer of
    // Size bytes: `response.GetDataBuffer() = buffer;` is SetData(buffer),
    // the buffer owned or handed over as the record was made.
    class DataBuffer {
    public:
        DataBuffer& operator=(char* data)
        {
            m_record.SetData(data);
            return *this;
        }
        operator const char*() const { return m_record.GetData(); }

    private:
        friend class trelViewerDataResponse;
        explicit DataBuffer(trelViewerDataResponse& record) : m_record(record) {}
        trelViewerDataResponse& m_record;
    };
    DataBuffer GetDataBuffer() { return DataBuffer(*this); }
    const char* GetData() const { return m_data.Get(); }
    // Whether the record frees its buffer (one made by a read always).
    bool OwnsData() const { return m_data ? m_data.IsOwned() : m_bOwnsGivenData; }

protected:
    explicit trelViewerDataResponse(bool ownsData) : m_bOwnsGivenData(ownsData) {}

private:
    int32_t m_nError = 0;
    trelMaybeOwned<char[]> m_data;
    int32_t m_nSize = 0;
    bool m_bOwnsGivenData;
};

class trelQVDResponseInfo : public trelViewerDataResponse {
public:
    explicit trelQVDResponseInfo(bool ownsData) : trelViewerDataResponse(ownsData) {}
};

class trelQVDResponseInfo2 : public trelViewerDataResponse {
public:
    explicit trelQVDResponseInfo2(bool ownsData) : trelViewerDataResponse(ownsData) {}
};
