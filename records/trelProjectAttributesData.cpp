#include "records/trelProjectAttributesData.h"

#include "foundation/trelLog.h"

namespace {
constexpr int kDescription = 0;
constexpr int kParent = 1;
constexpr int kExtraText = 3;
} // namespace

trelProjectAttributesData::trelProjectAttributesData()
{
    SetIndexColumn(kFirstLayout);
}

trelProjectAttributesData::~trelProjectAttributesData() = default;

trelString trelProjectAttributesData::GetRowText(int row) const
{
    return IsValid() ? GetCellString(row, 0) : trelString();
}

bool trelProjectAttributesData::SetRowText(int row, trelStringView text)
{
    if (!IsValid())
        ResetRows();
    return SetCell(row, 0, text);
}

trelString trelProjectAttributesData::GetDescription() const
{
    return GetRowText(kDescription);
}
trelString trelProjectAttributesData::GetParent() const
{
    return GetRowText(kParent);
}
trelString trelProjectAttributesData::GetExtraText() const
{
    return GetRowText(kExtraText);
}
bool trelProjectAttributesData::SetDescription(trelStringView description)
{
    return SetRowText(kDescription, description);
}
bool trelProjectAttributesData::SetParent(trelStringView parent)
{
    return SetRowText(kParent, parent);
}
bool trelProjectAttributesData::SetExtraText(trelStringView text)
{
    return SetRowText(kExtraText, text);
}

int trelProjectAttributesData::AppendRow()
{
    return AddRow(GetColCount() > 0 ? GetColCount() : 1);
}

bool trelProjectAttributesData::ResetRows()
{
    RemoveAllRows();
    for (int row = 0; row < kRows; ++row)
        AddRow(1);
    return true;
}

void trelProjectAttributesData::SetDescriptionAndParent(const trelString& description, const trelString& parent)
{
    RemoveAllRows();
    AddRow(1);
    AddRow(1);
    SetCell(kDescription, 0, description);
    SetCell(kParent, 0, parent);
}

bool trelProjectAttributesData::UpgradeToCurrent()
{
    if (GetIndexColumn() == kCurrentLayout)
        return true;
    // The two rows of the current layout: the restriction flag 1 and an
    // empty text.
    if (AppendRow() > 0 && AppendRow() > 0) {
        SetCellInt(GetRowCount() - 2, 0, 1);
        ClearCell(GetRowCount() - 1, 0);
    }
    SetIndexColumn(kCurrentLayout);
    // The rows in memory are upgraded either way; a file left in the old
    // layout is upgraded again at its next read or write.
    if (!Flush())
        trel_LogMessage(TREL_LOG_ERRORB, u"trelProjectAttributesData -- Cannot write the upgraded %s.", GetFilePath());
    return true;
}

bool trelProjectAttributesData::Validate()
{
    const int layout = GetIndexColumn();
    if (layout == kCurrentLayout)
        return true;

    const int rows = GetRowCount();
    if (layout == kNoLayout) {
        if (rows > 2) {
            // Free rows: the first two non-empty cells.
            trelString found[2];
            int count = 0;
            for (int row = 0; row < rows && count < 2; ++row) {
                trelString cell = GetCellString(row, 0);
                if (!cell.empty())
                    found[count++] = cell;
            }
            SetDescriptionAndParent(found[0], found[1]);
        } else {
            while (GetRowCount() < 2)
                if (AppendRow() == 0)
                    break;
        }
    } else if (rows != 2) {
        // An older numbered layout that does not hold exactly its two rows:
        // keep rows 0 and 1 as description and parent.
        SetDescriptionAndParent(GetCellString(kDescription, 0), GetCellString(kParent, 0));
    }
    return UpgradeToCurrent();
}
