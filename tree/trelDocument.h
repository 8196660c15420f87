#pragma once
// One document of the tree rebuild's graph (the master list): its latest
// revision's references and the documents that reference it.
#include "platform/trelMfcArchive.h"
#include "platform/trelString.h"
#include "records/trelMapStringToOb.h"

class trelDocument : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }
    // Never travels.
    void Serialize(trelMfcArchive& ar) override;

    trelDocument(trelStringView key, trelStringView name, trelStringView project, trelStringView revision);
    ~trelDocument() override;

    // The document name lower-cased.
    trelString m_strKey;
    // The name as the project's treeinfo table gives it.
    trelString m_strName;
    // Lower-cased names of the referenced documents to their nodes (null
    // until linked, and for a document that has no node).
    trelMapStringToOb m_references;
    // The referencing documents that are not assemblies or parts.
    trelMapStringToOb m_drawingParents;
    // Every referencing document.
    trelMapStringToOb m_parents;
    trelString m_strProject;
    trelString m_strRevision;

    // Worked out once when the node is made: whether the document is an
    // assembly or part; and the node's number in the rebuild (for the loop
    // search).
    bool m_bModel = false;
    int m_nIndex = -1;
};

// Calls f(key, node) for every entry of a map of document nodes, in the
// map's own order.
template <typename F>
void trel_ForEachDocument(const trelMapStringToOb& map, F&& f)
{
    trelMapStringToOb::Position position = map.GetStartPosition();
    trelString key;
    trelMfcObject* value = nullptr;
    while (position) {
        map.GetNextAssoc(position, key, value);
        f(key, static_cast<trelDocument*>(value));
    }
}
