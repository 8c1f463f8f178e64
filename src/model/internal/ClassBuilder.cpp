// The builder that puts a class's steps straight into a meta-item (its reports and methods are
// built in ModelAttributes.cpp and ModelMethods.cpp, beside the operations that read them).
#include "model/internal/ClassBuilder.h"

#include <korvane/EdgeSpec.h>
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>

#include <new>

namespace korvane {

namespace {

constexpr const char* kSource = "model";
constexpr const char* kDeclaredClass = "MetaItem";

long nFailAt = 0;   // the step that fails, counted down; 0: none

} // namespace

void MetaItemBuilder::FailStep(long n) { nFailAt = n > 0 ? n : 0; }

void MetaItemBuilder::Step() {
    if (nFailAt > 0 && --nFailAt == 0) throw std::bad_alloc();
}

void MetaItemBuilder::Comment(const char* text) {
    Step();
    mi.AddVariable("Comment", nullptr)->Set(text);
}

void MetaItemBuilder::Link(short code, const char* other) {
    Step();
    EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, "Inheritance");
    mi.AddPseudoRelation(other, &edge);
}

Ref<KoItem> MetaItemBuilder::NewApart(const char* name) {
    Ref<KoItem> pit(new KoItem(nullptr, nullptr));
    if (!pit) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 3972, "pitA");
    // As a declared class's meta-item is made: its name and "Name", its variables kept as a
    // meta-item keeps them (which is what marking a meta-item does first), its class name.
    pit->_set_szName(name);
    if (KoValue* v = pit->AddVariable("Name", nullptr)) v->Set(name);
    pit->_get_pdctVariables();
    pit->_set_szClassName(kDeclaredClass);
    return pit;
}

void MetaItemBuilder::Publish(KoItem& metaItem, Model* model) { metaItem.BecomeMetaItemBuiltApart(model); }

} // namespace korvane
