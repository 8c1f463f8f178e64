// Navigation: relation texts, relations at both ends, walks, paths, notifiers, parameters and
// the shared counted base of classes that combine several bases.
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include <korvane/Navigable.h>
#include <korvane/Notifier.h>
#include <korvane/Parameter.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// A small graph node: holds named children (containment) and related nodes per relation code.
struct Node : Navigable {
    // The name is set through the base setter; the comparisons below read it back through
    // _get_strName and _get_szName.
    explicit Node(const char* name) { _set_szName(name); }
    // Targets per relation code, in insertion order and with duplicates kept. This is the order
    // TraverseRelation positions and GetFirstRelatedNode walks.
    std::map<short, std::vector<Navigable*>> related;
    // A copy of one relation's list, taken by GetFirstRelatedNode, so the cursor runs over a fixed
    // snapshot.
    std::vector<Navigable*> walk;
    // Cursor into walk. It only moves forward until GetFirstRelatedNode resets it.
    std::size_t walkAt = 0;

    // Records only at this end and always succeeds. The edge's name is ignored, so a by-name
    // lookup later matches on the target's own name.
    short AddRelation(Navigable* target, EdgeSpec* edge) override {
        related[edge->_get_nRelationType()].push_back(target);
        return 1;
    }
    // Erases just the first entry equal to target and returns 0 when the relation does not hold
    // it. operator[] leaves an empty list behind for a code never seen.
    short RemoveRelation(Navigable* target, EdgeSpec* edge) override {
        auto& v = related[edge->_get_nRelationType()];
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == target) {
                v.erase(it);
                return 1;
            }
        return 0;
    }
    // By name, it returns the first target whose name equals the edge's name. Otherwise it uses
    // the edge's position, and a negative or out-of-range position gives null.
    Navigable* TraverseRelation(EdgeSpec* edge) override {
        auto& v = related[edge->_get_nRelationType()];
        if (edge->IsByName()) {
            for (Navigable* n : v)
                if (n->_get_strName() == edge->_get_szName()) return n;
            return nullptr;
        }
        return edge->_get_nDX() >= 0 && static_cast<std::size_t>(edge->_get_nDX()) < v.size() ? v[edge->_get_nDX()] : nullptr;
    }
    // The text argument is ignored. The list is copied and the cursor reset, so the first call
    // also returns the first node, or null when the list is empty.
    Navigable* GetFirstRelatedNode(short code, const char*) override {
        walk = related[code];
        walkAt = 0;
        return GetNextRelatedNode();
    }
    // Returns null once the snapshot is exhausted, which ends the loops written against it.
    Navigable* GetNextRelatedNode() override { return walkAt < walk.size() ? walk[walkAt++] : nullptr; }
};

// Returns 1 so that the walk goes on past this node. The stopAtB test shows that returning 0 ends
// the walk below a node.
int Collect(void* node, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(static_cast<Navigable*>(node)->_get_szName());
    return 1;
}

// Runs ForEach with no name, the given filter and no path vector, and returns the names in visit
// order.
std::vector<std::string> Walk(Node& from, short depth, short code, NavFilterFn filter = nullptr, void* farg = nullptr) {
    std::vector<std::string> seen;
    from.ForEach(Collect, &seen, depth, code, nullptr, filter, farg, nullptr);
    return seen;
}

} // namespace

// Each inbound code is its outbound code plus 256, for example 4 to 260 and 128 to 384. Contains
// (1) and Reports (16) have no inbound text. The text is both returned and written into buf.
TEST(Navigable, RelationTextsConvertBothWays) {
    const std::pair<short, const char*> table[] = {
        {4, "Outlets"},  {260, "Inlets"},      {8, "Summary"},       {264, "Summarizer"}, {2, "Creation"},
        {258, "Creator"}, {64, "Owns"},        {320, "Owner"},       {32, "Reference_Out"}, {288, "Reference_In"},
        {128, "Relation_Out"}, {384, "Relation_In"}, {1, "Contains"}, {16, "Reports"},
    };
    for (auto& [code, text] : table) {
        char buf[32];
        EXPECT_STREQ(Navigable::ConvertRelation2String(code, buf), text);
        EXPECT_STREQ(buf, text);
        EXPECT_EQ(Navigable::ConvertString2Relation(text), code) << text;
    }
    // Types 2, 4, 8 and 64 take any high-byte bit as inbound; other codes are unknown.
    EXPECT_STREQ(Navigable::ConvertRelation2String(0x204), "Inlets");
    // 0x280 is 128 plus 512, and for type 128 only 256 counts as inbound. 257 would be an inbound
    // Contains. 3 mixes two types. All three are rejected.
    EXPECT_STREQ(Navigable::ConvertRelation2String(0x280), "UnknownRelation");
    EXPECT_STREQ(Navigable::ConvertRelation2String(257), "UnknownRelation");
    EXPECT_STREQ(Navigable::ConvertRelation2String(3), "UnknownRelation");
    EXPECT_EQ(Navigable::ConvertString2Relation("UnknownRelation"), 0);
    // Text lookup is case-sensitive, and unknown, lowercase or null text all give 0.
    EXPECT_EQ(Navigable::ConvertString2Relation("outlets"), 0);
    EXPECT_EQ(Navigable::ConvertString2Relation(nullptr), 0);
}

TEST(Navigable, RelationsAreRecordedAtBothEnds) {
    Ref<Node> base(new Node("B")), derived(new Node("D"));
    // Forging 128 at the base also records 384 (128 + 256) at the derived node, pointing back at
    // the base.
    EXPECT_EQ(base->ForgeRelation(derived.get(), 128, "Inheritance"), 1);
    EXPECT_EQ(base->related[128].size(), 1u);
    EXPECT_EQ(derived->related[384].size(), 1u);
    EXPECT_EQ(derived->related[384][0], base.get());

    // Unlinking from the inbound end removes both records. A second unlink finds nothing and
    // returns 0.
    EXPECT_EQ(derived->UnlinkRelatedNode(base.get(), 384, "Inheritance"), 1);
    EXPECT_TRUE(base->related[128].empty());
    EXPECT_TRUE(derived->related[384].empty());
    EXPECT_EQ(derived->UnlinkRelatedNode(base.get(), 384, "Inheritance"), 0);

    // Containment has no inbound end.
    EXPECT_EQ(base->AddRelatedNode(derived.get(), kRelContains, kEdgeByName, "D"), 1);
    EXPECT_EQ(base->related[1].size(), 1u);
    // 257 would be containment's inbound code, and it stays empty.
    EXPECT_TRUE(derived->related[257].empty());
    // A null target is refused with 0.
    EXPECT_EQ(base->AddRelatedNode(nullptr, 4), 0);
}

TEST(Navigable, WalksVisitEachNodeOnceAndEndOnCycles) {
    // Diamond D -> B, C -> A, and a cycle A -> D.
    Ref<Node> a(new Node("A")), b(new Node("B")), c(new Node("C")), d(new Node("D"));
    // Calling AddRelation directly records only one end, so each node holds just its outgoing 384
    // list.
    EdgeSpec up(384, kEdgeByPosition, nullptr);
    d->AddRelation(b.get(), &up);
    d->AddRelation(c.get(), &up);
    b->AddRelation(a.get(), &up);
    c->AddRelation(a.get(), &up);
    a->AddRelation(d.get(), &up);

    // A is reachable through both B and C but appears once. The cycle back to D never lists the
    // start. Depth 0 stops at direct neighbours, and code 128 has no entries.
    EXPECT_EQ(Walk(*d, 1, 384), (std::vector<std::string>{"B", "C", "A"}));   // nearer first, start excluded
    EXPECT_EQ(Walk(*d, 0, 384), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(Walk(*d, 1, 128).empty());

    // A filtered node is skipped and not walked through; here A stays reachable through C.
    auto skipB = [](void* n, void*) { return static_cast<int>(static_cast<Navigable*>(n)->_get_strName() == "B"); };
    // The filter rejects B, so B is neither reported nor walked through, and A is then found
    // through C.
    EXPECT_EQ(Walk(*d, 1, 384, skipB), (std::vector<std::string>{"C", "A"}));

    // A callback returning 0 stops the walk beyond that node only.
    std::vector<std::string> seen;
    auto stopAtB = [](void* n, void* arg) {
        Collect(n, arg);
        return static_cast<int>(static_cast<Navigable*>(n)->_get_strName() != "B");
    };
    Ref<Node> e(new Node("E"));
    b->AddRelation(e.get(), &up);
    EXPECT_EQ(d->ForEach(stopAtB, &seen, 1, 384, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "C", "A"}));

    // The path leads from a neighbour of the start down to the node visited.
    std::vector<Navigable*> path;
    // The callback only reads the path, which ForEach fills when given a vector as its last
    // argument.
    struct Ctx {
        std::vector<Navigable*>* path;
        std::vector<std::string> lines;
    } ctx{&path, {}};
    d->ForEach(
        [](void* n, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            std::string line;
            for (Navigable* p : *c->path) line += p->_get_strName();
            c->lines.push_back(line);
            (void)n;
            return 1;
        },
        &ctx, 1, 384, nullptr, nullptr, nullptr, &path);
    // Breadth-first order, with the visited node at the end of its path. A is first reached
    // through B, so it shows as BA rather than CA. E now appears because the callback returns 1.
    // The vector is empty again afterwards.
    EXPECT_EQ(ctx.lines, (std::vector<std::string>{"B", "C", "BA", "BE"}));
    EXPECT_TRUE(path.empty());

    auto isA = [](void* n, void*) { return static_cast<int>(static_cast<Navigable*>(n)->_get_strName() == "A"); };
    // FirstThat walks like ForEach and returns the first node the predicate accepts. At depth 0
    // the search ends before A, and the skipB filter still leaves C open.
    EXPECT_EQ(d->FirstThat(isA, nullptr, 1, 384, nullptr), a.get());
    EXPECT_EQ(d->FirstThat(isA, nullptr, 0, 384, nullptr), nullptr);
    EXPECT_EQ(d->FirstThat(isA, nullptr, 1, 384, nullptr, skipB, nullptr), a.get());
}

TEST(Navigable, FollowPathOverStepsAndText) {
    Ref<KoValue> flow(new KoValue("Flow"));
    flow->AddEmptySubvalue("Comp")->AddSubvalue(0.5, "x");
    Ref<Node> item(new Node("P1"));
    // The empty edge name does not matter, because Node::AddRelation ignores it.
    EdgeSpec contains = EdgeSpec::ByName("", kRelContains);
    item->AddRelation(flow.get(), &contains);

    std::vector<EdgeSpec> steps{EdgeSpec::ByName("Flow"), EdgeSpec::ByName("Comp"), EdgeSpec::ByPosition(0)};
    // The steps are Flow and Comp by name, then position 0, which is x, the only subvalue of Comp.
    Navigable* x = item->FollowPath(steps);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetClass(), kClassValue);
    EXPECT_DOUBLE_EQ(dynamic_cast<KoValue*>(x)->GetAsDouble(), 0.5);

    EXPECT_EQ(item->FollowPath("Flow.Comp.x", 0, 0), x);
    // Comp holds one subvalue, so [1] is out of range. An empty step between dots and a null text
    // both give null.
    EXPECT_EQ(item->FollowPath("Flow.Comp[1]", 0, 0), nullptr);
    EXPECT_EQ(item->FollowPath("Flow..x", 0, 0), nullptr);
    EXPECT_EQ(item->FollowPath(static_cast<const char*>(nullptr), 0, 0), nullptr);
    // With create, missing steps are made where the node can make them.
    Navigable* made = item->FollowPath("Flow.Comp.y", 1, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(flow->GetSubvalue("Comp.y"), made);
}

TEST(Navigable, ValuesAsNodes) {
    Ref<KoValue> v(new KoValue("list"));
    EXPECT_EQ(v->GetClass(), kClassValue);
    v->Set(1.0);
    // The subclass follows the stored type after Set.
    EXPECT_EQ(v->GetSubClass(), kValDouble);

    // The default CreateRelatedNode: a new value held by the relation.
    EdgeSpec byName = EdgeSpec::ByName("child");
    // The child is held only by its parent (count 1), is counted as contained, and has the parent
    // as its root.
    Navigable* child = v->CreateRelatedNode(&byName);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(v->GetSubvalueByName("child"), child);
    EXPECT_EQ(child->_get_nRefCount(), 1);
    EXPECT_EQ(v->GetRelatedNodeCount(kRelContains, nullptr), 1);
    EXPECT_EQ(child->GetRoot(), v.get());

    // Relations other than containment are resolved by name through the navigation context.
    Ref<Node> ctx(new Node("case"));
    Ref<Node> s1(new Node("S1")), s2(new Node("S2"));
    EdgeSpec contains = EdgeSpec::ByName("", kRelContains);
    ctx->AddRelation(s1.get(), &contains);
    ctx->AddRelation(s2.get(), &contains);
    // Pseudo relations store target names on the value itself and resolve them only while being
    // walked.
    KoValue* port = v->GetSubvalueByName("child") ;
    EdgeSpec out(kRelOutlets, kEdgeByPosition, nullptr);
    EXPECT_EQ(port->AddPseudoRelation("S1", &out), 1);
    EXPECT_EQ(port->AddPseudoRelation("S1", &out), 1);   // outlets may list a target twice
    EXPECT_EQ(port->AddPseudoRelation("S9", &out), 1);
    EXPECT_EQ(port->AddPseudoRelation("S2", &out), 1);
    EXPECT_EQ(port->GetRelatedNodeCount(kRelOutlets, nullptr), 4);
    // With no context reachable from the port, nothing resolves.
    EXPECT_EQ(port->GetFirstRelatedNode(kRelOutlets, nullptr), nullptr);   // no context yet
    // The context is set on the parent, and the port finds it there.
    v->_set_pnvgContext(ctx.get());                                         // a parent's context counts
    std::vector<Navigable*> seen;
    for (Navigable* n = port->GetFirstRelatedNode(kRelOutlets, nullptr); n; n = port->GetNextRelatedNode()) seen.push_back(n);
    // Unresolved names are skipped silently, and a repeated name is reported once per entry.
    EXPECT_EQ(seen, (std::vector<Navigable*>{s1.get(), s1.get(), s2.get()}));   // S9 does not resolve
    // Position 3 counts stored names, not resolved ones. The entries are S1, S1, S9, S2, so index
    // 3 is S2 even though S9 is skipped in the walk.
    EdgeSpec second(kRelOutlets, kEdgeByPosition, nullptr, 3);
    EXPECT_EQ(port->TraverseRelation(&second), s2.get());
    // Removal takes out one S1 entry of the two, so the count goes from 4 to 3.
    EXPECT_EQ(port->RemoveRelation(s1.get(), &out), 1);
    EXPECT_EQ(port->GetRelatedNodeCount(kRelOutlets, nullptr), 3);

    EdgeSpec summary(kRelSummary, kEdgeByPosition, nullptr);
    port->AddPseudoRelation("S1", &summary);
    // Unlike outlets, a summary relation keeps one entry per name.
    port->AddPseudoRelation("S1", &summary);   // a summary lists a target once
    EXPECT_EQ(port->GetRelatedNodeCount(kRelSummary, nullptr), 1);
    // The edge's relation text is stored with the entry and filters the count.
    EdgeSpec inherit(kRelRelation, kEdgeByPosition, nullptr, 0, "Inheritance");
    port->AddPseudoRelation("S2", &inherit);
    EXPECT_EQ(port->GetRelatedNodeCount(kRelRelation, "Inheritance"), 1);
    EXPECT_EQ(port->GetRelatedNodeCount(kRelRelation, "Other"), 0);
    // Containment cannot be a pseudo relation and is refused with 0.
    EXPECT_EQ(port->AddPseudoRelation("S1", &contains), 0);
}

TEST(Notifier, MasksSelectWhoIsTold) {
    struct Listener : Notifiable {
        std::vector<unsigned long> got;
        void ReceiveNotification(Notifier*, unsigned long flags) override { got.push_back(flags); }
    };
    struct Source : Notifier {};
    Ref<Source> src(new Source);
    Ref<Listener> going(new Listener), changes(new Listener);
    EXPECT_EQ(going->ConnectNotifier(src.get(), kNotifyGoingAway), 1);
    EXPECT_EQ(changes->ConnectNotifier(src.get(), kNotifyContentsChanged), 1);
    // Reconnecting with the same mask keeps a single connection.
    EXPECT_EQ(going->ConnectNotifier(src.get(), kNotifyGoingAway), 1);   // one connection still
    EXPECT_EQ(src->ListenerCount(), 2);
    // A null notifier or an empty mask is refused.
    EXPECT_EQ(going->ConnectNotifier(nullptr, 8), 0);
    EXPECT_EQ(going->ConnectNotifier(src.get(), 0), 0);

    // A listener is told when the flags share a bit with its mask, and it receives the full flags.
    // This call gives 3 to changes and nothing to going, whose mask is 8.
    src->Notify(3);
    EXPECT_TRUE(going->got.empty());
    EXPECT_EQ(changes->got, (std::vector<unsigned long>{3}));
    src->Notify(2);
    EXPECT_EQ(changes->got.size(), 2u);

    // Masks add up and come off bit by bit.
    changes->ConnectNotifier(src.get(), kNotifyGoingAway);
    // Masks OR together: 3 | 8 = 11. Disconnecting 3 leaves 8, so the next Notify(3) no longer
    // reaches this listener.
    EXPECT_EQ(src->MaskOf(changes.get()), 11ul);
    changes->DisconnectNotifier(src.get(), kNotifyContentsChanged);
    EXPECT_EQ(src->MaskOf(changes.get()), 8ul);
    src->Notify(3);
    EXPECT_EQ(changes->got.size(), 2u);

    // The notifier going away tells those with bit 8 and drops every connection.
    Ref<Listener> late(new Listener);
    // Mask 1 lacks bit 8, so this listener is not told when the source goes away.
    late->ConnectNotifier(src.get(), 1);
    // This drops the only reference, destroying the source.
    src.reset();
    EXPECT_EQ(going->got, (std::vector<unsigned long>{8}));
    EXPECT_EQ(changes->got.back(), 8ul);
    EXPECT_TRUE(late->got.empty());
    // Disconnecting from null reports 0.
    EXPECT_EQ(late->DisconnectNotifier(nullptr), 0);
}

TEST(Notifier, ListenersComeAndGoSafely) {
    struct Source : Notifier {};
    struct Listener : Notifiable {
        Listener* other = nullptr;
        Notifier* from = nullptr;
        int told = 0;
        // Disconnecting another listener inside the callback must not break the notifier's loop
        // over its listeners.
        void ReceiveNotification(Notifier* n, unsigned long) override {
            ++told;
            if (other) other->DisconnectNotifier(n);   // a later listener leaves during the call
        }
    };
    Ref<Source> src(new Source);
    {
        Ref<Listener> first(new Listener), second(new Listener);
        first->other = second.get();
        first->ConnectNotifier(src.get(), 1);
        second->ConnectNotifier(src.get(), 1);
        src->Notify(1);
        EXPECT_EQ(first->told, 1);
        // second left before its turn, so it is never called, and only first stays connected.
        EXPECT_EQ(second->told, 0);
        EXPECT_EQ(src->ListenerCount(), 1);
    }
    // A listener destroyed first is forgotten by the notifier.
    EXPECT_EQ(src->ListenerCount(), 0);
    // Nobody is connected any more, so this notifies no one.
    src->Notify(1);
}

// A listener keeps its connections in order, one in place and more beside it: connecting to
// several notifiers, leaving one in the middle and losing one that goes away keep the rest.
TEST(Notifier, AListenerOfManyNotifiersKeepsEachConnection) {
    struct Source : Notifier {};
    struct Listener : Notifiable {
        std::vector<Notifier*> gone;
        void ReceiveNotification(Notifier* n, unsigned long flags) override {
            // Only the going-away bit is recorded, keeping the notifiers that vanished.
            if (flags & kNotifyGoingAway) gone.push_back(n);
        }
    };
    std::vector<Ref<Source>> sources;
    for (int i = 0; i < 5; ++i) sources.emplace_back(new Source);
    Ref<Listener> l(new Listener);
    for (auto& s : sources) EXPECT_EQ(l->ConnectNotifier(s.get(), kNotifyGoingAway), 1);
    // The middle connection comes out once. Repeating the disconnect finds nothing.
    EXPECT_EQ(l->DisconnectNotifier(sources[2].get()), 1);
    EXPECT_EQ(l->DisconnectNotifier(sources[2].get()), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(l->IsConnectedTo(sources[i].get()), i == 2 ? 0 : 1) << i;
    Notifier* first = sources[0].get();
    // Destroying source 0 tells the listener and removes that connection from it, while the other
    // sources keep theirs.
    sources[0].reset();
    EXPECT_EQ(l->gone, std::vector<Notifier*>{first});
    EXPECT_EQ(l->IsConnectedTo(first), 0);
    EXPECT_EQ(sources[1]->ListenerCount(), 1);
    // The listener going first leaves every notifier it was still connected to.
    l.reset();
    for (int i = 1; i < 5; ++i) EXPECT_EQ(sources[i]->ListenerCount(), 0) << i;
}

TEST(SharedBase, OneCountForAllBases) {
    // Like an item: a node that is also a notifier, sharing one counted base.
    static int alive;
    struct Both : Navigable, Notifier {
        Both() { ++alive; }
        ~Both() override { --alive; }
    };
    alive = 0;
    // A new object starts at count 0, so the two AddRefs below bring it to 2.
    Both* b = new Both;
    Navigable* asNode = b;
    Notifier* asNotifier = b;
    // Both bases reach the same counter. Release returns the count left, and the object is deleted
    // at 0 through the virtual destructor.
    asNode->AddRef();
    asNotifier->AddRef();
    EXPECT_EQ(b->_get_nRefCount(), 2);
    EXPECT_EQ(asNode->Release(), 1);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(asNotifier->Release(), 0);
    EXPECT_EQ(alive, 0);
}

TEST(Parameter, FieldsCopiesAndTheLiteral) {
    Ref<KoValue> literal(new KoValue);
    literal->Set(2.5);
    {
        // A 100-character name is cut to 63 characters. Holding the literal adds one to its count,
        // making 2.
        Ref<Parameter> p(new Parameter(std::string(100, 'n').c_str(), literal.get()));
        EXPECT_EQ(std::string(p->_get_szName()), std::string(63, 'n'));
        EXPECT_EQ(literal->_get_nRefCount(), 2);
        p->_set_bVarMode(1);
        p->_set_nDataType(32);
        p->_set_nLevelOfIndirection(2);
        p->_set_bIsArray(1);
        // The copy shares the literal and adds one more reference (3), along with copying every
        // field.
        Parameter copy(*p);
        EXPECT_EQ(copy._get_pvalLiteral(), literal.get());
        EXPECT_EQ(literal->_get_nRefCount(), 3);
        EXPECT_EQ(copy._get_bVarMode(), 1);
        // nVarMode reads the value set through bVarMode.
        EXPECT_EQ(copy._get_nVarMode(), 1);
        EXPECT_EQ(copy._get_nDataType(), 32);
        EXPECT_EQ(copy._get_nLevelOfIndirection(), 2);
        EXPECT_EQ(copy._get_bIsArray(), 1);
        EXPECT_STREQ(copy._get_szName(), p->_get_szName());
        // Clearing the literal releases the parameter's reference, bringing the count to 2.
        p->_set_pvalLiteral(nullptr);
        EXPECT_EQ(literal->_get_nRefCount(), 2);
    }
    // Both parameters are destroyed here, leaving only the test's own reference.
    EXPECT_EQ(literal->_get_nRefCount(), 1);
    // A default parameter has an empty name and no literal.
    Parameter empty;
    EXPECT_STREQ(empty._get_szName(), "");
    EXPECT_EQ(empty._get_pvalLiteral(), nullptr);
}
