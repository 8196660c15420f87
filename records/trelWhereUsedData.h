#pragma once
// The documents that use a document revision, five columns:
//   0 document name, 1 revision, 2 number, 3 description, 4 project.
#include "records/trelItemListData.h"

class trelWhereUsedData : public trelItemListData {
public:
    trelWhereUsedData() : trelItemListData(kColumns, 3, 2, 4) {}
    ~trelWhereUsedData() override;

    bool SetItem(trelStringView name, trelStringView revision, trelStringView number, trelStringView description,
                 trelStringView project, bool replace);

    static constexpr int kColumns = 5;
};
