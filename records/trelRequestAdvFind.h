#pragma once
// The advanced find request: several criteria, a scope and options. Three
// request classes carry it and add nothing but their code: the report
// (107), the test of one item (108) and the next match (117).
//
// Message: "Request" (the code), "ignore_case", "ignore_links",
// "config_props", "include_hidden", "include_allrevisions",
// "include_duplicates", "direction" (ints 0 or 1, read as true when not
// 0), "children_of" (string), "display_flags" (int), "display_prop",
// "start_path" (strings), "stop" (int 0 or 1), "max_results" (int),
// "criteria_count" and each criterion's fields, "proj_count" and the hidden
// project names. Both counts are checked against the bytes left before
// anything is made; reading replaces the criteria and hidden projects held.
// A store failure while writing or reading gives false.
//
// The requesting user's name never travels: the request handler sets it
// from the request header.
//
// Thread-safety: one thread at a time.
#include "records/trelRequestInfo.h"
#include "records/trelSearchCriteria.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelRequestAdvFind : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 108;

    trelRequestAdvFind() = default;
    ~trelRequestAdvFind() override = default;
    trelRequestAdvFind(const trelRequestAdvFind&) = delete;
    trelRequestAdvFind& operator=(const trelRequestAdvFind&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;
    bool IsValid() override { return true; }
    int32_t GetRequestType() override { return kRequestCode; }

    // Appends a criterion (owned by the request).
    trelSearchCriteria* AddCriterion(bool andOr, trelStringView property, int32_t condition, trelStringView value);
    void ResetCriteriaCursor() { m_nCursor = 0; }
    // The criterion at the cursor, advancing; null at the end.
    trelSearchCriteria* GetNextCriterion();
    size_t GetCriteriaCount() const { return m_arrCriteria.size(); }
    trelSearchCriteria* GetCriterion(size_t i) { return i < m_arrCriteria.size() ? m_arrCriteria[i].get() : nullptr; }
    void ClearCriteria();

    bool m_bIgnoreCase = true;
    bool m_bIgnoreLinks = false;
    bool m_bConfigProps = false;
    bool m_bIncludeHidden = false;
    bool m_bIncludeAllRevisions = false;
    bool m_bIncludeDuplicates = false;
    bool m_bDirection = true; // forward
    trelString m_strChildrenOf;
    int32_t m_nDisplayFlags = 0;
    trelString m_strDisplayProp;
    trelString m_strStartPath;
    bool m_bStop = false;
    int32_t m_nMaxResults = 0;
    trelStringArray m_arrHiddenProjects;
    // Set by the request handler; not part of the message.
    trelString m_strUserName;

private:
    std::vector<std::unique_ptr<trelSearchCriteria>> m_arrCriteria;
    size_t m_nCursor = 0;
};

class trelRequestGenerateAdvFindReport : public trelRequestAdvFind {
public:
    static constexpr int32_t kRequestCode = 107;
    int32_t GetRequestType() override { return kRequestCode; }
};

class trelRequestAdvFindNext : public trelRequestAdvFind {
public:
    static constexpr int32_t kRequestCode = 117;
    int32_t GetRequestType() override { return kRequestCode; }
};
