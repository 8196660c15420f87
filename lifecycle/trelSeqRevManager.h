#pragma once
// The sequential revision scheme, chosen when "USE_SEQUENTIAL_REV" is
// non-zero. So far it knows no label: every label is invalid, lists are
// empty and Init builds nothing.
#include "lifecycle/trelRevManager.h"

class trelSeqRevManager : public trelRevManager {
public:
    trelSeqRevManager() = default;
    int32_t GetPositionCount() override { return -1; }
    bool IsSequential() override { return true; }
    bool GetDefaultRevisions(trelStringArray&, trelString&, int32_t&) override { return false; }
    bool GetRevisionsForKey(trelStringView, trelStringArray&, trelString&, int32_t&) override { return false; }
    bool IsLaterOrSame(trelStringView, trelStringView) override { return false; }
    [[nodiscard]] bool Init(trelFileData*, trelFileData*, trelFileData*, trelFileData*) override { return false; }
    bool GetNextRevisions(trelStringView, trelStringView, trelStringArray&, trelString&) override { return false; }
    int32_t Check(trelStringView, bool&, bool&) override { return 0; }
    bool CompareRevisions(trelStringView, trelStringView, trelRevDifference&) override { return false; }
    int32_t GetPositionIndex(trelStringView) override { return -1; }
    bool IsTrailingRevOptional() override { return false; }
    void GetRevSchemeInfo(trelRevSchemeInfo& info) override { info = trelRevSchemeInfo(); }
    bool GetPositionFlags(trelStringView, bool[3]) override { return false; }
};
