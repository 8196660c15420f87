/*
 * Reads and writes library marks and the check-in date of documents. CAD documents go through the
 * lent trelZqApplication; other compound files go through trelStorageFile. Each public call first
 * takes the document type from the path, and that type decides between the two routes. An OpenDoc
 * holds the opened document and closes it when its scope ends; writes save before that close.
 * Library exceptions of type trelZqComError are caught and turn into false, and trel_LeadingNumber
 * turns property text into numbers.
 */
#include "datamgr/trelGearcrateUtils.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelStorageFile.h"
#include "platform/trelFormat.h"
#include "platform/trelZqPtr.h"

namespace {

// An open document that is closed when the holder goes.
class OpenDoc {
public:
    // A null application, a failing status or a nonzero openResult all leave m_doc empty, so the
    // holder tests false and nothing is closed later.
    OpenDoc(trelZqApplication* app, trelStringView path, int32_t type, bool readOnly)
    {
        if (!app)
            return;
        int32_t openResult = -1;
        int32_t status = app->OpenDocument(path, type, readOnly, m_doc.Receive(), openResult);
        if (trel_ZqFailed(status) || openResult != 0)
            m_doc.Reset();
    }
    ~OpenDoc()
    {
        // Close is tried only for an opened document, and an exception from it is swallowed so the
        // destructor never throws.
        if (m_doc) {
            try {
                m_doc->CloseDocument();
            } catch (const trelZqComError&) {
            }
        }
    }
    // Copying is deleted, so each opened document is closed exactly once.
    OpenDoc(const OpenDoc&) = delete;
    OpenDoc& operator=(const OpenDoc&) = delete;
    trelZqDocument* operator->() const { return m_doc.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_doc); }
    trelZqDocument* Get() const { return m_doc.Get(); }

private:
    trelZqPtr<trelZqDocument> m_doc;
};

// Both the call's status and its result must show success; a nonzero result fails, as in the
// test's saveResult of 4.
bool Save(trelZqDocument* doc)
{
    int32_t result = -1;
    int32_t status = doc->SaveDocument(result);
    return trel_ZqSucceeded(status) && result == 0;
}

} // namespace

// Skips spaces and tabs, takes one optional sign, then reads digits up to the first non-digit: "
// -42abc" gives -42 and "abc" gives 0. Before each digit, the check keeps value*10+9 within
// INT64_MAX. Once the value passes (INT64_MAX-9)/10, the rest is ignored, so a run of 20 nines
// yields its first 18 digits.
int64_t trel_LeadingNumber(trelStringView text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (text[i] - u'0');
    }
    return negative ? -value : value;
}

bool trelGearcrateUtils::ReadLibraryKind(trelStringView path, int32_t& kind)
{
    // kind starts at 0, so every false path leaves it 0.
    kind = 0;
    int32_t type = 0;
    if (!trel_GetDocTypeFromName(path, type) || !m_pApp)
        return false;
    try {
        OpenDoc doc(m_pApp, path, type, true);
        if (!doc)
            return false;
        int32_t read = 0;
        if (trel_ZqFailed(doc->GetLibraryKind(read)))
            return false;
        kind = read;
        // A kind of 0 or below is still stored in kind, but the answer is false.
        return kind > 0;
    } catch (const trelZqComError&) {
        return false;
    }
}

bool trelGearcrateUtils::WriteLibraryKind(trelStringView path, int32_t kind)
{
    int32_t type = 0;
    if (!trel_GetDocTypeFromName(path, type) || !m_pApp)
        return false;
    try {
        OpenDoc doc(m_pApp, path, type, false);
        if (!doc)
            return false;
        // Save comes first in the && below, so the document is saved even when SetLibraryKind
        // failed; the answer needs both to succeed.
        bool ok = trel_ZqSucceeded(doc->SetLibraryKind(kind));
        return Save(doc.Get()) && ok;
    } catch (const trelZqComError&) {
        return false;
    }
}

bool trelGearcrateUtils::IsLibraryDocument(trelStringView path)
{
    int32_t type = 0;
    if (!trel_GetDocTypeFromName(path, type) || !m_pApp)
        return false;
    try {
        OpenDoc doc(m_pApp, path, type, true);
        if (!doc)
            return false;
        trelZqPtr<trelZqDocumentExtension> ext;
        if (trel_ZqFailed(doc->QueryExtension(ext.Receive())) || !ext)
            return false;
        int32_t propType = 0;
        trelString value;
        if (trel_ZqFailed(ext->ReadDocumentProperty(TREL_PROP_LIBRARY_DOCUMENT, propType, value)))
            return false;
        // Only a yes/no property whose text begins with the number 1 counts: "1" gives true, "0"
        // or a text property gives false.
        return propType == kZqPropYesNo && trel_LeadingNumber(value) == 1;
    } catch (const trelZqComError&) {
        return false;
    }
}

bool trelGearcrateUtils::WriteDocumentProperty(trelStringView path, int32_t docType, trelStringView name,
                                               int32_t propType, trelStringView value)
{
    try {
        // There is no application check here: a null m_pApp leaves the holder empty and the answer
        // false.
        OpenDoc doc(m_pApp, path, docType, false);
        if (!doc)
            return false;
        trelZqPtr<trelZqDocumentExtension> ext;
        if (trel_ZqFailed(doc->QueryExtension(ext.Receive())) || !ext)
            return false;
        // A property that is there already (or one the library would not
        // add) gets the value written over it: then that write is the
        // result.
        bool added = false;
        // When the add fails or adds nothing, status is replaced by the write's status. An
        // existing property therefore still succeeds, and so does an add that fails while the
        // write works.
        int32_t status = ext->AddDocumentProperty(name, propType, value, added);
        if (trel_ZqFailed(status) || !added)
            status = ext->WriteDocumentProperty(name, value);
        const bool ok = trel_ZqSucceeded(status);
        // A failed add-or-write skips the save, so nothing is written to disk.
        return ok && Save(doc.Get());
    } catch (const trelZqComError&) {
        return false;
    }
}

bool trelGearcrateUtils::MarkLibraryDocument(trelStringView path)
{
    int32_t type = 0;
    if (!trel_GetDocTypeFromName(path, type) || !m_pApp)
        return false;
    return WriteDocumentProperty(path, type, TREL_PROP_LIBRARY_DOCUMENT, kZqPropYesNo, u"1");
}

bool trelGearcrateUtils::SetCheckedInDate(trelStringView path, int64_t time)
{
    int32_t type = 0;
    // The time becomes decimal text, for example 1700000000 gives "1700000000"; a time of 0 is
    // stored as "0".
    trelString text = trel_Format(u"%I64d", time);
    if (trel_GetDocTypeFromName(path, type)) {
        if (!m_pApp)
            return false;
        return WriteDocumentProperty(path, type, TREL_PROP_CHECKED_IN_DATE, kZqPropText, text);
    }
    trelStorageFile file;
    // Other compound files answer false whatever happens (as documented):
    // the date is kept when it can be set and written.
    if (file.Open(path)) {
        (void)file.SetCustomProperty(TREL_PROP_CHECKED_IN_DATE_OLE, text);
        (void)file.Close();
    }
    // Compound-file route: the answer is false whether or not the property was stored.
    return false;
}

bool trelGearcrateUtils::GetCheckedInDate(trelStringView path, int64_t& time)
{
    time = 0;
    int32_t type = 0;
    if (trel_GetDocTypeFromName(path, type)) {
        if (!m_pApp)
            return false;
        try {
            OpenDoc doc(m_pApp, path, type, true);
            if (!doc)
                return false;
            trelZqPtr<trelZqDocumentExtension> ext;
            if (trel_ZqFailed(doc->QueryExtension(ext.Receive())) || !ext)
                return false;
            int32_t propType = 0;
            trelString value;
            // The number is read only from a text-typed property; any other type leaves time at 0.
            if (trel_ZqSucceeded(ext->ReadDocumentProperty(TREL_PROP_CHECKED_IN_DATE, propType, value)) &&
                propType == kZqPropText)
                time = trel_LeadingNumber(value);
            // A stored "0" or a missing date answers false with time 0.
            return time > 0;
        } catch (const trelZqComError&) {
            return false;
        }
    }
    trelStorageFile file;
    if (file.Open(path)) {
        trelString value;
        if (file.GetCustomProperty(TREL_PROP_CHECKED_IN_DATE_OLE, value) && !value.empty())
            time = trel_LeadingNumber(value);
        (void)file.Close(); // only read: nothing to write
    }
    // Compound files answer false even when a date was read into time.
    return false;
}
