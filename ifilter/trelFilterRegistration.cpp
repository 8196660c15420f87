/*
 * Writes and removes the index filter's registry keys under HKEY_CLASSES_ROOT. Register runs
 * RegisterSteps, which names the filter class and its persistent handler, then points the document
 * class, the ProgID and the extension at the filter, touching the document's keys only when they
 * exist. Unregister deletes those keys and then cascades: a class left empty is removed, then the
 * root keys whose CLSID named it, then the default values naming those keys. The helpers first
 * refuse key paths of 260 or more units, answering error 122 or false.
 */
#include "ifilter/trelFilterRegistration.h"

#include "platform/trelCaseFold.h"
#include "platform/trelModule.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"

#include <vector>

namespace {

constexpr HKEY kRoot = HKEY_CLASSES_ROOT;
constexpr trelWinError kWinErrorBadLength = 122;
constexpr size_t kMaxKeyPath = 260;

trelString ClassKey(trelStringView clsid)
{
    return u"CLSID\\" + trelString(clsid);
}

// A 259-unit key passes; a 260-unit one is refused before the registry is asked.
[[nodiscard]] trelWinError CheckLength(trelStringView key)
{
    return key.size() >= kMaxKeyPath ? kWinErrorBadLength : 0;
}

// The text is stored as REG_SZ in UTF-16LE bytes.
[[nodiscard]] trelWinError SetText(trelStringView key, trelStringView name, trelStringView text)
{
    if (trelWinError err = CheckLength(key))
        return err;
    return trelRegistry::SetValue(kRoot, key, name, REG_SZ, trel_ToUtf16LeBytes(text));
}

// The key's text value (a string type), without trailing NULs.
bool GetText(trelStringView key, trelStringView name, trelString& text)
{
    if (CheckLength(key))
        return false;
    uint32_t type = 0;
    std::string data;
    // A missing value, a failed query or a type other than the two string types answers false and
    // leaves text unchanged.
    if (trelRegistry::QueryValue(kRoot, key, name, &type, &data) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text = trel_FromUtf16LeBytes(data);
    // A value stored as abc followed by two NULs comes back as abc.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return true;
}

bool KeyExists(trelStringView key)
{
    return !CheckLength(key) && trelRegistry::OpenKey(kRoot, key) == 0;
}

bool HasSubkeys(trelStringView key)
{
    std::vector<trelString> names;
    // A key that cannot be enumerated counts as having no subkeys, so callers go on to delete it.
    return trelRegistry::EnumKeys(kRoot, key, names) == 0 && !names.empty();
}

// A ProgID: when it exists and its CLSID names a class that exists, that
// class gets the persistent handler.
[[nodiscard]] trelWinError FollowProgId(trelStringView progId)
{
    // An empty or absent ProgID, or a CLSID naming no existing class, is no error: nothing is
    // written and 0 is returned.
    if (progId.empty() || !KeyExists(progId))
        return 0;
    trelString clsid;
    if (!GetText(trelString(progId) + u"\\CLSID", u"", clsid) || clsid.empty() || !KeyExists(ClassKey(clsid)))
        return 0;
    return SetText(ClassKey(clsid) + u"\\PersistentHandler", u"", trelFilterRegistration::kFilterClsid);
}

[[nodiscard]] trelWinError RegisterSteps(trelStringView modulePath)
{
    using R = trelFilterRegistration;
    const trelString filterKey = ClassKey(R::kFilterClsid);
    // The persistent handler.
    if (trelWinError err = SetText(filterKey, u"", u"Trelwise Persistent Handler"))
        return err;
    if (trelWinError err =
            SetText(filterKey + u"\\PersistentAddinsRegistered\\" + R::kIFilterIid, u"", R::kFilterClsid))
        return err;
    // The filter.
    if (!modulePath.empty()) {
        // With a module path this replaces the handler's name as the class's default value, so the
        // class reads "Trelwise Filter".
        if (trelWinError err = SetText(filterKey, u"", u"Trelwise Filter"))
            return err;
        if (trelWinError err = SetText(filterKey + u"\\InprocServer32", u"", modulePath))
            return err;
        if (trelWinError err = SetText(filterKey + u"\\InprocServer32", u"ThreadingModel", u"Both"))
            return err;
    }
    // The document type: only keys that exist, ".tvxi" created.
    const trelString docKey = ClassKey(R::kDocClsid);
    // The document class gets the handler only when it is already registered.
    if (KeyExists(docKey))
        if (trelWinError err = SetText(docKey + u"\\PersistentHandler", u"", R::kFilterClsid))
            return err;
    if (trelWinError err = FollowProgId(R::kProgId))
        return err;
    // The extension key is created when absent, since its handler is written next.
    if (!KeyExists(R::kExtension))
        if (trelWinError err = trelRegistry::CreateKey(kRoot, R::kExtension))
            return err;
    if (trelWinError err = SetText(trelString(R::kExtension) + u"\\PersistentHandler", u"", R::kFilterClsid))
        return err;
    // The ProgID the extension names may differ from kProgId and is followed too; when it is the
    // same, the same value is written again, so a second registration changes nothing.
    trelString progId;
    if (GetText(R::kExtension, u"", progId))
        if (trelWinError err = FollowProgId(progId))
            return err;
    return 0;
}

// Removes a root key's default value naming a ProgID, and the key when
// nothing is left below it.
bool UnlinkFromProgId(trelStringView progId)
{
    // Failures do not stop the scan: each delete is evaluated before "&& ok", so it still runs
    // after an earlier failure.
    bool ok = true;
    std::vector<trelString> roots;
    if (trelRegistry::EnumKeys(kRoot, u"", roots) != 0)
        return false;
    for (const trelString& root : roots) {
        trelString text;
        // The comparison ignores case, so "trelwise.docindex" matches "Trelwise.DocIndex".
        if (!GetText(root, u"", text) || !trel_EqualsNoCase(text, progId))
            continue;
        ok = trelRegistry::DeleteValue(kRoot, root, u"") == 0 && ok;
        if (!HasSubkeys(root))
            ok = trelRegistry::DeleteKey(kRoot, root) == 0 && ok;
    }
    return ok;
}

// Removes the root keys whose CLSID names the class (and what names them).
bool UnlinkFromClass(trelStringView clsid)
{
    bool ok = true;
    std::vector<trelString> roots;
    if (trelRegistry::EnumKeys(kRoot, u"", roots) != 0)
        return false;
    for (const trelString& root : roots) {
        trelString named;
        // The CLSID root itself is skipped so the class table is never removed here.
        if (trel_EqualsNoCase(root, u"CLSID") || !GetText(root + u"\\CLSID", u"", named) ||
            !trel_EqualsNoCase(named, clsid))
            continue;
        ok = trelRegistry::DeleteKey(kRoot, root + u"\\CLSID") == 0 && ok;
        // Only a root left with no subkeys is deleted, and then any default value naming it as a
        // ProgID is removed too.
        if (!HasSubkeys(root)) {
            ok = trelRegistry::DeleteKey(kRoot, root) == 0 && ok;
            ok = UnlinkFromProgId(root) && ok;
        }
    }
    return ok;
}

} // namespace

HRESULT trelFilterRegistration::Register(trelStringView modulePath)
{
    // Any nonzero registry error, whichever step gave it, becomes SELFREG_E_CLASS.
    return RegisterSteps(modulePath) == 0 ? S_OK : SELFREG_E_CLASS;
}

HRESULT trelFilterRegistration::Unregister(trelStringView modulePath)
{
    bool ok = true;
    const trelString filterKey = ClassKey(kFilterClsid);
    // 1. The persistent handler's keys, deepest first.
    for (const trelString& key : {filterKey + u"\\PersistentAddinsRegistered\\" + kIFilterIid,
                                  filterKey + u"\\PersistentAddinsRegistered", filterKey}) {
        // The first failure ends this step; the keys above the failed one are not tried.
        if (trelRegistry::DeleteKey(kRoot, key) != 0) {
            ok = false;
            break;
        }
    }
    // 2. Every class whose persistent handler is the filter.
    for (bool again = true; again;) {
        // After each removal the class list is read again, since UnlinkFromClass may have deleted
        // other keys; a class whose handler cannot be deleted is passed over without a restart, so
        // the loop cannot keep returning to it.
        again = false;
        std::vector<trelString> classes;
        if (trelRegistry::EnumKeys(kRoot, u"CLSID", classes) != 0)
            break;
        for (const trelString& clsid : classes) {
            const trelString classKey = ClassKey(clsid);
            trelString handler;
            if (!GetText(classKey + u"\\PersistentHandler", u"", handler) || !trel_EqualsNoCase(handler, kFilterClsid))
                continue;
            if (trelRegistry::DeleteKey(kRoot, classKey + u"\\PersistentHandler") != 0) {
                ok = false;
                continue; // the next class; this one stays as it is
            }
            // In the tests, the document class loses its handler and, now empty, is deleted; its
            // ProgID key Trelwise.DocIndex then loses its CLSID and is deleted, and .tvxi loses
            // the default value naming it but stays, as it still holds PersistentHandler until
            // step 4.
            if (!HasSubkeys(classKey)) {
                ok = trelRegistry::DeleteKey(kRoot, classKey) == 0 && ok;
                ok = UnlinkFromClass(clsid) && ok;
            }
            again = true;
            break;
        }
    }
    // 3. The filter class.
    if (!modulePath.empty()) {
        // The class key is deleted only after its InprocServer32 key was; either failure marks the
        // result.
        if (trelRegistry::DeleteKey(kRoot, filterKey + u"\\InprocServer32") != 0 ||
            trelRegistry::DeleteKey(kRoot, filterKey) != 0)
            ok = false;
    }
    // 4. The extension's handler.
    if (trelRegistry::DeleteKey(kRoot, trelString(kExtension) + u"\\PersistentHandler") != 0)
        ok = false;
    // S_FALSE reports a partial removal; no finished step is undone.
    return ok ? S_OK : S_FALSE;
}

bool trelFilterRegistration::IsFilterModuleName(trelStringView path)
{
    // Both separators count: "/opt/lib/TrelwiseIFilterUD.so" yields TrelwiseIFilterUD, which
    // matches; only the last dot is cut, so trelwiseifilter.so.1 leaves trelwiseifilter.so, which
    // does not.
    size_t start = path.find_last_of(u"\\/");
    trelStringView name = start == trelStringView::npos ? path : path.substr(start + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != trelStringView::npos)
        name = name.substr(0, dot);
    for (const char16_t* candidate :
         {u"trelwiseifilter", u"trelwiseifilterd", u"trelwiseifilteru", u"trelwiseifilterud"})
        if (trel_EqualsNoCase(name, candidate))
            return true;
    return false;
}

trelString trelFilterRegistration::FindModule()
{
    // The address of this function locates the file holding this code, so a program linking it
    // directly, as the test does, gets its own path and an empty answer.
    trelString path = trel_GetModulePathOf(reinterpret_cast<const void*>(&trelFilterRegistration::FindModule));
    return IsFilterModuleName(path) ? path : trelString();
}
