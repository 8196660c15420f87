#pragma once
// A small revision scheme for the tests of the scheme's callers, so that
// they do not depend on the rules of the real schemes. Labels are a letter
// (the primary position; either case, "b" is "B"), optionally ".digit" (the
// secondary), and a working copy adds "+": "B", "B.3", "B.3+". Labels
// compare by letter, then digit (a label without a digit comes first; "+"
// does not count). Next revisions of "B.3": {"C", "B.4", "", "B.3+"},
// proposing "C" ("B" gives "B.1", "B.9" no secondary candidate, "Z" no
// primary one). A new document starts at "A" ({"A", "A.1", "", "A+"}), or,
// for the status "Released", at "R". The scheme defines the primary and
// secondary positions and a working copy.
//
// Header only. Thread-safety: no state; safe from any thread.
#include "lifecycle/trelRevManager.h"
#include "platform/trelCaseFold.h"

class trelFakeRevScheme : public trelRevManager {
public:
    int32_t GetPositionCount() override { return 2; }
    bool IsSequential() override { return false; }
    bool GetDefaultRevisions(trelStringArray& list, trelString& text, int32_t& code) override
    {
        return StartAt(u'A', list, text, code);
    }
    bool GetRevisionsForKey(trelStringView key, trelStringArray& list, trelString& text, int32_t& code) override
    {
        return StartAt(trel_EqualsNoCase(key, u"Released") ? u'R' : u'A', list, text, code);
    }
    bool IsLaterOrSame(trelStringView a, trelStringView b) override
    {
        Parsed pa, pb;
        if (!Parse(b, pb))
            return true;
        if (!Parse(a, pa))
            return false;
        return pa.Key() >= pb.Key();
    }
    [[nodiscard]] bool Init(trelFileData*, trelFileData*, trelFileData*, trelFileData*) override { return true; }
    bool GetNextRevisions(trelStringView label, trelStringView, trelStringArray& list, trelString& proposed) override
    {
        Parsed p;
        if (!Parse(label, p))
            return false;
        trelString base(1, p.letter);
        if (p.digit >= 0)
            base += trelString(u".") + static_cast<char16_t>(u'0' + p.digit);
        const int nextDigit = p.digit < 0 ? 1 : p.digit + 1;
        list = {p.letter < u'Z' ? trelString(1, static_cast<char16_t>(p.letter + 1)) : trelString(),
                nextDigit <= 9 ? trelString(1, p.letter) + u"." + static_cast<char16_t>(u'0' + nextDigit)
                               : trelString(),
                trelString(), base + u"+"};
        proposed = list[0];
        return true;
    }
    int32_t Check(trelStringView label, bool& isWorkingCopy, bool& optionalPresent) override
    {
        Parsed p;
        isWorkingCopy = false;
        optionalPresent = false;
        if (!Parse(label, p))
            return 0;
        isWorkingCopy = p.workingCopy;
        return 1;
    }
    bool CompareRevisions(trelStringView a, trelStringView b, trelRevDifference& difference) override
    {
        Parsed pa, pb;
        if (!Parse(a, pa) || !Parse(b, pb))
            return false;
        difference.m_bPrimaryChanged = pa.letter != pb.letter;
        difference.m_bSecondaryChanged = pa.digit != pb.digit;
        difference.m_bTertiaryChanged = false;
        difference.m_bWorkingCopyChanged = pa.workingCopy != pb.workingCopy;
        difference.m_bSecondIsWorkingCopy = pb.workingCopy;
        return true;
    }
    int32_t GetPositionIndex(trelStringView label) override
    {
        Parsed p;
        if (!Parse(label, p))
            return -1;
        return p.digit >= 0 ? 1 : 0;
    }
    bool IsTrailingRevOptional() override { return false; }
    void GetRevSchemeInfo(trelRevSchemeInfo& info) override
    {
        info.SetDefined(1, true);
        info.SetDefined(2, true);
        info.SetDefined(4, true);
    }
    // "A" is the primary's first value, no digit or ".1" the secondary's.
    bool GetPositionFlags(trelStringView label, bool flags[3]) override
    {
        Parsed p;
        if (!Parse(label, p))
            return false;
        flags[0] = p.letter == u'A';
        flags[1] = p.digit <= 1;
        flags[2] = true;
        return true;
    }

private:
    struct Parsed {
        char16_t letter = 0;
        int digit = -1;
        bool workingCopy = false;
        int Key() const { return letter * 16 + digit + 1; }
    };
    static bool Parse(trelStringView label, Parsed& p)
    {
        if (!label.empty() && label.back() == u'+') {
            p.workingCopy = true;
            label.remove_suffix(1);
        }
        if (label.empty())
            return false;
        p.letter = label[0] >= u'a' && label[0] <= u'z' ? static_cast<char16_t>(label[0] - u'a' + u'A') : label[0];
        if (p.letter < u'A' || p.letter > u'Z')
            return false;
        if (label.size() == 1)
            return true;
        if (label.size() != 3 || label[1] != u'.' || label[2] < u'0' || label[2] > u'9')
            return false;
        p.digit = label[2] - u'0';
        return true;
    }
    static bool StartAt(char16_t letter, trelStringArray& list, trelString& text, int32_t& code)
    {
        const trelString first(1, letter);
        list = {first, first + u".1", trelString(), first + u"+"};
        text = first;
        code = 0;
        return true;
    }
};
