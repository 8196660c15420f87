#pragma once
// One node of the project list sent to a client: a project's name,
// description, the user's access to it and its depth, then the name of the
// node before it and of its parent project. The nodes form a chain (each
// owns the next) in the depth-first order of the vault's project table.
//
// Archive form (one node): name, description, access, depth, the next node
// as a persistent object of class "trelProjects" (the null tag after the
// last), previous name, parent name. The chain is therefore nested: each
// node's image lies inside its predecessor's, before the predecessor's two
// last texts.
//
// Writing, loading and destroying walk the chain in a loop, never by
// recursion, so a vault with tens of thousands of projects cannot exhaust
// the stack; the bytes are those of the nested form. Loading accepts only
// new objects of this class inside the chain.
#include "platform/trelMfcArchive.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>

class trelProjects : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelProjects() = default;
    ~trelProjects() override;
    trelProjects(const trelProjects&) = delete;
    trelProjects& operator=(const trelProjects&) = delete;

    // The whole chain from this node on, in either direction. Loading
    // replaces the chain that followed this node.
    void Serialize(trelMfcArchive& ar) override;

    const trelString& GetName() const { return m_strName; }
    const trelString& GetDescription() const { return m_strDescription; }
    int32_t GetAccess() const { return m_nAccess; }
    int32_t GetDepth() const { return m_nDepth; }
    const trelString& GetPrevName() const { return m_strPrevName; }
    const trelString& GetParentName() const { return m_strParentName; }
    trelProjects* GetNext() const { return m_pNext.get(); }

    void SetName(trelStringView name) { m_strName = trelString(name); }
    void SetDescription(trelStringView description) { m_strDescription = trelString(description); }
    void SetAccess(int32_t access) { m_nAccess = access; }
    void SetDepth(int32_t depth) { m_nDepth = depth; }
    void SetPrevName(trelStringView name) { m_strPrevName = trelString(name); }
    void SetParentName(trelStringView name) { m_strParentName = trelString(name); }
    // Replaces the rest of the chain; returns the node set.
    trelProjects* SetNext(std::unique_ptr<trelProjects> next);
    // Hands the rest of the chain to the caller.
    std::unique_ptr<trelProjects> DetachNext() { return std::move(m_pNext); }

private:
    trelString m_strName;
    trelString m_strDescription;
    int32_t m_nAccess = 0;
    int32_t m_nDepth = 0;
    std::unique_ptr<trelProjects> m_pNext;
    trelString m_strPrevName;
    trelString m_strParentName;
};
