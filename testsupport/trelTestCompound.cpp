/*
 * Builds byte fixtures through the platform's property-set and compound-file classes. It can make
 * a property-set stream, a clipboard-format property value packed by hand, or a whole compound
 * file with a fixed layout plus extra streams. Each builder fills an in-memory model and returns
 * its Serialize() bytes.
 */
#include "testsupport/trelTestCompound.h"

namespace {

// Appends v low byte first.
void Put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char(v >> (8 * i));
}

} // namespace

std::string trel_MakePropertySetStream(const trelFmtId& fmtId, uint32_t codePage,
                                       const std::vector<trelTestProperty>& properties, bool withDocSummaryFirst)
{
    trelPropertySetStream stream;
    // An empty first section makes the requested section the second one.
    if (withDocSummaryFirst) {
        trelPropertySection first;
        first.fmtId = kFmtIdDocSummaryInformation;
        stream.sections.push_back(std::move(first));
    }
    trelPropertySection section;
    section.fmtId = fmtId;
    // Property 1 holds the code page as a 2-byte I2 padded to four bytes, so 1252 gives E4 04 00
    // 00. A code page of 0 leaves the property out.
    if (codePage != 0) {
        trelPropertyValue cp;
        cp.type = kVtI2;
        cp.data = std::string{char(codePage), char(codePage >> 8), 0, 0};
        section.Set(1, cp);
    }
    for (const trelTestProperty& p : properties) {
        // The dictionary name is set before the value.
        if (!p.name.empty())
            section.SetName(p.id, p.name);
        section.Set(p.id, p.value);
    }
    stream.sections.push_back(std::move(section));
    return stream.Serialize();
}

trelPropertyValue trel_MakeClipboardValue(uint32_t format, std::string_view picture)
{
    trelPropertyValue v;
    v.type = kVtCf;
    // For a 3-byte picture the size field is 19, and the data is 23 bytes, padded below to 24.
    Put32(v.data, static_cast<uint32_t>(4 + 4 + 8 + picture.size())); // format field, number, header, picture
    Put32(v.data, 0xFFFFFFFFu);
    Put32(v.data, format);
    v.data.append(8, '\x11'); // metafile-picture header
    v.data += picture;
    while (v.data.size() % 4)
        v.data += '\0';
    return v;
}

std::string trel_MakeCompoundFile(const std::vector<std::pair<trelString, std::string>>& streams, uint64_t rootCreated)
{
    trelCompoundFile file;
    // The root class id is the bytes 01 to 10.
    for (int i = 0; i < 16; ++i)
        file.Root().classId[i] = uint8_t(i + 1);
    auto contents = std::make_unique<trelCompoundEntry>();
    contents->name = u"Contents";
    contents->isStorage = true;
    contents->classId[0] = 0xAA;
    contents->MakeStream(u"eModel")->data = std::string(700, 'm');
    file.Root().children.push_back(std::move(contents));
    file.Root().MakeStream(u"Other")->data = std::string(5000, 'o');
    // The extra streams are added after the fixed "Contents" and "Other".
    for (const auto& [name, bytes] : streams)
        file.Root().MakeStream(name)->data = bytes;
    file.SetRootCreationTime(rootCreated);
    return file.Serialize();
}
