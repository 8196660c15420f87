#pragma once
// Hides the projects a user cannot see: a project passes when the user has
// access to it (neither 3, none, nor 0), or when the memory tree holds a
// project below it, at any depth, to which the user has access. Name
// "hiddennoaccessfilter", type 2. It writes and reads no fields: the user
// name never travels.
//
// Thread-safety: Accept reads the memory tree under its read lock and the
// access rights through the object manager; one filter per report.
#include "tree/trelFilter.h"

class trelHiddenNoAccessProjectFilter : public trelFilter {
public:
    static constexpr const char16_t* kName = u"hiddennoaccessfilter";

    explicit trelHiddenNoAccessProjectFilter(trelStringView user = trelStringView()) : m_strUser(user) {}

    trelString GetName() const override { return kName; }
    int32_t GetType() const override { return 2; }
    bool Accept(trelFilterTargetInterface& target) override;

    void SetUser(trelStringView user) { m_strUser.assign(user); }
    const trelString& GetUser() const { return m_strUser; }

private:
    trelString m_strUser;
};
