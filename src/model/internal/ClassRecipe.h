// What the model text said of one class whose meta-item nobody has needed yet.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane {

// The steps that make a class's meta-item, as the model text reader met them, kept in a few bytes
// each until the meta-item is first needed (docs/model.md, "Classes made when first needed"). The
// model then makes the meta-item and replays the steps in their order through its own
// operations, so the meta-item comes out exactly as if it had been made while the text was read.
//
// The steps are stored one after the other in one block of bytes: a step's kind, then its
// numbers and its texts (each text as its length and its bytes).
class ClassRecipe {
public:
    enum class Kind : unsigned char { Comment = 1, Report, Method, Link };

    // One step. Its texts point into the recipe: valid while the recipe lives unchanged.
    struct Step {
        Kind kind = Kind::Comment;
        // Comment: text. Report: name (the file), description. Method: name, spec, comment.
        // Link: name (the class at the other end).
        std::string_view text;
        std::string_view name;
        std::string_view description;
        std::string_view spec;
        bool hasComment = false;   // a method's comment was given (it may be empty)
        short type = 0;
        short overrideType = 0;
        short status = 0;
        short tableSection = 0;
        long parameterHandle = 0;   // a method's parameter list in the ParameterRegistry; 0 none
        short linkCode = 0;         // a link's relation code as seen from this class
    };

    void AddComment(std::string_view text);
    void AddReport(std::string_view name, std::string_view description, short type, short overrideType,
                   short status, short tableSection);
    void AddMethod(std::string_view name, std::string_view spec, short type, short overrideType, short status,
                   long parameterHandle, const char* comment);
    void AddLink(short code, std::string_view other);
    // Gives back the room grown ahead of the steps.
    void Fit() { bytes.shrink_to_fit(); }

    // The steps in order: `at` starts at 0; false past the last step.
    bool Next(std::size_t& at, Step& out) const;

private:
    void PutByte(unsigned char b) { bytes.push_back(static_cast<char>(b)); }
    void PutShort(short n);
    void PutLong(long n);
    void PutText(std::string_view text);

    std::string bytes;
};

// A model's classes kept as recipes, by class name: the text of the name is the key the model's
// class store holds for the class, which lives as long as the class's entry.
struct ClassRecipes {
    std::unordered_map<std::string_view, ClassRecipe> byName;
};

} // namespace korvane
