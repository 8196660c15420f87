#pragma once
// Standard-library marks and the check-in date inside CAD documents, read
// and written through the CAD document-manager library (lent by the
// creator: the data manager's application object, or one that the check-in
// or copy operation obtained; never obtained or released here).
//
// Marks kept in a CAD document: its library kind (above 0: a
// standard-library part); the document property "LibraryDocument" (yes/no,
// "1" marks a library document); "Trelwise-Checked In Date" (text, decimal
// seconds since 1970). Other compound files keep the check-in date as the
// custom property "TrelwiseDCI" of their user-defined property set.
//
// Every operation answers true or false and logs nothing; a library failure
// reported by exception counts as a failure. The document is closed and
// everything obtained released before an operation returns.
//
// Thread-safety: one thread at a time (the lent object's rule).
#include "platform/trelString.h"
#include "platform/trelZqDocumentMgr.h"

#include <cstdint>

inline constexpr char16_t TREL_PROP_LIBRARY_DOCUMENT[] = u"LibraryDocument";
inline constexpr char16_t TREL_PROP_CHECKED_IN_DATE[] = u"Trelwise-Checked In Date";
inline constexpr char16_t TREL_PROP_CHECKED_IN_DATE_OLE[] = u"TrelwiseDCI";

class trelGearcrateUtils {
public:
    explicit trelGearcrateUtils(trelZqApplication* application) : m_pApp(application) {}
    virtual ~trelGearcrateUtils() = default;

    // True when the kind read is above 0 (kind is 0 first).
    bool ReadLibraryKind(trelStringView path, int32_t& kind);
    // True when set and saved.
    [[nodiscard]] bool WriteLibraryKind(trelStringView path, int32_t kind);
    bool IsLibraryDocument(trelStringView path);
    // True when marked and saved.
    [[nodiscard]] bool MarkLibraryDocument(trelStringView path);
    // CAD documents: true when written and saved. Other compound files get
    // "TrelwiseDCI" and the answer is false.
    [[nodiscard]] bool SetCheckedInDate(trelStringView path, int64_t time);
    // CAD documents: true when a date above 0 was read. Other compound
    // files: the "TrelwiseDCI" number (0 without) and false. time is 0 first.
    bool GetCheckedInDate(trelStringView path, int64_t& time);

private:
    // Writes a document property: add, and when the add fails or finds the
    // property, write. Then saves. True when the add did not fail and the
    // save succeeded.
    [[nodiscard]] bool WriteDocumentProperty(trelStringView path, int32_t docType, trelStringView name,
                                             int32_t propType, trelStringView value);

    trelZqApplication* m_pApp;
};

// The leading decimal digits of a text (after optional white space and
// sign), 0 without any.
int64_t trel_LeadingNumber(trelStringView text);
