/*
 * Answers the three search requests by passing each one to the memory tree manager's single
 * instance and returning its response unchanged; nothing is kept between calls.
 */
#include "tree/trelMSSearchIndexer.h"

#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "tree/trelMemTreeManager.h"

std::unique_ptr<trelResponseGenerateAdvFindReport>
trelMSSearchIndexer::GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request)
{
    return trelMemTreeManager::GetInstance()->GenerateAdvFindReport(request);
}

std::unique_ptr<trelResponseGenerateAdvFindReport> trelMSSearchIndexer::AdvFind(trelRequestAdvFind& request)
{
    return trelMemTreeManager::GetInstance()->AdvFind(request);
}

std::unique_ptr<trelResponseFindNext> trelMSSearchIndexer::AdvFindNext(trelRequestAdvFindNext& request)
{
    return trelMemTreeManager::GetInstance()->AdvFindNext(request);
}
