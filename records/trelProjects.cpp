#include "records/trelProjects.h"

#include <vector>

namespace {

trelMfcObject* CreateProjects()
{
    return new trelProjects;
}

const trelMfcClassRegistration s_registration(trelProjects::s_class);

} // namespace

const trelMfcClass trelProjects::s_class = {"trelProjects", 1, &CreateProjects, nullptr};

trelProjects::~trelProjects()
{
    // Unlink node by node: each node is deleted with no successor of its own.
    std::unique_ptr<trelProjects> next = std::move(m_pNext);
    while (next)
        next = std::move(next->m_pNext);
}

trelProjects* trelProjects::SetNext(std::unique_ptr<trelProjects> next)
{
    m_pNext = std::move(next);
    return m_pNext.get();
}

void trelProjects::Serialize(trelMfcArchive& ar)
{
    // The nodes whose two last texts are still to come, innermost last.
    std::vector<trelProjects*> open;
    if (ar.IsStoring()) {
        for (trelProjects* node = this; node;) {
            ar.WriteString(node->m_strName);
            ar.WriteString(node->m_strDescription);
            ar.WriteInt32(node->m_nAccess);
            ar.WriteInt32(node->m_nDepth);
            open.push_back(node);
            trelProjects* next = node->m_pNext.get();
            // The null tag ends the chain; a node already written (which an
            // owned chain never holds) is written as its index only.
            node = ar.WriteObjectStart(next, s_class) ? next : nullptr;
        }
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            ar.WriteString((*it)->m_strPrevName);
            ar.WriteString((*it)->m_strParentName);
        }
        return;
    }

    for (trelProjects* node = this; node;) {
        node->m_strName = ar.ReadString();
        node->m_strDescription = ar.ReadString();
        node->m_nAccess = ar.ReadInt32();
        node->m_nDepth = ar.ReadInt32();
        open.push_back(node);
        trelMfcArchive::LoadedTag tag = ar.ReadObjectStart(&s_class);
        if (tag.kind == trelMfcArchive::LoadedTag::kReference)
            throw trelArchiveException(trelArchiveException::kBadIndex);
        if (tag.kind == trelMfcArchive::LoadedTag::kNull) {
            node->m_pNext.reset();
            break;
        }
        trelProjects* next = node->SetNext(std::make_unique<trelProjects>());
        ar.BindLoadedObject(tag.index, next);
        node = next;
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        (*it)->m_strPrevName = ar.ReadString();
        (*it)->m_strParentName = ar.ReadString();
    }
}
