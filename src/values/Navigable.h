// Nodes of the navigation graph and the generic walks over their relations.
#pragma once

#include <korvane/Export.h>

#include <korvane/EdgeSpec.h>
#include <korvane/KoString.h>
#include <korvane/NamedObject.h>

#include <string>
#include <vector>

namespace korvane {

// Class codes returned by Navigable::GetClass.
enum NavigableClass : short {
    kClassNavigable = 0,
    kClassCase = 1,
    kClassItem = 2,     // items and models
    kClassValue = 3,
    kClassReport = 6,
    kClassScenario = 8,
};

// Callbacks of the walks. A walk callback receives the node (a Navigable*) and the caller's
// argument; returning 0 keeps the walk from going on beyond that node (its own related nodes
// are not visited through it), any other value lets it go on. A filter returns non-zero for a
// node to leave out: it is neither handed to the callback nor walked through.
using NavWalkFn = int (*)(void* node, void* arg);
using NavFilterFn = int (*)(void* node, void* filterArg);

// A node of the navigation graph. The relation operations are virtual; the defaults describe a
// node without relations. Subclasses override what they hold.
class KORVANE_API Navigable : public virtual NamedObject {
public:
    Navigable() = default;
    Navigable(const Navigable& o) : Createable(), NamedObject(o) {}
    Navigable& operator=(const Navigable& o) { NamedObject::operator=(o); return *this; }
    ~Navigable() override;

    // ---- virtual operations, in this slot order
    // Records a relation from this node to `target` as `edge` describes (this end only).
    virtual short AddRelation(Navigable* target, EdgeSpec* edge);
    // Removes the relation to `target` of the edge's code (this end only).
    virtual short RemoveRelation(Navigable* target, EdgeSpec* edge);
    // Removes the related node that the edge addresses (this end only).
    virtual short RemoveRelation(EdgeSpec* edge);
    // The related node that the edge addresses, or null.
    virtual Navigable* TraverseRelation(EdgeSpec* edge);
    // Number of related nodes under `code` (and the supplemental name, where it counts).
    virtual short GetRelatedNodeCount(short code, const char* supplemental);
    // Relation walk: the first related node under `code`, then the next ones; null at the end.
    // One walk per node at a time.
    virtual Navigable* GetFirstRelatedNode(short code, const char* supplemental);
    virtual Navigable* GetNextRelatedNode();
    // Copies a text that identifies the node into `out` (default: its name).
    virtual void WhoAmI(KoString* out);
    virtual short GetClass();
    virtual long GetSubClass();
    // A new empty node of the same class, or null.
    virtual Navigable* CreateInstance();
    // A new node related to this one through `edge` (default: CreateInstance, then AddRelation).
    // The relation's holder keeps the node alive; when the relation took no reference, the
    // caller receives the one reference. Null when the node cannot be made or related.
    virtual Navigable* CreateRelatedNode(EdgeSpec* edge);
    // The top of the structure this node belongs to (default: the node itself).
    virtual Navigable* GetRoot();
    // One step of a path from this node (default: TraverseRelation(edge)). `node` is unused.
    virtual Navigable* TraverseStep(void* node, EdgeSpec* edge);
    // Makes the node that a path step addresses when it is missing (default: none).
    virtual Navigable* CreateNode(void* node, EdgeSpec* edge);
    // Gives back a node handed out by TraverseStep or CreateNode (default: nothing).
    virtual void ReleaseNode(void* node);

    // ---- relations recorded at both ends
    // Relates this node to `target` under `code` and `target` back to this node under the
    // inverse code (the inbound bit toggled). With nType kEdgeByName the entries carry `name`.
    // Returns 1 when this end recorded the relation (the far end is then recorded too).
    short AddRelatedNode(Navigable* target, short code, short nType = kEdgeByPosition,
                         const char* name = nullptr, const char* supplemental = nullptr);
    // AddRelatedNode by position with a supplemental name: how inheritance links are made.
    short ForgeRelation(Navigable* target, short code, const char* supplemental = nullptr);
    // Removes the relation to `target` under `code` here and the inverse one at `target`.
    // Returns 1 when this end held it.
    short UnlinkRelatedNode(Navigable* target, short code, const char* supplemental = nullptr);

    // ---- walks
    // Calls fn(node, arg) for the nodes related to this one under `code` (and `supplemental`):
    // with `depth` 0 only the direct neighbours, with any other depth every node reachable
    // through the relation, nearer nodes first (breadth first, each level in relation order).
    // Each node is visited at most once, so a walk over a cyclic relation ends; the start node
    // itself is never handed to fn. A filtered node is skipped and not walked through. When
    // `path` is not null, it holds during each call the chain of nodes from a neighbour of the
    // start node down to the node handed to fn. Returns the number of nodes handed to fn.
    long ForEach(NavWalkFn fn, void* arg, short depth, short code, const char* supplemental,
                 NavFilterFn filter, void* filterArg, std::vector<Navigable*>* path);
    // The first node of the same walk for which test(node, arg) is non-zero, or null.
    Navigable* FirstThat(NavWalkFn test, void* arg, short depth, short code, const char* supplemental,
                         NavFilterFn filter = nullptr, void* filterArg = nullptr);

    // ---- paths
    // Follows the steps from this node: each step is taken with TraverseRelation; when a step
    // finds nothing and `create` is non-zero, CreateNode makes the node. Null when a step fails.
    Navigable* FollowPath(const std::vector<EdgeSpec>& steps, short create = 0);
    Navigable* FollowPath(EdgeSpec* const* steps, long count, short create = 0);
    // Follows a path written as text (docs/paths.md): the text is read into a KorvaneMoniker and
    // followed from this node (Moniker::FollowPath). Null for a malformed text or when a step
    // finds nothing. `flags` is reserved and must be 0.
    Navigable* FollowPath(const char* path, short create, short flags);

    // ---- relation texts
    // The text of a relation code: "Contains" 1, "Creation" 2, "Creator" 258, "Outlets" 4,
    // "Inlets" 260, "Summary" 8, "Summarizer" 264, "Reports" 16, "Reference_Out" 32,
    // "Reference_In" 288, "Owns" 64, "Owner" 320, "Relation_Out" 128, "Relation_In" 384;
    // "UnknownRelation" for any other code. For types 2, 4, 8 and 64 any bit of the high byte
    // selects the inbound text. Copies the text into `buffer` when it is not null (at most 15
    // characters and the zero) and returns it.
    static const char* ConvertRelation2String(short code, char* buffer = nullptr);
    // The code of a relation text (exact, case-sensitive); 0 for any other text.
    static short ConvertString2Relation(const char* text);

protected:
    // The code of the relation walk under way (GetFirstRelatedNode remembers it).
    short nWalkRelationCode = 0;
};

} // namespace korvane
