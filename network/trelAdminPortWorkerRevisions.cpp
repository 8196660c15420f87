// The admin port's revision-scheme handlers: 1005 answers the scheme as the
// four files of "tvxrc\revision_def" define it; 1017 checks a new
// definition, writes the four files as one set and rebuilds the scheme.
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelTransactionSet.h"
#include "foundation/trelVaultRoot.h"
#include "lifecycle/trelSeqRevManager.h"
#include "lifecycle/trelStockRevManager.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelSocketIo.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelRequestInfoTempl.h"
#include "records/trelResponseInfo.h"
#include "records/trelRevisionInfo.h"
#include "server/trelObjectManager.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr char16_t kFolder[] = u"tvxrc\\revision_def\\";
const char16_t* const kPositionFiles[3] = {u"primary.trel", u"secondary.trel", u"tertiary.trel"};
// Most label forms 1017 looks at before it refuses a definition as too
// large to check.
constexpr uint64_t kMaxLabelForms = 1000000;

trelObjectManager& Om()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        throw trelAdminPortWorker::CloseUnanswered{}; // no scheme to read or rebuild
    return *om;
}

bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsAsciiAlnum(char16_t c)
{
    return IsAsciiDigit(c) || IsAsciiLetter(c);
}
char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsDigits(trelStringView text)
{
    return std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// A digit string without its leading zeros (empty for zero).
trelString Significant(trelStringView digits)
{
    const size_t first = digits.find_first_not_of(u'0');
    return first == trelStringView::npos ? trelString() : trelString(digits.substr(first));
}

// One position of a new definition, as its table will hold it.
struct Position {
    int32_t kind = 0;
    trelStringArray values; // kind 1: the list; kinds 2 and 3: low, high
    bool span = false;
};

// Step 2 of 1017: one position's values and kind checked and put in the
// form of its table; false refuses the definition.
bool MakePosition(int32_t kind, const trelStringArray& values, bool sequential, Position& out)
{
    out.kind = kind;
    out.values.clear();
    out.span = false;
    if (kind == 0)
        return true;
    if (kind == 1) {
        out.values = values;
        return true;
    }
    if (kind != 2 && kind != 3)
        return false;
    if (values.size() != 2 || values[0].size() != values[1].size())
        return false;
    trelString low = values[0], high = values[1];
    if (IsDigits(low) && IsDigits(high)) {
        const trelString lowValue = Significant(low);
        if (lowValue.size() > 1 || (lowValue.size() == 1 && lowValue[0] > u'1')) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"Warning: Initial value on a purely numeric revision set is greater than zero (%s). "
                            u"Setting to start at 0.",
                            lowValue);
            low.assign(low.size(), u'0');
        }
        const trelString highValue = Significant(high);
        if (highValue.empty()) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAdminPortWorker::SetRevScheme() -- Error, upper numeric value cannot be set to %d.",
                            0);
            return false;
        }
        // The stock scheme keeps a number position's upper value in 32 bits:
        // a larger one would leave the position out of the scheme.
        if (!sequential && (highValue.size() > 10 || (highValue.size() == 10 && highValue > u"2147483647"))) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAdminPortWorker::SetRevScheme() -- Error, upper numeric value %s is too large.",
                            highValue);
            return false;
        }
    } else {
        for (size_t i = 0; i < low.size(); ++i) {
            const char16_t l = low[i], h = high[i];
            if (IsAsciiLetter(l) && IsAsciiLetter(h)) {
                if (Upper(l) > Upper(h))
                    return false;
            } else if (IsAsciiDigit(l) && IsAsciiDigit(h)) {
                if (l > h)
                    return false;
            } else if (!(IsAsciiAlnum(l) && IsAsciiAlnum(h))) {
                return false;
            }
        }
    }
    out.values = {low, high};
    out.span = true;
    return true;
}

// A value lies inside a span: the length of its low value, digits only
// exactly when the low value is, and from low to high without regard to
// case.
bool InsideSpan(trelStringView value, const Position& span)
{
    const trelString& low = span.values[0];
    const trelString& high = span.values[1];
    return value.size() == low.size() && IsDigits(value) == IsDigits(low) && trel_CompareNoCase(value, low) >= 0 &&
           trel_CompareNoCase(value, high) <= 0;
}

// Step 3 of 1017 (sequential schemes): no two positions share a value.
bool SharesValues(const Position& a, const Position& b)
{
    if (a.kind == 0 || b.kind == 0)
        return false;
    if (!a.span && !b.span) {
        for (const trelString& x : a.values)
            for (const trelString& y : b.values)
                if (trel_EqualsNoCase(x, y))
                    return true;
        return false;
    }
    if (!a.span || !b.span) {
        const Position& list = a.span ? b : a;
        const Position& span = a.span ? a : b;
        return std::any_of(list.values.begin(), list.values.end(),
                           [&](const trelString& value) { return InsideSpan(value, span); });
    }
    return InsideSpan(a.values[0], b) || InsideSpan(a.values[1], b) || InsideSpan(b.values[0], a) ||
           InsideSpan(b.values[1], a);
}

// ------------------------------------------------------------ label check
//
// Every label a scheme makes must pass the revision-label check, since a
// label names a folder of the vault. The labels are concatenations of
// values, separators and the working-copy identifier; they are checked in
// full, except that values of letters and digits only stand in for one
// another: such a value holds no '/', '.' or blank, so it only matters
// through its length (the longest stands for the rest) and through the
// reserved device names it may help spell (each value that is a piece of
// one is kept).

const std::vector<trelString>& DevicePieces()
{
    static const std::vector<trelString> pieces = [] {
        std::vector<trelString> names = {u"con", u"prn", u"aux", u"nul"};
        for (char16_t d = u'1'; d <= u'9'; ++d) {
            names.push_back(trelString(u"com") + d);
            names.push_back(trelString(u"lpt") + d);
        }
        names.push_back(u"conin");
        names.push_back(u"conout");
        std::set<trelString> out;
        for (const trelString& name : names)
            for (size_t at = 0; at < name.size(); ++at)
                for (size_t n = 1; at + n <= name.size(); ++n)
                    out.insert(name.substr(at, n));
        return std::vector<trelString>(out.begin(), out.end());
    }();
    return pieces;
}

bool IsPlain(trelStringView value)
{
    return !value.empty() && std::all_of(value.begin(), value.end(), IsAsciiAlnum);
}

bool IsDevicePiece(trelStringView value)
{
    const trelString folded = trel_FoldCase(value);
    const auto& pieces = DevicePieces();
    return std::binary_search(pieces.begin(), pieces.end(), folded);
}

// Adds the plain values that stand for the rest: each device piece, and the
// longest of the others.
void AddPlainStandIns(const trelStringArray& plain, trelStringArray& domain)
{
    const trelString* longest = nullptr;
    for (const trelString& value : plain) {
        if (IsDevicePiece(value))
            domain.push_back(value);
        else if (!longest || value.size() > longest->size())
            longest = &value;
    }
    if (longest)
        domain.push_back(*longest);
}

// The characters one place of a span runs over, in the scheme's own way: the
// sequential scheme steps by character code; the stock scheme runs over
// capitals, then digits, or digits, then capitals.
trelString PlaceRange(char16_t low, char16_t high, bool sequential)
{
    trelString range;
    if (sequential) {
        for (char32_t c = low; c <= high; ++c)
            range.push_back(static_cast<char16_t>(c));
        return range;
    }
    const trelString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = u"0123456789";
    low = Upper(low);
    high = Upper(high);
    auto run = [&](const trelString& set, char16_t from, char16_t to) {
        const size_t a = set.find(from), b = set.find(to);
        if (a != trelString::npos && b != trelString::npos && a <= b)
            range += set.substr(a, b - a + 1);
    };
    if (IsAsciiLetter(low) && IsAsciiLetter(high))
        run(letters, low, high);
    else if (IsAsciiDigit(low) && IsAsciiDigit(high))
        run(digits, low, high);
    else if (IsAsciiLetter(low)) {
        run(letters, low, u'Z');
        run(digits, u'0', high);
    } else {
        run(digits, low, u'9');
        run(letters, u'A', high);
    }
    return range;
}

// The values of one position that stand for all of its labels; false when
// the position can make a label with a character the check refuses.
bool StandIns(const Position& p, bool sequential, trelStringArray& domain)
{
    domain.clear();
    if (!p.span) {
        trelStringArray plain;
        for (const trelString& value : p.values) {
            if (IsPlain(value))
                plain.push_back(value);
            else if (!value.empty() || !sequential)
                domain.push_back(value); // an empty sequential value is no label
        }
        AddPlainStandIns(plain, domain);
        return true;
    }
    const trelString& low = p.values[0];
    const trelString& high = p.values[1];
    if (IsDigits(low) && IsDigits(high)) {
        // Numbers from low to high, written to low's width.
        trelStringArray plain = {low, high};
        if (low.size() == 1)
            for (char16_t d = std::max(low[0], u'1'); d <= high[0]; ++d)
                plain.push_back(trelString(1, d));
        AddPlainStandIns(plain, domain);
        domain.push_back(low);
        return true;
    }
    std::vector<trelString> ranges;
    for (size_t i = 0; i < low.size(); ++i) {
        // A place that descends by code makes no labels (the sequential
        // scheme refuses it when it is built).
        if (sequential && low[i] > high[i])
            return true;
        ranges.push_back(PlaceRange(low[i], high[i], sequential));
        if (!std::all_of(ranges.back().begin(), ranges.back().end(), IsAsciiAlnum))
            return false;
    }
    trelString first, last;
    for (const trelString& range : ranges) {
        if (range.empty())
            return true; // no labels at all
        first.push_back(range.front());
        last.push_back(range.back());
    }
    trelStringArray plain = {first, last};
    // Each device piece of the span's width that the span can spell, in the
    // letter case its places hold.
    for (const trelString& piece : DevicePieces()) {
        if (piece.size() != ranges.size())
            continue;
        trelString value;
        for (size_t i = 0; i < piece.size(); ++i) {
            const char16_t up = Upper(piece[i]), down = Lower(piece[i]);
            if (ranges[i].find(up) != trelString::npos)
                value.push_back(up);
            else if (ranges[i].find(down) != trelString::npos)
                value.push_back(down);
            else
                break;
        }
        if (value.size() == piece.size())
            plain.push_back(value);
    }
    AddPlainStandIns(plain, domain);
    domain.push_back(first);
    return true;
}

// Whether every label the definition makes passes the revision-label check.
bool LabelsAreSafe(const Position (&positions)[3], const trelRevisionInfo& info)
{
    const bool sequential = info.GetUseSequentialRev() != 0;
    const trelString& wc = info.GetWorkingCopy();
    auto safe = [&](const trelString& label) {
        if (!trel_IsSafeRevisionLabel(label))
            return false;
        return wc.empty() || trel_IsSafeRevisionLabel(label + wc);
    };
    trelStringArray domains[3];
    for (int i = 0; i < 3; ++i)
        if (!StandIns(positions[i], sequential, domains[i]))
            return false;
    if (sequential) {
        for (const trelStringArray& domain : domains)
            for (const trelString& label : domain)
                if (!safe(label))
                    return false;
        return true;
    }
    // The stock chain: the primary, the secondary behind it, the tertiary
    // only behind a secondary; the last may be absent when optional.
    int count = 0;
    while (count < 3 && positions[count].kind != 0 && !positions[count].values.empty())
        ++count;
    if (count == 0)
        return true; // no scheme is built from it
    uint64_t forms = 1;
    for (int i = 0; i < count; ++i)
        forms *= std::max<size_t>(1, domains[i].size());
    if (forms > kMaxLabelForms) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::SetRevScheme() -- Error, the scheme has too many label forms to check.");
        return false;
    }
    const trelString separators[3] = {trelString(), info.GetPrimarySeparator(), info.GetSecondarySeparator()};
    const bool optional = info.GetTrailingRevOptional() > 0 && count >= 2;
    size_t at[3] = {0, 0, 0};
    for (;;) {
        trelString label, shorter;
        for (int i = 0; i < count; ++i) {
            if (i == count - 1)
                shorter = label;
            if (!domains[i].empty())
                label += separators[i] + domains[i][at[i]];
        }
        if (!label.empty() && !safe(label))
            return false;
        if (optional && !shorter.empty() && !safe(shorter))
            return false;
        int i = count - 1;
        while (i >= 0 && (domains[i].empty() || ++at[i] == domains[i].size())) {
            at[i] = 0;
            --i;
        }
        if (i < 0)
            return true;
    }
}

// ----------------------------------------------------------------- tables

std::unique_ptr<trelFileData> PositionTable(const Position& p, const trelString& path)
{
    auto table = std::make_unique<trelFileData>();
    (void)table->SetFilePath(path);
    if (p.kind == 0)
        return table; // no rows: writing deletes the file
    if (p.span) {
        (void)table->AddRowFromArray(p.values);
        return table;
    }
    for (const trelString& value : p.values)
        (void)table->AddRowFromArray({value});
    return table;
}

std::unique_ptr<trelFileData> OptionsTable(const trelRevisionInfo& info, const trelString& path)
{
    auto table = std::make_unique<trelFileData>();
    (void)table->SetFilePath(path);
    (void)table->AddRowFromArray({u"PRIMARY_SEPARATOR", info.GetPrimarySeparator()});
    (void)table->AddRowFromArray({u"SECONDARY_SEPARATOR", info.GetSecondarySeparator()});
    (void)table->AddRowFromArray({u"WORKING_COPY_IDENTIFIER", info.GetWorkingCopy()});
    (void)table->AddRowFromArray({u"TRAILING_REV_OPTIONAL_FLAG", trel_Format(u"%d", info.GetTrailingRevOptional())});
    (void)table->AddRowFromArray({u"USE_SEQUENTIAL_REV", trel_Format(u"%d", info.GetUseSequentialRev())});
    return table;
}

// The scheme the tables define, or null when it cannot be built: a scheme
// of the kind the options choose, set up from copies that are bound to no
// file, so that nothing is written.
std::unique_ptr<trelRevManager> BuildScheme(const std::unique_ptr<trelFileData> (&tables)[4], bool sequential)
{
    std::unique_ptr<trelFileData> copies[4];
    for (int i = 0; i < 4; ++i) {
        copies[i] = std::make_unique<trelFileData>();
        trelFileData::Copy(*tables[i], *copies[i], false);
        (void)copies[i]->SetFilePath(trelStringView());
    }
    // The stock scheme writes the optional flag back as 0 when fewer than
    // two positions are defined; the flag does not decide whether the scheme
    // builds, so the copy says 0 at once.
    if (!sequential && tables[1]->GetRowCount() <= 0) {
        trelFileData& options = *copies[3];
        for (int row = 0; row < options.GetRowCount(); ++row)
            if (trel_EqualsNoCase(options.GetCellString(row, 0), u"TRAILING_REV_OPTIONAL_FLAG"))
                (void)options.SetCell(row, 1, u"0");
    }
    std::unique_ptr<trelRevManager> scheme;
    if (sequential)
        scheme = std::make_unique<trelSeqRevManager>();
    else
        scheme = std::make_unique<trelStockRevManager>();
    if (!scheme->Init(copies[0].get(), copies[1].get(), copies[2].get(), copies[3].get()))
        return nullptr;
    return scheme;
}

// Whether the scheme in use is the one the new files define: a file that
// could not be read while the scheme was rebuilt would have left a position,
// a level or the options out.
bool IsSchemeOf(trelRevManager& built, trelRevManager& expected)
{
    trelRevSchemeInfo a, b;
    built.GetRevSchemeInfo(a);
    expected.GetRevSchemeInfo(b);
    for (int p = 1; p <= trelRevSchemeInfo::kPositions; ++p)
        if (a.IsDefined(p) != b.IsDefined(p))
            return false;
    if (built.IsSequential() != expected.IsSequential() || built.GetPositionCount() != expected.GetPositionCount() ||
        built.IsTrailingRevOptional() != expected.IsTrailingRevOptional())
        return false;
    trelStringArray list;
    trelString text;
    int32_t code = 0;
    if (!expected.GetDefaultRevisions(list, text, code))
        return false;
    for (const trelString& label : list) {
        bool w = false, o = false;
        if (!label.empty() && built.Check(label, w, o) != 1)
            return false;
    }
    return true;
}

} // namespace

void trelAdminPortWorker::GetRevScheme()
{
    trelObjectManager& om = Om();
    const trelString folder = trel_GetVaultRoot() + kFolder;
    trelRevisionInfo info;
    trelStringArray* values[3] = {&info.GetPrimaryValues(), &info.GetSecondaryValues(), &info.GetTertiaryValues()};
    int32_t kinds[3] = {0, 0, 0};
    bool readable = true;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<trelFileData> table(om.GetCachedObject(folder + kPositionFiles[i]));
        // A file that is there but cannot be read is not a missing one: its
        // position is not answered as undefined.
        if (!table) {
            readable = false;
            break;
        }
        if (table->GetRowCount() <= 0)
            continue;
        if (table->GetColCount() == 2) {
            kinds[i] = 2;
            *values[i] = {table->GetCellString(0, 0), table->GetCellString(0, 1)};
        } else if (table->GetColCount() == 1) {
            kinds[i] = 1;
            (void)table->GetColumn(0, values[i]);
        }
    }
    std::unique_ptr<trelFileData> options(readable ? om.GetCachedObject(folder + u"options.trel") : nullptr);
    if (!options || options->GetRowCount() <= 0) {
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    (void)options->SetIndex(0); // rows exist
    info.SetPrimarySeparator(options->LookupValue(u"PRIMARY_SEPARATOR"));
    info.SetSecondarySeparator(options->LookupValue(u"SECONDARY_SEPARATOR"));
    info.SetWorkingCopy(options->LookupValue(u"WORKING_COPY_IDENTIFIER"));
    auto number = [&](const char16_t* key) {
        const int row = options->LookupIndex(key);
        return row < 0 ? 0 : options->GetCellInt(row, 1);
    };
    info.SetTrailingRevOptional(number(u"TRAILING_REV_OPTIONAL_FLAG"));
    info.SetUseSequentialRev(number(u"USE_SEQUENTIAL_REV"));
    info.SetPrimaryType(kinds[0]);
    info.SetSecondaryType(kinds[1]);
    info.SetTertiaryType(kinds[2]);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    info.Serialize(*out);
    out.Close();
}

void trelAdminPortWorker::SetRevScheme()
{
    trelRequestInfoTempl<trelRevisionInfo> request(1017);
    const bool read = ReadRecord(&request);
    trelResponseInfo response;
    auto answer = [&](int32_t code) {
        response.SetError(code, trelString());
        if (!WriteRecord(&response))
            trel_EndFailedSend();
    };
    trelRevisionInfo* info = request.GetRecord();
    if (!read || !info) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetRevScheme() -- the request carried no scheme.");
        answer(TREL_ERR_BAD_REVISION_SCHEME);
        return;
    }
    trelObjectManager& om = Om();
    const bool sequential = info->GetUseSequentialRev() != 0;
    const trelStringArray* values[3] = {&info->GetPrimaryValues(), &info->GetSecondaryValues(),
                                        &info->GetTertiaryValues()};
    const int32_t kinds[3] = {info->GetPrimaryType(), info->GetSecondaryType(), info->GetTertiaryType()};
    Position positions[3];
    for (int i = 0; i < 3; ++i) {
        if (!MakePosition(kinds[i], *values[i], sequential, positions[i])) {
            answer(TREL_ERR_BAD_REVISION_SCHEME);
            return;
        }
    }
    if (info->GetUseSequentialRev() == 1 &&
        (SharesValues(positions[0], positions[1]) || SharesValues(positions[0], positions[2]) ||
         SharesValues(positions[1], positions[2]))) {
        answer(TREL_ERR_BAD_REVISION_SCHEME);
        return;
    }
    if (!LabelsAreSafe(positions, *info)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetRevScheme() -- Error, the scheme would make a "
                                         u"revision label that cannot name a folder.");
        answer(TREL_ERR_BAD_REVISION_SCHEME);
        return;
    }

    const trelString folder = trel_GetVaultRoot() + kFolder;
    std::unique_ptr<trelFileData> tables[4];
    for (int i = 0; i < 3; ++i)
        tables[i] = PositionTable(positions[i], folder + kPositionFiles[i]);
    tables[3] = OptionsTable(*info, folder + u"options.trel");
    const std::unique_ptr<trelRevManager> expected = BuildScheme(tables, sequential);
    if (!expected) {
        answer(TREL_ERR_BAD_REVISION_SCHEME);
        return;
    }

    // The four files change together or not at all; the tables stay with
    // the set so that a rebuild that refuses them can put the old ones back.
    trelTransactionSet set(true);
    for (std::unique_ptr<trelFileData>& table : tables) {
        if (!set.Add(table.get())) {
            answer(TREL_ERR_FILE_OPERATION);
            return;
        }
        (void)table.release();
    }
    if (!set.Commit(false)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::SetRevScheme() -- Unable to write the revision scheme files.");
        answer(TREL_ERR_FILE_OPERATION);
        return;
    }
    if (om.InitRevisionManager()) {
        const std::shared_ptr<trelRevManager> built = om.GetRevManager();
        if (built && IsSchemeOf(*built, *expected)) {
            answer(0);
            return;
        }
    }
    trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetRevScheme() -- The new revision scheme could not be "
                                     u"built; the previous one is restored.");
    const bool restored = set.Rollback(-1);
    (void)om.InitRevisionManager(); // the previous files, as they stood
    answer(restored ? TREL_ERR_BAD_REVISION_SCHEME : TREL_ERR_FILE_OPERATION);
}
