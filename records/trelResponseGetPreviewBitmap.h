#pragma once
// The preview image of a document (request 13): the error record, then
// "Preview Type" (int), "Data Size" (int) and, when the size is above 0, the
// image bytes ("Data" byte block).
//
// The size sent is always the number of bytes that follow: it is taken from
// the image held, never set apart from it. A size of 0 or below (or a block
// that is missing) reads back as no image.
#include "records/trelResponseInfo.h"

#include <cstdint>
#include <string>

class trelResponseGetPreviewBitmap : public trelResponseInfo {
public:
    int32_t GetPreviewType() const { return m_nPreviewType; }
    void SetPreviewType(int32_t type) { m_nPreviewType = type; }

    const std::string& GetData() const { return m_data; }
    size_t GetDataSize() const { return m_data.size(); }
    // Replaces the image; returns the one held before.
    std::string SetData(std::string data);
    // Hands the image to the caller; the response then holds none.
    std::string DetachData() { return SetData(std::string()); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override;

private:
    int32_t m_nPreviewType = 0;
    std::string m_data;
};
