// The index service: the fault hook and the registry keys of the service
// and its catalogs (the other pieces: trelIndexServiceParts.h).
#include "ifilter/trelIndexService.h"

#include "ifilter/trelIndexServiceParts.h"
#include "platform/trelCaseFold.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"

#include <array>
#include <atomic>

namespace trelIndexParts {
namespace {

// One injected failure per call kind: code is what the call answers and left is how many more
// calls get it. A non-S_OK code with left at 0 means the count has run out, so the call passes.
struct Fault {
    std::atomic<HRESULT> code{S_OK};
    std::atomic<int64_t> left{0}; // < 0: every call
};
// Indexed by the call's enum value, so every trelIndexCall below Count_ has its own slot.
std::array<Fault, static_cast<size_t>(trelIndexCall::Count_)> g_faults;
// Raised by trel_IndexFaultSet and lowered only by trel_IndexFaultClearAll, so while no fault is
// set Check answers S_OK without reading the array.
std::atomic<bool> g_anyFault{false};

const trelString kServiceKey = trelIndexService::kRegistryKey;
const trelString kCatalogsKey = kServiceKey + u"\\Catalogs";

} // namespace

HRESULT Check(trelIndexCall call)
{
    if (!g_anyFault.load(std::memory_order_relaxed))
        return S_OK;
    Fault& f = g_faults[static_cast<size_t>(call)];
    const HRESULT code = f.code.load();
    if (code == S_OK)
        return S_OK;
    int64_t left = f.left.load();
    if (left < 0)
        return code;
    // Takes one of the remaining failures by compare-and-swap; on a lost race left is reloaded and
    // tried again, so two threads that both saw 1 get one failure and one pass. Example: times 2
    // stores left 2, and the calls see 2, then 1, then 0, so the third call passes.
    while (left > 0 && !f.left.compare_exchange_weak(left, left - 1)) {
    }
    // left holds the count from before this call's own decrement, so a call that found 0 passes.
    return left > 0 ? code : S_OK;
}

// ---- registry -----------------------------------------------------------------

bool GetText(HKEY root, trelStringView key, trelStringView name, trelString& text)
{
    uint32_t type = 0;
    std::string data;
    if (trelRegistry::QueryValue(root, key, name, &type, &data) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The value arrives as UTF-16LE bytes; the loop then drops any trailing zero code units, so
    // the stored terminator never reaches the text.
    text = trel_FromUtf16LeBytes(data);
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return true;
}

bool SetText(HKEY root, trelStringView key, trelStringView name, trelStringView text)
{
    return trelRegistry::SetValue(root, key, name, REG_SZ, trel_ToUtf16LeBytes(text)) == 0;
}

bool ServiceRunning()
{
    std::string data;
    uint32_t type = 0;
    // A missing "Stopped" value, or a query that fails, counts as running.
    if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kServiceKey, u"Stopped", &type, &data) != 0)
        return true;
    // Stopped only when the value is a 4-byte REG_DWORD with some non-zero byte; any other type or
    // size reads as running.
    return !(type == REG_DWORD && data.size() == 4 && data != std::string(4, '\0'));
}

bool SetServiceRunning(bool running)
{
    std::string data(4, '\0');
    // Only the low byte is set, so the dword is 1 when stopped and 0 when running, the form
    // ServiceRunning reads.
    data[0] = running ? 0 : 1;
    return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kServiceKey, u"Stopped", REG_DWORD, data) == 0;
}

// A catalog name names one key below Catalogs.
bool IsCatalogName(trelStringView name)
{
    // Rejects empty names, names with a backslash (they would reach a deeper key), and "." and
    // "..".
    return !name.empty() && name.find(u'\\') == trelStringView::npos && name != u"." && name != u"..";
}

trelString CatalogKey(trelStringView name)
{
    return kCatalogsKey + u"\\" + trelString(name);
}

bool CatalogExists(trelStringView name)
{
    return IsCatalogName(name) && trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, CatalogKey(name)) == 0;
}

std::vector<trelString> CatalogNames()
{
    std::vector<trelString> names;
    (void)trelRegistry::EnumKeys(HKEY_LOCAL_MACHINE, kCatalogsKey, names); // none: no catalog
    return names;
}

// The included scopes of a catalog, in their order.
std::vector<trelString> IncludedScopes(trelStringView name)
{
    std::vector<trelRegValue> values;
    std::vector<trelString> scopes;
    if (trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, CatalogKey(name) + u"\\Scopes", values) != 0)
        return scopes;
    for (const trelRegValue& v : values)
        if (!v.name.empty() && v.type == REG_DWORD && v.data == std::string(4, '\0'))
            scopes.push_back(v.name);
    return scopes;
}

// Removes the subkeys depth-first before the key itself and stops at the first failure. A key that
// cannot be enumerated, such as a missing one, answers E_FAIL.
HRESULT DeleteKeyTree(HKEY root, const trelString& key)
{
    std::vector<trelString> below;
    if (trelRegistry::EnumKeys(root, key, below) != 0)
        return E_FAIL;
    for (const trelString& k : below)
        if (HRESULT hr = DeleteKeyTree(root, key + u"\\" + k); hr != S_OK)
            return hr;
    return trelRegistry::DeleteKey(root, key) == 0 ? S_OK : E_FAIL;
}

} // namespace trelIndexParts

using trelIndexParts::Fault;
using trelIndexParts::g_anyFault;
using trelIndexParts::g_faults;

void trel_IndexFaultSet(trelIndexCall call, HRESULT code, uint32_t times)
{
    Fault& f = g_faults[static_cast<size_t>(call)];
    // times 0 becomes -1, which Check treats as failing every call of the kind; other counts fit
    // int64_t exactly.
    f.left.store(times == 0 ? -1 : static_cast<int64_t>(times));
    f.code.store(code);
    g_anyFault.store(true);
}

void trel_IndexFaultClearAll()
{
    // Resets every slot, then lowers the flag, so Check no longer reads them.
    for (Fault& f : g_faults) {
        f.code.store(S_OK);
        f.left.store(0);
    }
    g_anyFault.store(false);
}
