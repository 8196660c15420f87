#pragma once
// What an operation did to a vault, taken from a run without faults, to
// check the runs with faults against: each of them must leave the vault as
// it was before, or as that run left it. Header only.
#include "testsupport/trelFolderSnapshot.h"

#include <map>
#include <vector>

struct trelVaultOutcome {
    std::map<trelString, trelFolderSnapshot::Entry> changed; // new or different entries
    std::vector<trelString> removed;

    // The differences from before to after, leaving out the entries named.
    static trelVaultOutcome Between(const trelFolderSnapshot& before, const trelFolderSnapshot& after,
                                    const std::vector<trelString>& ignored = {})
    {
        trelVaultOutcome outcome;
        auto skip = [&](const trelString& path) {
            for (const trelString& i : ignored)
                if (i == path)
                    return true;
            return false;
        };
        for (const auto& [path, entry] : after.Entries()) {
            auto old = before.Entries().find(path);
            if (!skip(path) && (old == before.Entries().end() || old->second.bytes != entry.bytes ||
                                old->second.isDirectory != entry.isDirectory))
                outcome.changed[path] = entry;
        }
        for (const auto& [path, entry] : before.Entries())
            if (!after.Has(path) && !skip(path))
                outcome.removed.push_back(path);
        return outcome;
    }

    // The vault expected after the operation on before (file times not
    // checked for the entries it changed).
    trelFolderSnapshot Apply(const trelFolderSnapshot& before) const
    {
        trelFolderSnapshot expected = before;
        for (const auto& [path, entry] : changed) {
            if (entry.isDirectory)
                expected.AddFolder(path);
            else
                expected.SetFile(path, entry.bytes, trelFolderSnapshot::kAnyTime);
        }
        for (const trelString& path : removed)
            expected.Remove(path);
        return expected;
    }
};

// Drops from a snapshot the journals below "_temp\_transactions" whose
// commit mark was written but whose clean-up failed: they stay for the next
// start, which only deletes what is left of them.
inline void trel_DropCommittedJournals(trelFolderSnapshot& now)
{
    const trelString journals = u"_temp\\_transactions\\";
    std::vector<trelString> committed;
    for (const auto& [path, entry] : now.Entries())
        if (path.size() > journals.size() && path.compare(0, journals.size(), journals) == 0 &&
            path.find(u'\\', journals.size()) == trelString::npos &&
            (!now.Has(path + u"\\journal") ||
             now.Entries().at(path + u"\\journal").bytes.find("state\tcommitted") != std::string::npos))
            committed.push_back(path);
    for (const trelString& path : committed)
        now.Remove(path);
}
