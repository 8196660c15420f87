#pragma once
// The drawings' title-block description: the drawing list and the options.
// Message: the list, then the options; written only when both exist
// (otherwise nothing is written and Write answers false). Reading first
// makes a missing list and missing options (with their defaults), owned.
#include "datamgr/trelAcadDrawingData.h"
#include "datamgr/trelAcadTitleBlockOptions.h"
#include "foundation/trelMaybeOwned.h"

class trelAcadDrawingInfo : public XMLObj {
public:
    trelAcadDrawingInfo() = default;
    ~trelAcadDrawingInfo() override = default;
    trelAcadDrawingInfo(const trelAcadDrawingInfo&) = delete;
    trelAcadDrawingInfo& operator=(const trelAcadDrawingInfo&) = delete;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    // Takes the two parts; owned says whether this object deletes them. An
    // owned part held before is deleted unless it is given again (then it
    // is kept, owned as now said).
    void Set(trelAcadDrawingDataMap* drawings, trelAcadTitleBlockOptions* options, bool owned);
    trelAcadDrawingDataMap* GetDrawings() const { return m_drawings.Get(); }
    trelAcadTitleBlockOptions* GetOptions() const { return m_options.Get(); }

private:
    // Whether they are owned is not sent.
    trelMaybeOwned<trelAcadDrawingDataMap> m_drawings;
    trelMaybeOwned<trelAcadTitleBlockOptions> m_options;
};
