// Fuzz target: the client tree's wire reader. Whatever the bytes, the read
// either throws an archive error or gives one tree that can be walked and
// freed.
#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "tree/trelTreeItem.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trelMemoryByteSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    trelMfcArchive ar(source);
    trelTreeItem root;
    try {
        root.ReadTree(ar);
    } catch (const trelArchiveException&) {
        root.DeleteLinked();
        return 0;
    }
    // Walk every node once: the links form one tree.
    std::vector<const trelTreeItem*> stack{&root};
    size_t visited = 0;
    while (!stack.empty()) {
        const trelTreeItem* node = stack.back();
        stack.pop_back();
        ++visited;
        if (node->m_pFirstChild)
            stack.push_back(node->m_pFirstChild);
        if (node->m_pNextSibling)
            stack.push_back(node->m_pNextSibling);
    }
    if (visited > size)
        __builtin_trap();
    root.DeleteLinked();
    return 0;
}
