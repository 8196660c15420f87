/*
 * Caches each configuration's Description and Number as one text joined by U+000B, under a
 * case-folded key. The first Get that misses fills the whole revision from its properties table
 * and records the revision in m_loaded, so later misses return empty without another read. Update
 * overwrites single entries. Invalidate erases the entries a table names along with the loaded
 * mark, so the next Get reads again. One lock guards both containers.
 */
#include "datamgr/trelPropertyCache.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelFileData.h"
#include "platform/trelCaseFold.h"
#include "records/trelPropertyData2.h"

#include <memory>

namespace {

constexpr char16_t kJoin = u'\v';

// A stored text split at its first U+000B; no U+000B gives two empty values.
void Split(const trelString& text, trelString& description, trelString& number)
{
    // Only the first U+000B splits, so any later one stays in the number. Example: Plate U+000B N1
    // gives Plate and N1.
    size_t join = text.find(kJoin);
    if (join == trelString::npos)
        return;
    description = text.substr(0, join);
    number = text.substr(join + 1);
}

} // namespace

trelString trelPropertyCache::ValueKey(trelStringView document, trelStringView revision, trelStringView configuration)
{
    trelString key(document);
    key += kJoin;
    key += revision;
    key += kJoin;
    key += configuration;
    // Folding makes keys ignore case, so PLATE.MBFPRT and plate.mbfprt meet. Example: (ab, c,
    // empty) gives ab U+000B c U+000B, which differs from a U+000B bc U+000B.
    return trel_FoldCase(key);
}

trelString trelPropertyCache::DocumentKey(trelStringView document, trelStringView revision)
{
    trelString key(document);
    key += kJoin;
    key += revision;
    return trel_FoldCase(key);
}

void trelPropertyCache::Get(trelStringView document, trelStringView revision, trelStringView configuration,
                            trelString& description, trelString& number)
{
    // The lock is held through the table read below. A second caller for the same revision waits,
    // then finds the revision loaded and does not read it again.
    trelCriticalSectionToken hold(&m_lock);
    description.clear();
    number.clear();
    const trelString key = ValueKey(document, revision, configuration);
    auto found = m_values.find(key);
    if (found != m_values.end()) {
        Split(found->second, description, number);
        return;
    }
    const trelString documentKey = DocumentKey(document, revision);
    // A loaded revision without this key has no rows for the configuration. The result stays empty
    // without another read until Invalidate clears the mark.
    if (m_loaded.count(documentKey))
        return;

    // Read the revision's table (through the data cache, whose lock is taken
    // inside this one).
    trelDataManager dataManager;
    std::unique_ptr<trelPropertyData2> table(dataManager.GetPropertiesData(document, revision, trelStringView()));
    if (!table)
        return; // not marked: the next call tries again
    trelStringArray configurations, values;
    table->GetConfigDescNumbers(configurations, values);
    // Every configuration in the table is stored, not only the one asked for, and each overwrites
    // any earlier Update for the same key.
    for (size_t i = 0; i < configurations.size(); ++i)
        m_values[ValueKey(document, revision, configurations[i])] = values[i];
    m_loaded.insert(documentKey);

    // Looks again, because the table may have no row for the requested configuration.
    found = m_values.find(key);
    if (found != m_values.end())
        Split(found->second, description, number);
}

void trelPropertyCache::Update(trelStringView document, trelStringView revision, trelStringView configuration,
                               trelStringView description, trelStringView number)
{
    trelString value(description);
    value += kJoin;
    value += number;
    // The value is built before the lock is taken, so the locked part is a single assignment.
    trelCriticalSectionToken hold(&m_lock);
    m_values[ValueKey(document, revision, configuration)] = std::move(value);
}

bool trelPropertyCache::Invalidate(trelStringView document, trelStringView revision, const trelFileData* table)
{
    if (!table)
        return false;
    // The configurations that have a Description or Number row (the rows are
    // name, value, configuration).
    trelStringArray configurations;
    // The table is scanned before the lock is taken; only the erasing is guarded.
    for (int row = 0; row < table->GetRowCount(); ++row) {
        const trelString name = trel_FoldCase(table->GetCellString(row, 0));
        if (name == u"description" || name == u"number")
            configurations.push_back(table->GetCellString(row, 2));
    }
    trelCriticalSectionToken hold(&m_lock);
    for (const trelString& configuration : configurations)
        m_values.erase(ValueKey(document, revision, configuration));
    m_loaded.erase(DocumentKey(document, revision));
    return true;
}
