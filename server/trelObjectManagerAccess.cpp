// The object manager's revision scheme and document-kind queries.
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "lifecycle/trelSeqRevManager.h"
#include "lifecycle/trelStockRevManager.h"
#include "server/trelObjectManager.h"

#include <memory>

bool trelObjectManager::InitRevisionManager()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing revision manager.");
    const trelString folder = trel_GetVaultRoot() + u"tvxrc\\revision_def\\";
    auto table = [&](const char16_t* name) {
        return std::unique_ptr<trelFileData>(trel_GetVaultRoot().empty() ? nullptr : GetCachedObject(folder + name));
    };
    std::unique_ptr<trelFileData> primary = table(u"primary.trel");
    std::unique_ptr<trelFileData> secondary = table(u"secondary.trel");
    std::unique_ptr<trelFileData> tertiary = table(u"tertiary.trel");
    std::unique_ptr<trelFileData> options = table(u"options.trel");
    int sequential = 0;
    if (options) {
        options->SetIndex(0);
        const int row = options->LookupIndex(u"USE_SEQUENTIAL_REV");
        if (row < 0 || !options->TryGetCellInt(row, 1, sequential)) sequential = 0;
    }
    std::shared_ptr<trelRevManager> manager;
    if (sequential != 0) manager = std::make_shared<trelSeqRevManager>();
    else manager = std::make_shared<trelStockRevManager>();
    const bool result = manager->Init(primary.get(), secondary.get(), tertiary.get(), options.get());
    // Requests that still hold the old scheme keep it until they let go.
    std::atomic_store(&m_pRevManager, std::shared_ptr<trelRevManager>(std::move(manager)));
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing revision manager.");
    return result;
}

bool trelObjectManager::IsNonCadDocument(trelStringView fileName)
{
    const int type = GetDocType(fileName);
    return !(type >= 2 && type <= 6);
}

bool trelObjectManager::IsNonModelDocument(trelStringView fileName)
{
    const int type = GetDocType(fileName);
    return type != 2 && type != 3;
}
