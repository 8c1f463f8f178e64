// Small navigation nodes for path and query tests: a case-like node whose containment leads to
// items, item-like nodes whose containment leads to their variables (values), and plain nodes
// for cyclic structures. Every node made is kept alive by the arena; children are not owned by
// their holders, so cycles free cleanly.
#pragma once

#include <korvane/KoValue.h>
#include <korvane/Navigable.h>

#include <cstring>
#include <vector>

namespace korvane {
namespace testnodes {

class Arena;

class Node : public Navigable {
public:
    Node(Arena* arena, const char* name, short cls) : pArena(arena), nClass(cls) { _set_szName(name); }

    void Add(Navigable* child) { children.push_back(child); }

    short GetClass() override { return nClass; }
    // As an item: its root is the item itself.
    Navigable* GetRoot() override { return this; }

    Navigable* TraverseRelation(EdgeSpec* edge) override {
        if (!edge || edge->GetRelationType() != kRelContains) return nullptr;
        if (edge->IsByName()) {
            for (Navigable* c : children)
                if (std::strcmp(c->_get_szName(), edge->_get_szName()) == 0) return c;
            return nullptr;
        }
        long i = edge->_get_nDX();
        return i >= 0 && i < static_cast<long>(children.size()) ? children[static_cast<std::size_t>(i)] : nullptr;
    }
    short GetRelatedNodeCount(short code, const char*) override {
        return (code & 0xFF) == kRelContains ? static_cast<short>(children.size()) : 0;
    }
    Navigable* GetFirstRelatedNode(short code, const char*) override {
        ++nFirstCalls;
        nCursor = 0;
        nWalk = code;
        return Current();
    }
    Navigable* GetNextRelatedNode() override {
        ++nCursor;
        return Current();
    }
    // A case makes items, an item makes variables.
    Navigable* CreateNode(void*, EdgeSpec* edge) override;

    int nFirstCalls = 0;

private:
    Navigable* Current() {
        if ((nWalk & 0xFF) != kRelContains || nCursor >= children.size()) return nullptr;
        return children[nCursor];
    }

    Arena* pArena;
    short nClass;
    std::vector<Navigable*> children;
    std::size_t nCursor = 0;
    short nWalk = 0;
};

class Arena {
public:
    Node* MakeNode(const char* name, short cls) {
        Node* n = new Node(this, name, cls);
        keep.emplace_back(n);
        return n;
    }
    Node* MakeCase(const char* name = "Case") { return MakeNode(name, kClassCase); }
    Node* MakeItem(Node* holder, const char* name) {
        Node* n = MakeNode(name, kClassItem);
        if (holder) holder->Add(n);
        return n;
    }
    // A variable of an item (kept alive by the arena).
    KoValue* MakeVariable(Node* item, const char* name) {
        KoValue* v = new KoValue(name);
        keep.emplace_back(v);
        if (item) item->Add(v);
        return v;
    }

private:
    std::vector<Ref<Navigable>> keep;
};

inline Navigable* Node::CreateNode(void*, EdgeSpec* edge) {
    if (!edge || !edge->IsByName() || edge->GetRelationType() != kRelContains) return nullptr;
    if (nClass == kClassCase) return pArena->MakeItem(this, edge->_get_szName());
    if (nClass == kClassItem) return pArena->MakeVariable(this, edge->_get_szName());
    return nullptr;
}

} // namespace testnodes
} // namespace korvane
