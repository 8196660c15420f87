/*
 * Turns the version literal into a build code and decodes build codes back into texts: a service
 * pack, a release name from kReleaseNames and a build number, all read from the decimal digits of
 * code minus kBuildCodeBase. The current build code is computed on first use and kept in an atomic
 * slot; the newest vault code uses a second slot filled from the same literal. Decoding refuses
 * codes below kFirstDecodableCode.
 */
#include "foundation/trelVersion.h"

#include "platform/trelFormat.h"

#include <atomic>

namespace {

constexpr std::string_view kVersionLiteral = "15.0.0.9022";

// Codes from here up (major 13 and later) keep the service pack one digit
// further left.
constexpr uint32_t kMajor13Code = 2131832801u;

struct ReleaseName {
    uint32_t major;
    const char16_t* name;
};
// The entry whose major is 0xFFFFFFFF ends the search in trel_GetReleaseName.
constexpr ReleaseName kReleaseNames[] = {
    {12, u"Marbleform 2004"}, {13, u"Marbleform 2005"}, {14, u"Marbleform 2006"},
    {15, u"Marbleform 2007"}, {16, u"Marbleform 2008"}, {17, u"Marbleform 2009"},
    {18, u"Marbleform 2010"}, {19, u"Marbleform 2011"}, {0xFFFFFFFFu, nullptr},
};

std::atomic<uint32_t> g_buildCode{0};
std::atomic<uint32_t> g_maxVaultBuildCode{0};

// The decimal text of (code - base), read as a signed 32-bit number.
trelString CodeDigits(uint32_t code)
{
    // For the literal's code, 2,151,841,823 - 2,001,832,801 gives "150009022". A code below the
    // base wraps to a number read as negative, so its text starts with '-'.
    return trel_Format(u"%d", static_cast<int32_t>(code - trelVersion::kBuildCodeBase));
}

// A piece of a text; positions past the end give less or nothing.
trelString Mid(const trelString& text, size_t first, size_t count)
{
    if (first >= text.size())
        return trelString();
    return text.substr(first, count);
}

// The number at the start of a text (an optional sign, then digits); 0 when
// there is none.
int LeadingNumber(const trelString& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Stops reading once the value passes the int range; the callers here pass at most two
        // digits.
        if (value > 0x7FFFFFFF)
            break;
    }
    return static_cast<int>(negative ? -value : value);
}

uint32_t Cached(std::atomic<uint32_t>& slot)
{
    uint32_t value = slot.load(std::memory_order_relaxed);
    // 0 marks an empty slot; two threads may both compute it, and each stores the same value.
    if (value == 0) {
        value = trelVersion::ComputeBuildCode(kVersionLiteral);
        slot.store(value, std::memory_order_relaxed);
    }
    return value;
}

} // namespace

std::string_view trelVersion::GetVersionLiteral()
{
    return kVersionLiteral;
}

uint32_t trelVersion::ComputeBuildCode(std::string_view literal)
{
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t part = 0;
    for (char c : literal) {
        if (c == '.') {
            // Digits after a fourth dot are ignored; other characters are skipped.
            if (++part == 4)
                break;
        } else if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    // For "15.0.0.9022": 150,000,000 + 0 + 0 + 9,022 + 2,001,832,801 = 2,151,841,823.
    return parts[0] * 10000000u + parts[1] * 100000u + parts[2] * 10000u + parts[3] + kBuildCodeBase;
}

uint32_t trelVersion::GetBuildCode() const
{
    return Cached(g_buildCode);
}

uint32_t trelVersion::GetMaxVaultBuildCode() const
{
    return Cached(g_maxVaultBuildCode);
}

int trelVersion::GetMajorVersion(uint32_t code)
{
    if (code == 0)
        return 0;
    // 2,151,841,823 gives 150,009,022 / 10,000,000 = 15.
    return static_cast<int>((code - kBuildCodeBase) / 10000000u);
}

int trelVersion::GetCurrentMajorVersion() const
{
    return GetMajorVersion(GetBuildCode());
}

void trelVersion::GetVersionText(trelString& text) const
{
    FormatVersionText(GetBuildCode(), text);
}

void trelVersion::FormatVersionText(uint32_t code, trelString& text)
{
    // 2,151,841,823 first gives "2151841/823"; the release-and-service-pack text replaces it only
    // when both are found and non-empty.
    text = trel_Format(u"%4u/%03u", code / 1000u, code % 1000u);
    trelString servicePack;
    trelString release;
    if (trel_GetServicePackText(code, servicePack) && trel_GetReleaseName(code, release) && !servicePack.empty() &&
        !release.empty())
        text = trel_Format(u"%s %s", release, servicePack);
}

bool trel_GetServicePackText(uint32_t code, trelString& text)
{
    if (code < trelVersion::kFirstDecodableCode)
        return false;
    const trelString digits = CodeDigits(code);
    // Codes from major 13 on read the service pack from digit 2, older ones from digit 3: for
    // "150009022", "00" and "0" give "SP 0.0".
    const size_t first = code >= kMajor13Code ? 2 : 3;
    text = trel_Format(u"SP %d.%d", LeadingNumber(Mid(digits, first, 2)), LeadingNumber(Mid(digits, first + 2, 1)));
    return true;
}

bool trel_GetReleaseName(uint32_t code, trelString& name)
{
    if (code < trelVersion::kFirstDecodableCode)
        return false;
    // The first two digits give the major: "150009022" gives 15. For a negative text, "-1" gives
    // -1, which no entry matches.
    const int major = LeadingNumber(Mid(CodeDigits(code), 0, 2));
    for (const ReleaseName* r = kReleaseNames; r->major != 0xFFFFFFFFu; ++r) {
        if (static_cast<int>(r->major) == major) {
            name = r->name;
            return true;
        }
    }
    return false;
}

bool trel_GetBuildNumberText(uint32_t code, trelString& text)
{
    if (code < trelVersion::kFirstDecodableCode) {
        text = u"0";
        return false;
    }
    const trelString digits = CodeDigits(code);
    // "150009022" gives "9022"; shorter texts are kept whole.
    text = digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
    return true;
}
