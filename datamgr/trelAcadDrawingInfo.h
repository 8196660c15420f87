#pragma once
// The drawings' title-block description: the drawing list and the options.
// Message: the list, then the options; written only when both exist
// (otherwise nothing is written and Write answers false). Reading first
// makes a missing list and missing options (with their defaults), owned.
#include "datamgr/trelAcadDrawingData.h"
#include "datamgr/trelAcadTitleBlockOptions.h"

class trelAcadDrawingInfo : public XMLObj {
public:
    trelAcadDrawingInfo() = default;
    ~trelAcadDrawingInfo() override;
    trelAcadDrawingInfo(const trelAcadDrawingInfo&) = delete;
    trelAcadDrawingInfo& operator=(const trelAcadDrawingInfo&) = delete;

    bool Write(XMLStore& store) override;
    bool Read(XMLStore& store) override;

    // Takes the two parts (deleting owned ones held before); owned says
    // whether this object deletes them.
    void Set(trelAcadDrawingDataMap* drawings, trelAcadTitleBlockOptions* options, bool owned);
    trelAcadDrawingDataMap* GetDrawings() const { return m_pDrawings; }
    trelAcadTitleBlockOptions* GetOptions() const { return m_pOptions; }

private:
    void DeleteParts();

    trelAcadDrawingDataMap* m_pDrawings = nullptr;
    trelAcadTitleBlockOptions* m_pOptions = nullptr;
    bool m_bOwned = false; // not sent
};
