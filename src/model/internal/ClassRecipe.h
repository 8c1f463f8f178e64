// What the model text said of one class whose meta-item nobody has needed yet.
#pragma once

#include "model/internal/ClassBuilder.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane {

// The steps that make a class's meta-item, as the model text reader met them, kept in a few bytes
// each until the meta-item is first needed (docs/model.md, "Classes made when first needed").
// A recipe is the class builder that records: each step the reader builds goes into the recipe.
// The model then makes the meta-item by replaying the steps, in their order, into a
// MetaItemBuilder, so the meta-item comes out exactly as if it had been built while the text was
// read.
//
// The steps are stored one after the other in one block of bytes: a step's kind, then its
// numbers and its texts (each text as its length and its bytes).
class ClassRecipe final : public ClassBuilder {
public:
    void Comment(const char* text) override;
    void Report(const ReportStep& step) override;
    void Method(const MethodStep& step) override;
    void Link(short code, const char* other) override;

    // Builds every step, in order, into `into`. A step that throws ends the replay; the recipe
    // is unchanged, so it can be replayed again.
    void Replay(ClassBuilder& into) const;

    // Gives back the room grown ahead of the steps.
    void Fit() { bytes.shrink_to_fit(); }

private:
    enum class Kind : unsigned char { Comment = 1, Report, Method, Link };

    void PutByte(unsigned char b) { bytes.push_back(static_cast<char>(b)); }
    void PutShort(short n);
    void PutLong(long n);
    void PutText(const char* text);

    std::string bytes;
};

// A model's classes kept as recipes, by class name: the text of the name is the key the model's
// class store holds for the class, which lives as long as the class's entry.
struct ClassRecipes {
    std::unordered_map<std::string_view, ClassRecipe> byName;
};

} // namespace korvane
