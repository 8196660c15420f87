#pragma once
// The drawings that show a document, six columns as every writer stores them
// and the document information reply sends them:
//   0 drawing name, 1 revision, 2 a text (the writers store "1"),
//   3 description, 4 number, 5 project.
#include "records/trelItemListData.h"

class trelRefDrawingData : public trelItemListData {
public:
    trelRefDrawingData() : trelItemListData(kColumns, 3, 4, 5) {}
    ~trelRefDrawingData() override;

    bool SetItem(trelStringView name, trelStringView revision, trelStringView text, trelStringView description,
                 trelStringView number, trelStringView project, bool replace);

    static constexpr int kColumns = 6;
};
