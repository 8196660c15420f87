// Advanced find over the memory tree.
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "tree/trelMemTreeManager.h"

// Each of the three methods ignores its request and returns a newly made, default-constructed
// response, which the caller owns through the unique_ptr. AdvFind returns the same report type as
// GenerateAdvFindReport.
std::unique_ptr<trelResponseGenerateAdvFindReport> trelMemTreeManager::GenerateAdvFindReport(trelRequestAdvFind&)
{
    return std::make_unique<trelResponseGenerateAdvFindReport>();
}

std::unique_ptr<trelResponseGenerateAdvFindReport> trelMemTreeManager::AdvFind(trelRequestAdvFind&)
{
    return std::make_unique<trelResponseGenerateAdvFindReport>();
}

std::unique_ptr<trelResponseFindNext> trelMemTreeManager::AdvFindNext(trelRequestAdvFind&)
{
    return std::make_unique<trelResponseFindNext>();
}
