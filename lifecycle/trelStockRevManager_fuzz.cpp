// Fuzz target: the stock scheme's label matcher over random definitions and
// labels. The input is text, one item a line: the primary, secondary and
// tertiary definitions (a line with a comma is one row of cells split at the
// commas; otherwise a value list split at '|'; an empty line is no file),
// the two separators, the working-copy identifier, the optional flag, the
// Allow flags of a status (a digit, bits 0 to 3), then labels.
// Beyond not crashing: a label Check accepts stays accepted after its next
// revisions were asked, and every label the scheme proposes (next revisions,
// default lists) is one it accepts.
#include "lifecycle/trelStockRevManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

trelStringArray Split(trelStringView text, char16_t separator)
{
    trelStringArray pieces(1);
    for (char16_t c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

std::unique_ptr<trelFileData> Table(trelStringView line)
{
    if (line.empty())
        return nullptr;
    auto table = std::make_unique<trelFileData>();
    if (line.find(u',') != trelStringView::npos) {
        (void)table->AddRowFromArray(Split(line, u','));
    } else {
        for (const trelString& value : Split(line, u'|'))
            (void)table->AddRowFromArray(trelStringArray{value});
    }
    return table;
}

bool Valid(trelStockRevManager& scheme, trelStringView label)
{
    bool wc = false, optional = false;
    return scheme.Check(label, wc, optional) == 1;
}

void RequireProposalsValid(trelStockRevManager& scheme, const trelStringArray& list, const trelString& proposed)
{
    Require(list.size() == 4);
    for (const trelString& entry : list)
        Require(entry.empty() || Valid(scheme, entry));
    Require(proposed.empty() || Valid(scheme, proposed));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trelString text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i)
        text += static_cast<char16_t>(data[i]);
    const trelStringArray lines = Split(text, u'\n');
    auto line = [&](size_t i) { return i < lines.size() ? trelStringView(lines[i]) : trelStringView(); };

    std::unique_ptr<trelFileData> positions[3] = {Table(line(0)), Table(line(1)), Table(line(2))};
    auto options = std::make_unique<trelFileData>();
    // The correction of the optional flag writes the options table back: to
    // a folder that does not exist, so the write fails and is logged (no
    // log is open) and nothing reaches the disk.
    (void)options->SetFilePath(u"\\trel-fuzz-no-such-folder\\options.trel");
    (void)options->AddKeyValueRow(u"PRIMARY_SEPARATOR", line(3));
    (void)options->AddKeyValueRow(u"SECONDARY_SEPARATOR", line(4));
    (void)options->AddKeyValueRow(u"WORKING_COPY_IDENTIFIER", line(5));
    (void)options->AddKeyValueRow(u"TRAILING_REV_OPTIONAL_FLAG", line(6));

    trelRevStatusView view;
    view.managerExists = true;
    view.active = true;
    view.defaultStatus = u"S";
    const int allow = line(7).empty() ? 0 : line(7)[0] & 0xF;
    trelRevStatusRestriction status;
    status.name = u"S";
    status.hasRestriction = true;
    for (int i = 0; i < 4; ++i)
        status.allow[i] = (allow >> i) & 1;
    view.statuses.push_back(status);

    trelStockRevManager scheme;
    scheme.SetStatusView(view);
    if (!scheme.Init(positions[0].get(), positions[1].get(), positions[2].get(), options.get()))
        return 0;

    trelStringArray list;
    trelString proposed;
    int32_t code = 0;
    Require(scheme.GetDefaultRevisions(list, proposed, code));
    RequireProposalsValid(scheme, list, proposed);
    Require(scheme.GetRevisionsForKey(u"S", list, proposed, code));
    RequireProposalsValid(scheme, list, proposed);

    const size_t firstLabel = 8;
    for (size_t i = firstLabel; i < lines.size() && i < firstLabel + 16; ++i) {
        const trelString& label = lines[i];
        const trelString& other = lines[i + 1 < lines.size() ? i + 1 : firstLabel];
        bool flags[3];
        (void)scheme.GetPositionFlags(label, flags);
        trelRevDifference difference;
        (void)scheme.CompareRevisions(label, other, difference);
        (void)scheme.IsLaterOrSame(label, other);
        const int32_t index = scheme.GetPositionIndex(label);
        if (!Valid(scheme, label)) {
            Require(index == -1);
            Require(!scheme.GetNextRevisions(label, u"", list, proposed));
            continue;
        }
        Require(index >= 0 && index < scheme.GetPositionCount());
        for (const char16_t* statusName : {u"", u"S"}) {
            Require(scheme.GetNextRevisions(label, statusName, list, proposed));
            Require(Valid(scheme, label));
            RequireProposalsValid(scheme, list, proposed);
        }
    }
    return 0;
}
