// Fuzz target: the readers of the lifecycle definition. The first byte picks
// one: 0 the admin message that sets a definition (read, then written and
// read again to the same bytes), 1 a rule's one-line string (the second
// byte picks the type; a string the rule takes and calls valid reads back
// to itself), 2 the flag string (read back to the same switches).
#include "lifecycle/trelRequestSetStatusInfo.h"
#include "lifecycle/trelStatusInfo.h"
#include "lifecycle/trelStatusRuleFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

trelString Text(const uint8_t* data, size_t size)
{
    trelString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

void Message(const uint8_t* data, size_t size)
{
    trelRequestSetStatusInfo request;
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (!request.Read(in))
            return;
    } catch (const XMLStoreException&) {
        return;
    }
    XMLStore out(XMLStore::MODE_WRITE);
    if (!request.Write(out))
        return;
    trelRequestSetStatusInfo again;
    XMLStore back(XMLStore::MODE_READ);
    back.SetContent(out.GetContent());
    if (!again.Read(back))
        return;
    XMLStore twice(XMLStore::MODE_WRITE);
    if (!again.Write(twice))
        return;
    if (twice.GetContent() != out.GetContent())
        std::abort();
}

void RuleString(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    std::unique_ptr<trelStatusRule> rule = trelStatusRuleFactory::CreateRule(1 + data[0] % 7);
    if (!rule->FromString(Text(data + 1, size - 1)).IsOK() || !rule->IsValid())
        return;
    const trelString written = rule->ToString();
    std::unique_ptr<trelStatusRule> again = trelStatusRuleFactory::CreateRule(rule->GetType());
    if (!again->FromString(written).IsOK() || again->ToString() != written)
        std::abort();
}

void FlagString(const uint8_t* data, size_t size)
{
    trelStatusInfo info;
    if (!info.FromFlagString(Text(data, size)))
        return;
    trelStatusInfo again;
    if (!again.FromFlagString(info.ToFlagString()) || again.ToFlagString() != info.ToFlagString())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        Message(data + 1, size - 1);
        break;
    case 1:
        RuleString(data + 1, size - 1);
        break;
    default:
        FlagString(data + 1, size - 1);
        break;
    }
    return 0;
}
