#pragma once
// The documents that a document revision references, six columns as every
// writer stores them and the document information reply sends them:
//   0 document name, 1 revision, 2 count (the text "1"), 3 description,
//   4 number, 5 project.
#include "records/trelItemListData.h"

class trelReferenceData : public trelItemListData {
public:
    trelReferenceData() : trelItemListData(kColumns, 3, 4, 5) {}
    ~trelReferenceData() override;

    bool SetItem(trelStringView name, trelStringView revision, trelStringView count, trelStringView description,
                 trelStringView number, trelStringView project, bool replace);

    static constexpr int kColumns = 6;
};
