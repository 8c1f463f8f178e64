// What the method walk keeps per method and class between calls, and what it must read again
// when a task changes the model in the middle of a walk: the entries a walk holds stay valid
// (the address sanitizer watches them) and the walk goes on from the changed model.
#include "DispatchTestSupport.h"

#include <cstring>

using namespace dispatch_test;

TEST_F(DispatchTest, ABaseAddedByAPrecedingTaskIsWalkedToAtOnce) {
    for (const char* cls : {"A", "B", "C"}) Specify(cls, "m", kPrecedes);
    model->AddClass("Z");
    Specify("Z", "m", kPrecedes);
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);   // the walk's entries are kept
    EXPECT_EQ(Runs(), (Log{"C::m", "B::m", "A::m"}));

    // C runs before its bases are read: the base its task adds is walked to in the same call.
    TheRecorder().log.clear();
    TheRecorder().body = [this](RecordingTask& t) {
        if (std::strcmp(t._get_szClassName(), "C") == 0) model->CreateInheritanceRelation("Z", "C");
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"C::m", "B::m", "A::m", "Z::m"}));
}

TEST_F(DispatchTest, ATaskThatEmptiesTheModelEndsTheWalkAtTheNextClass) {
    for (const char* cls : {"A", "B", "C"}) Specify(cls, "m", kExtends);
    Diagnostics diagnostics;
    // Every class is entered before A runs; A's task empties the model, so B's specification is
    // asked for again, and there is none.
    TheRecorder().body = [this](RecordingTask& t) {
        if (std::strcmp(t._get_szClassName(), "A") == 0) model->ClearModel();
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 0);
    EXPECT_EQ(Runs(), (Log{"A::m"}));
    const std::vector<std::string> messages = diagnostics.Texts(DiagnosticKind::Message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Error: no method specification in model for B::m");

    // The next call finds no class at all.
    TheRecorder().log.clear();
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 0);
    EXPECT_TRUE(TheRecorder().log.empty());
}

TEST_F(DispatchTest, MethodsOfTheSameClassesKeepApartAndFollowTheirOwnChanges) {
    Specify("A", "m", kExtends);
    Specify("C", "m", kExtends);
    Specify("B", "n", kOverrides);
    for (int round = 0; round < 2; ++round) {
        TheRecorder().log.clear();
        EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
        EXPECT_EQ(model->InvokeMethod(item, "n", nullptr, nullptr), 1);
        EXPECT_EQ(Runs(), (Log{"A::m", "C::m", "B::n"}));
    }
    // A change between calls: B now has m too (disabled, but met after C's enabled one, so it
    // runs), and n is respecified at C.
    Specify("B", "m", kExtends, 0);
    Specify("C", "n", kOverrides);
    TheRecorder().log.clear();
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(model->InvokeMethod(item, "n", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"A::m", "B::m", "C::m", "C::n"}));
}
