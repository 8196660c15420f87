#pragma once
// One recorded action of a document: date ("%m/%d/%Y %H:%M:%S" text), user,
// action and note ("Date", "User", "Action", "Note" strings).
#include "records/trelRecord.h"

class trelHistoryEntry : public trelRecord {
public:
    trelHistoryEntry() = default;
    ~trelHistoryEntry() override = default;

    void DescribeFields(trelFieldVisitor& v) override;

    trelString GetDate() const { return m_strDate; }
    trelString GetUser() const { return m_strUser; }
    trelString GetAction() const { return m_strAction; }
    trelString GetNote() const { return m_strNote; }
    // Each: false and no change for an empty text.
    bool SetDate(trelStringView date);
    bool SetUser(trelStringView user);
    bool SetAction(trelStringView action);
    bool SetNote(trelStringView note);
    // No checks; true.
    bool SetInfo(trelStringView date, trelStringView user, trelStringView action, trelStringView note);
    // The integer read from count characters of the date from start (as a
    // C library conversion reads it: leading digits); 0 when negative.
    int GetDatePart(int start, int count) const;

private:
    trelString m_strDate;
    trelString m_strUser;
    trelString m_strAction;
    trelString m_strNote;
};
