/*
 * Builds a small XML document with libxml2. Create makes an empty version-1.0 document owned
 * through a private Impl; AppendElement adds the root and then its children; SetAttribute sets
 * properties on them; ToText serialises the whole document as UTF-16. Names and values first pass
 * through XmlText, which drops code units XML 1.0 cannot hold, and are then converted to UTF-8 for
 * the library. The Element pointers handed out are the library's node pointers under another type,
 * freed together with the document.
 */
#include "platform/trelXmlDocument.h"

#include "platform/trelTextConvert.h"

#include <libxml/tree.h>

#include <atomic>

namespace {

std::atomic<bool> g_factoryFails{false};

// XML 1.0's characters: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD and the
// supplementary planes (a valid surrogate pair).
trelString XmlText(trelStringView text)
{
    trelString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate is kept only when a low one follows it; a lone one is dropped, so a
        // high surrogate followed by a letter leaves just the letter.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            continue;
        // Drops the remaining control units below 0x20 and the noncharacters 0xFFFE and 0xFFFF.
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD))
            out += c;
    }
    return out;
}

const xmlChar* Chars(const std::string& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.c_str());
}

} // namespace

struct trelXmlDocument::Impl {
    xmlDocPtr doc = nullptr;
    ~Impl()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

void trelXmlDocument::SetFactoryFailsForTest(bool fails)
{
    g_factoryFails.store(fails);
}

std::unique_ptr<trelXmlDocument> trelXmlDocument::Create()
{
    if (g_factoryFails.load())
        return nullptr;
    std::unique_ptr<trelXmlDocument> document(new trelXmlDocument());
    document->m_pImpl = std::make_unique<Impl>();
    document->m_pImpl->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!document->m_pImpl->doc)
        return nullptr;
    return document;
}

trelXmlDocument::~trelXmlDocument() = default;

trelXmlDocument::Element* trelXmlDocument::AppendElement(Element* parent, trelStringView name)
{
    const std::string utf8 = trel_Utf16ToUtf8(XmlText(name));
    // A name that XmlText empties, or that was empty to begin with, makes no element.
    if (utf8.empty())
        return nullptr;
    xmlNodePtr node = nullptr;
    if (parent) {
        node = xmlNewChild(reinterpret_cast<xmlNodePtr>(parent), nullptr, Chars(utf8), nullptr);
    } else {
        // There can be only one root: a second call with a null parent returns null and leaves the
        // document as it was.
        if (xmlDocGetRootElement(m_pImpl->doc))
            return nullptr;
        node = xmlNewDocNode(m_pImpl->doc, nullptr, Chars(utf8), nullptr);
        if (node)
            xmlDocSetRootElement(m_pImpl->doc, node);
    }
    return reinterpret_cast<Element*>(node);
}

bool trelXmlDocument::SetAttribute(Element* element, trelStringView name, trelStringView value)
{
    if (!element)
        return false;
    const std::string n = trel_Utf16ToUtf8(XmlText(name));
    const std::string v = trel_Utf16ToUtf8(XmlText(value));
    return !n.empty() && xmlSetProp(reinterpret_cast<xmlNodePtr>(element), Chars(n), Chars(v)) != nullptr;
}

trelString trelXmlDocument::ToText() const
{
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_pImpl->doc, &memory, &size, "UTF-16");
    trelString text;
    if (memory && size >= 2) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(memory);
        size_t start = 0;
        // Only the little-endian mark is skipped. The pairs below are then read low byte first,
        // and an odd trailing byte is ignored.
        if (bytes[0] == 0xFF && bytes[1] == 0xFE)
            start = 2; // the byte-order mark
        text.reserve((static_cast<size_t>(size) - start) / 2);
        for (size_t i = start; i + 1 < static_cast<size_t>(size); i += 2)
            text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    if (memory)
        xmlFree(memory);
    return text;
}
